/*
 * Sends control codes to a driver over one open handle without waiting, and collects the answers
 * later. A slot, which pairs a completion record with an output buffer, goes from m_Free through
 * TakeSlot and Send to m_Outstanding; Receive copies its output and puts it back for reuse.
 * m_Slots owns the slots, while the other lists hold bare pointers. m_Outstanding stays in send
 * order, which Receive relies on. The destructor cancels what is left and closes the handle.
 */
#include "platform/win/bus/CDriverChannel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vks {

namespace {

constexpr uint32_t MAX_INPUT = 64;
constexpr uintptr_t PAGE = 4096;
// The most records one wait of the system looks at; with more outstanding,
// the wait is cut into slices so that the later ones are looked at too.
constexpr uint32_t MAX_WAITED = 64;
constexpr uint32_t SLICE_MS = 10;

} // namespace

CDriverChannel::~CDriverChannel() {
  // All are cancelled before the first wait, so that the requests end side by side and share one
  // deadline rather than each getting the full timeout.
  for (SSlot *pSlot : m_Outstanding)
    m_System.Cancel(m_hDevice, *pSlot->pCompletion);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS);
  for (SSlot *pSlot : m_Outstanding) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    IDriverCompletion *pWaited = pSlot->pCompletion.get();
    if (m_System.WaitAny(&pWaited, 1, left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0) >= 0)
      continue;
    // The driver still holds the request: its record and buffer stay its own.
    for (std::unique_ptr<SSlot> &pOwned : m_Slots)
      if (pOwned.get() == pSlot)
        pOwned.release();
  }
  m_System.Close(m_hDevice);
}

CDriverChannel::SSlot *CDriverChannel::TakeSlot(uint32_t nCapacity) {
  SSlot *pSlot = nullptr;
  if (!m_Free.empty()) {
    pSlot = m_Free.back();
    m_Free.pop_back();
  } else {
    std::unique_ptr<IDriverCompletion> pCompletion = m_System.NewCompletion();
    if (pCompletion == nullptr)
      return nullptr;
    m_Slots.push_back(std::make_unique<SSlot>());
    pSlot = m_Slots.back().get();
    pSlot->pCompletion = std::move(pCompletion);
    // Room for every slot is reserved here, so that the push_back calls in Send and Receive need
    // no allocation while the driver holds a request.
    m_Free.reserve(m_Slots.size());
    m_Outstanding.reserve(m_Slots.size());
    m_Waiting.reserve(m_Slots.size());
  }
  if (pSlot->nCapacity < nCapacity || pSlot->pOutput == nullptr) {
    // PAGE spare bytes leave room to move the start to a page boundary: a start 16 bytes past one
    // is moved by 4080, one already on it by 0, and nCapacity bytes still fit behind it.
    pSlot->Storage.assign(static_cast<size_t>(nCapacity) + PAGE, 0);
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(pSlot->Storage.data());
    pSlot->pOutput = pSlot->Storage.data() + ((PAGE - nStart % PAGE) % PAGE);
    pSlot->nCapacity = nCapacity;
  }
  return pSlot;
}

int CDriverChannel::Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) {
  if (nInSize > MAX_INPUT)
    return SYSTEM_ERROR_IO_DEVICE;
  if (pIn == nullptr)
    nInSize = 0;
  SSlot *pSlot = TakeSlot(nOutCapacity);
  if (pSlot == nullptr)
    return SYSTEM_ERROR_NO_RESOURCES;
  const uint32_t nError = m_System.Control(m_hDevice, nCode, pIn, nInSize, nOutCapacity > 0 ? pSlot->pOutput : nullptr,
                                           nOutCapacity, *pSlot->pCompletion);
  if (nError != 0 && nError != SYSTEM_ERROR_IO_PENDING) {
    m_Free.push_back(pSlot);
    return RequestError(nError);
  }
  // Done at once or not: its answer is taken by Receive like any other.
  m_Outstanding.push_back(pSlot);
  // Stands for "accepted", even when Control finished at once with 0.
  return SYSTEM_ERROR_IO_PENDING;
}

// Returns 0 once a request has been taken, with that request's own result in *pError;
// SYSTEM_ERROR_IO_INCOMPLETE means that none was outstanding or none ended in time. With
// nTimeoutMs 0 it looks once and does not wait.
int CDriverChannel::Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) {
  if (m_Outstanding.empty())
    return SYSTEM_ERROR_IO_INCOMPLETE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    auto firstDone = [this](size_t nEnd) {
      uint32_t nReturned = 0;
      for (size_t i = 0; i < nEnd; ++i)
        if (m_System.Result(m_hDevice, *m_Outstanding[i]->pCompletion, &nReturned) != SYSTEM_ERROR_IO_INCOMPLETE)
          return i;
      return nEnd;
    };
    size_t i = firstDone(m_Outstanding.size());
    if (i < m_Outstanding.size()) {
      // The driver completes requests in the order they were sent: one the
      // scan passed just before it completed comes before the one found.
      i = firstDone(i);
      SSlot *pSlot = m_Outstanding[i];
      uint32_t nReturned = 0;
      const uint32_t nError = m_System.Result(m_hDevice, *pSlot->pCompletion, &nReturned);
      const uint32_t nKept = pOut == nullptr ? 0 : std::min({nReturned, nCapacity, pSlot->nCapacity});
      if (nKept > 0)
        std::memcpy(pOut, pSlot->pOutput, nKept);
      *pError = nError;
      if (pStored != nullptr)
        *pStored = nKept;
      // Erased in place: swapping in the last entry would break the send order.
      m_Outstanding.erase(m_Outstanding.begin() + static_cast<std::ptrdiff_t>(i));
      m_Free.push_back(pSlot);
      return 0;
    }
    // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return SYSTEM_ERROR_IO_INCOMPLETE;
    const uint32_t nCount = std::min<uint32_t>(static_cast<uint32_t>(m_Outstanding.size()), MAX_WAITED);
    uint32_t nWaitMs = static_cast<uint32_t>(std::min<long long>(left.count(), 0x7FFFFFFF));
    if (m_Outstanding.size() > MAX_WAITED)
      nWaitMs = std::min(nWaitMs, SLICE_MS);
    m_Waiting.clear();
    for (uint32_t i = 0; i < nCount; ++i)
      m_Waiting.push_back(m_Outstanding[i]->pCompletion.get());
    m_System.WaitAny(m_Waiting.data(), nCount, nWaitMs);
  }
}

} // namespace vks
