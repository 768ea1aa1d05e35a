/*
 * Hosts simulated scanners in-process and answers the bus driver's calls for them. Control sends a
 * transfer request to its handle's stream session, whose answers come back through CHandleAnswers;
 * other requests are held or go straight to the scanner model. The caller's record carries the
 * outcome: Complete fills it in and wakes WaitAny, and Result reads it. The pump thread advances
 * the sessions, so queued buffers can complete long after Control has returned. One mutex guards
 * devices, handles, queues and records, and m_Changed signals their changes.
 */
#include "FakeDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "StreamSession.h"
#include "platform/DeviceInterfaces.h"
#include "platform/bus/BusErrors.h"

namespace {

constexpr uint32_t ERROR_INVALID_HANDLE_CODE = 6;
constexpr uint32_t DETAIL_SIZE_FIELD = 4; // the record's size field before the path

// A null pValue takes the variable out of the environment.
void SetEnvironment(const char *pName, const char *pValue) {
#ifdef _WIN32
  ::_putenv_s(pName, pValue != nullptr ? pValue : "");
#else
  if (pValue != nullptr)
    ::setenv(pName, pValue, 1);
  else
    ::unsetenv(pName);
#endif
}

} // namespace

// Belongs to the caller, while the fake keeps raw pointers to it in m_Held and in a handle's
// Buffers, so it must live until bDone is set. Methods that take an IDriverCompletion cast it to
// this type unchecked, so a record has to come from NewCompletion. An unused record counts as
// done: WaitAny reports it at once and Cancel leaves it alone.
class CFakeDriver::CCompletion final : public vks::IDriverCompletion {
public:
  bool bDone = true; // a fresh record belongs to no request
  uint32_t nError = 0;
  uint32_t nReturned = 0;
  // The caller's buffer. A frame is written here from the pump thread, so it must stay valid until
  // the request is done.
  uint8_t *pOut = nullptr;
  uint32_t nOutSize = 0;
};

// Held by unique_ptr and never moved, because the scanner's callback captures this and handles
// refer to the device.
struct CFakeDriver::SDevice {
  SDevice(std::string path, const vkssim::SScannerSettings &settings, vkssim::CBusResources &resources)
      : Path(std::move(path)), Scanner(settings, resources, [this] { bGone = true; }) {}

  const std::string Path;
  vkssim::CSimScanner Scanner;
  // Never goes back to false. A device that is gone stays in m_Devices, so references from its
  // handles remain valid.
  bool bGone = false; // under the fake's lock
};

// The answers of a handle's stream session complete its requests: the
// buffers in the order they were attached, the other transfer requests at
// once. A cancelled buffer keeps its place (null) so that the answers that
// follow reach the right records.
class CFakeDriver::CHandleAnswers final : public vkssim::IStreamAnswers {
public:
  explicit CHandleAnswers(CFakeDriver &driver) : m_Driver(driver) {}

  // Set just for the length of the session's Handle call in Control. AnswerRequest clears it, so a
  // second answer within the same call completes nothing.
  CCompletion *pCurrent = nullptr; // the request being handled
  std::deque<CCompletion *> Buffers;

  bool AnswerRequest(uint32_t nError) override {
    if (pCurrent != nullptr)
      m_Driver.Complete(*pCurrent, nError, 0);
    pCurrent = nullptr;
    return true;
  }
  // Ends the oldest queued buffer without data. A cancelled place uses up the answer as well.
  bool AnswerBuffer(uint32_t nError) override {
    CCompletion *pBuffer = TakeBuffer();
    if (pBuffer != nullptr)
      m_Driver.Complete(*pBuffer, nError, 0);
    return true;
  }
  // Joins the parts in the buffer, then adds zero padding, and cuts both off at the buffer's end.
  // With parts of 60 and 60 bytes and padding 10, a buffer of 128 gets 120 bytes and 8 zeros and
  // reports 128; a buffer of 100 gets 60 and 40, no zeros, and reports 100.
  bool AnswerFrame(const vkssim::SFramePart *pParts, int nParts, uint32_t nPadding) override {
    CCompletion *pBuffer = TakeBuffer();
    // Without a buffer, or with a cancelled one, the frame is dropped.
    if (pBuffer == nullptr)
      return true;
    uint32_t nStored = 0;
    for (int i = 0; i < nParts; ++i) {
      // nStored never exceeds nOutSize, so this unsigned subtraction cannot wrap.
      const uint32_t nCopied = std::min(pParts[i].nSize, pBuffer->nOutSize - nStored);
      std::memcpy(pBuffer->pOut + nStored, pParts[i].pData, nCopied);
      nStored += nCopied;
    }
    const uint32_t nZeros = std::min(nPadding, pBuffer->nOutSize - nStored);
    std::memset(pBuffer->pOut + nStored, 0, nZeros);
    m_Driver.Complete(*pBuffer, 0, nStored + nZeros);
    return true;
  }

private:
  // Null means either that nothing is queued or that the oldest buffer was cancelled; in the
  // second case its place is used up.
  CCompletion *TakeBuffer() {
    if (Buffers.empty())
      return nullptr;
    CCompletion *pBuffer = Buffers.front();
    Buffers.pop_front();
    return pBuffer;
  }
  CFakeDriver &m_Driver;
};

// Members are destroyed in reverse order, so the session goes before the Answers object it was
// given.
struct CFakeDriver::SHandle {
  SHandle(CFakeDriver &driver, SDevice &device) : Device(device), Answers(driver) {}
  SDevice &Device;
  CHandleAnswers Answers;
  std::unique_ptr<vkssim::CStreamSession> pSession; // from the first transfer request on
};

// m_Pump is the last member declared, so the thread starts when everything it uses is already
// constructed.
CFakeDriver::CFakeDriver() : m_Pump(&CFakeDriver::Pump, this) {}

CFakeDriver::~CFakeDriver() {
  {
    // Setting the flag under the lock keeps the pump from missing the wake-up between its check of
    // m_bStop and its wait.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStop = true;
  }
  m_Changed.notify_all();
  m_Pump.join();
}

std::string CFakeDriver::AddDevice(const vkssim::SScannerSettings &settings) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  char serial[16];
  std::snprintf(serial, sizeof(serial), "%08x", settings.SerialNumber);
  // The device's position ends the instance part, so two devices with equal settings still get
  // different paths. Devices are never erased, so a position is not reused.
  const std::string path = "\\\\?\\1394#" + settings.VendorName + "&" + settings.Model + "#" + serial + "&" +
                           std::to_string(m_Devices.size()) + "#" + vks::DRIVER_INTERFACE_CLASS;
  m_Devices.push_back(std::make_unique<SDevice>(path, settings, m_Resources));
  return path;
}

CFakeDriver::SDevice &CFakeDriver::DeviceOf(const std::string &path) {
  for (const std::unique_ptr<SDevice> &pDevice : m_Devices)
    if (pDevice->Path == path)
      return *pDevice;
  throw std::invalid_argument("no fake device " + path);
}

vkssim::CSimScanner &CFakeDriver::Scanner(const std::string &path) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return DeviceOf(path).Scanner;
}

bool CFakeDriver::Remove(const std::string &path) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (const std::unique_ptr<SDevice> &pDevice : m_Devices) {
    if (pDevice->Path != path)
      continue;
    // The entry stays in the list, so removing the same path again also returns true.
    pDevice->bGone = true;
    DeviceGone(*pDevice);
    return true;
  }
  return false;
}

// The pump calls this in every round for a device that is gone; after the first time there is
// nothing left to complete, unless something was queued since.
void CFakeDriver::DeviceGone(SDevice &device) {
  for (auto &entry : m_Handles) {
    SHandle &handle = *entry.second;
    if (&handle.Device != &device)
      continue;
    for (CCompletion *pBuffer : handle.Answers.Buffers)
      if (pBuffer != nullptr)
        Complete(*pBuffer, FAKE_DEVICE_GONE, 0);
    handle.Answers.Buffers.clear();
    handle.pSession.reset();
  }
}

void CFakeDriver::FailEnumeration(uint32_t nError, EEnumerationStep step, uint32_t nMember) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_nEnumerationError = nError;
  m_EnumerationStep = step;
  m_nEnumerationMember = nMember;
}

// For the error set at step Member with member 2, members 0 and 1 pass while 2 and later ones
// fail. Other steps are not affected.
uint32_t CFakeDriver::EnumerationFault(EEnumerationStep step, uint32_t nMember) const {
  return m_EnumerationStep == step && nMember >= m_nEnumerationMember ? m_nEnumerationError : 0;
}

void CFakeDriver::HoldNextRequests(uint32_t nCount) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Replaces what is left of an earlier count and does not add to it.
  m_nHold = nCount;
}

std::vector<SFakeDriverRequest> CFakeDriver::Requests() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Requests;
}

size_t CFakeDriver::OpenHandles() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Handles.size();
}

size_t CFakeDriver::PendingRequests() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return Pending();
}

// Null places are cancelled requests and do not count: one held request and a queue of A, null, B
// make 3.
size_t CFakeDriver::Pending() {
  size_t nPending = m_Held.size();
  for (auto &entry : m_Handles)
    for (CCompletion *pBuffer : entry.second->Answers.Buffers)
      nPending += pBuffer != nullptr ? 1 : 0;
  return nPending;
}

bool CFakeDriver::WaitUntilNonePending(uint32_t nTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return Pending() == 0; });
}

void CFakeDriver::OnNextRunningResult(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_OnRunningResult = std::move(action);
}

// Leaves the queues alone, so callers can loop over Buffers while completing. Waiters check their
// conditions only after the caller has released the lock, when the queues are up to date too.
void CFakeDriver::Complete(CCompletion &completion, uint32_t nError, uint32_t nReturned) {
  completion.bDone = true;
  completion.nError = nError;
  completion.nReturned = nReturned;
  m_Changed.notify_all();
}

// ---- enumeration ----

vks::DriverInterfaceSet CFakeDriver::OpenInterfaceSet(uint32_t *pError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const uint32_t nFault = EnumerationFault(EEnumerationStep::Set, 0);
  if (nFault != 0) {
    *pError = nFault;
    return nullptr;
  }
  std::vector<std::string> paths;
  // The set is a snapshot: devices added or removed later do not shift its member numbers.
  for (const std::unique_ptr<SDevice> &pDevice : m_Devices)
    if (!pDevice->bGone)
      paths.push_back(pDevice->Path);
  // Sets and handles draw from one counter that starts above 0x100, so an id is not null and a
  // set's id is not also a handle's.
  const uintptr_t nId = ++m_nNextId;
  m_Sets[nId] = paths;
  *pError = 0;
  return reinterpret_cast<vks::DriverInterfaceSet>(nId);
}

uint32_t CFakeDriver::EnumInterface(vks::DriverInterfaceSet hSet, uint32_t nMember, vks::SDriverInterface *pInterface) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Sets.find(reinterpret_cast<uintptr_t>(hSet));
  if (it == m_Sets.end())
    return ERROR_INVALID_HANDLE_CODE;
  // The end of the list comes before the injected fault, so a fault set for a member past the end
  // never shows.
  if (nMember >= it->second.size())
    return vks::SYSTEM_ERROR_NO_MORE_ITEMS;
  if (EnumerationFault(EEnumerationStep::Member, nMember) != 0)
    return EnumerationFault(EEnumerationStep::Member, nMember);
  pInterface->nFlags = 1; // active
  // One-based, so that 0 marks a record EnumInterface has not filled in; the detail calls reject
  // it.
  pInterface->nReserved = nMember + 1;
  return 0;
}

// A successful size query answers SYSTEM_ERROR_INSUFFICIENT_BUFFER, not 0. A path of 40 characters
// needs 4 + 40 + 1 = 45 bytes, the last one for the terminator.
uint32_t CFakeDriver::InterfaceDetailSize(vks::DriverInterfaceSet hSet, const vks::SDriverInterface &interface,
                                          uint32_t *pRequired) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Sets.find(reinterpret_cast<uintptr_t>(hSet));
  if (it == m_Sets.end() || interface.nReserved == 0 || interface.nReserved > it->second.size())
    return static_cast<uint32_t>(vks::SYSTEM_ERROR_INVALID_PARAMETER);
  *pRequired = DETAIL_SIZE_FIELD + static_cast<uint32_t>(it->second[interface.nReserved - 1].size()) + 1;
  const uint32_t nFault =
      EnumerationFault(EEnumerationStep::DetailSize, static_cast<uint32_t>(interface.nReserved - 1));
  return nFault != 0 ? nFault : vks::SYSTEM_ERROR_INSUFFICIENT_BUFFER;
}

uint32_t CFakeDriver::InterfacePath(vks::DriverInterfaceSet hSet, const vks::SDriverInterface &interface,
                                    uint32_t nRequired, std::string *pPath) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Sets.find(reinterpret_cast<uintptr_t>(hSet));
  if (it == m_Sets.end() || interface.nReserved == 0 || interface.nReserved > it->second.size())
    return static_cast<uint32_t>(vks::SYSTEM_ERROR_INVALID_PARAMETER);
  const std::string &path = it->second[interface.nReserved - 1];
  if (nRequired < DETAIL_SIZE_FIELD + path.size() + 1)
    return vks::SYSTEM_ERROR_INSUFFICIENT_BUFFER;
  const uint32_t nFault = EnumerationFault(EEnumerationStep::Path, static_cast<uint32_t>(interface.nReserved - 1));
  if (nFault != 0)
    return nFault;
  *pPath = path;
  return 0;
}

void CFakeDriver::CloseInterfaceSet(vks::DriverInterfaceSet hSet) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Sets.erase(reinterpret_cast<uintptr_t>(hSet));
}

// ---- the device ----

vks::DriverHandle CFakeDriver::Open(const std::string &path, uint32_t *pError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (const std::unique_ptr<SDevice> &pDevice : m_Devices) {
    if (pDevice->Path != path || pDevice->bGone)
      continue;
    const uintptr_t nId = ++m_nNextId;
    // Each Open makes a handle with its own queue and, later, its own session, even on the same
    // device.
    m_Handles[nId] = std::make_unique<SHandle>(*this, *pDevice);
    *pError = 0;
    return reinterpret_cast<vks::DriverHandle>(nId);
  }
  *pError = vks::SYSTEM_ERROR_FILE_NOT_FOUND;
  return nullptr;
}

void CFakeDriver::Close(vks::DriverHandle hDevice) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Handles.find(reinterpret_cast<uintptr_t>(hDevice));
  if (it == m_Handles.end())
    return;
  // Closing ends what is still queued on the handle.
  for (CCompletion *pBuffer : it->second->Answers.Buffers)
    if (pBuffer != nullptr)
      Complete(*pBuffer, vks::SYSTEM_ERROR_OPERATION_ABORTED, 0);
  m_Handles.erase(it);
}

std::unique_ptr<vks::IDriverCompletion> CFakeDriver::NewCompletion() { return std::make_unique<CCompletion>(); }

// An error returned directly leaves the record untouched; once the request is accepted the answer
// is SYSTEM_ERROR_IO_PENDING, even when the record is already complete, and the real outcome comes
// from Result.
uint32_t CFakeDriver::Control(vks::DriverHandle hDevice, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                              uint32_t nOutSize, vks::IDriverCompletion &record) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Handles.find(reinterpret_cast<uintptr_t>(hDevice));
  if (it == m_Handles.end())
    return ERROR_INVALID_HANDLE_CODE;
  SHandle &handle = *it->second;
  const uint8_t *pBytes = static_cast<const uint8_t *>(pIn);
  // A null pIn gives an empty input whatever nInSize says.
  const std::vector<uint8_t> input(pBytes, pBytes + (pBytes != nullptr ? nInSize : 0));
  // Logged before the check for a removed device, so refused requests show up in Requests too.
  m_Requests.push_back(SFakeDriverRequest{handle.Device.Path, nCode, input, nOutSize});
  if (handle.Device.bGone)
    return FAKE_DEVICE_GONE;
  CCompletion &completion = static_cast<CCompletion &>(record);
  completion.bDone = false;
  completion.pOut = static_cast<uint8_t *>(pOut);
  // Zero without a buffer, so the copies below and in AnswerFrame store nothing.
  completion.nOutSize = pOut != nullptr ? nOutSize : 0;

  if (vkssim::IsTransferCode(nCode)) {
    if (handle.pSession == nullptr)
      handle.pSession = std::make_unique<vkssim::CStreamSession>(handle.Device.Scanner.Stream(), handle.Answers);
    handle.Answers.pCurrent = &completion;
    handle.pSession->Handle(nCode, input, completion.nOutSize);
    handle.Answers.pCurrent = nullptr;
    // Queued only after Handle returns, so a buffer answer given during the call goes to an
    // earlier buffer and not to this one.
    if (!completion.bDone)
      handle.Answers.Buffers.push_back(&completion); // a buffer queued for a frame
    // Wakes the pump, which may be asleep for up to 100 ms and does not yet know of the new work.
    m_Changed.notify_all();
    return vks::SYSTEM_ERROR_IO_PENDING;
  }
  // Transfer requests have returned above and do not use up the count. The model never sees a held
  // request; Cancel is what completes it.
  if (m_nHold > 0) {
    --m_nHold;
    m_Held.push_back(&completion);
    return vks::SYSTEM_ERROR_IO_PENDING;
  }
  std::vector<uint8_t> output;
  const uint32_t nError = handle.Device.Scanner.Driver().Handle(nCode, input, nOutSize, &output);
  const uint32_t nStored = std::min<uint32_t>(static_cast<uint32_t>(output.size()), completion.nOutSize);
  if (nStored > 0)
    std::memcpy(completion.pOut, output.data(), nStored);
  // Pending first and completed at once, as a driver that finishes the
  // request on another thread.
  Complete(completion, nError, nError == 0 ? nStored : 0);
  return vks::SYSTEM_ERROR_IO_PENDING;
}

// Returns the lowest index that is done, or -1 after the time-out. Nothing is reset, so a finished
// record is reported again on the next call.
int CFakeDriver::WaitAny(vks::IDriverCompletion *const *ppCompletions, uint32_t nCount, uint32_t nTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  int nIndex = -1;
  auto done = [&] {
    for (uint32_t i = 0; i < nCount; ++i)
      if (static_cast<CCompletion *>(ppCompletions[i])->bDone) {
        nIndex = static_cast<int>(i);
        return true;
      }
    return false;
  };
  m_Changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), done);
  return nIndex;
}

uint32_t CFakeDriver::Result(vks::DriverHandle, vks::IDriverCompletion &record, uint32_t *pReturned) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const CCompletion &completion = static_cast<CCompletion &>(record);
    if (completion.bDone) {
      *pReturned = completion.nReturned;
      return completion.nError;
    }
    // The swap empties the member, so the action runs once. It runs after the lock is released and
    // may therefore call the fake itself; whatever it completes, this call still answers that the
    // request is running.
    action.swap(m_OnRunningResult);
  }
  if (action)
    action();
  return vks::SYSTEM_ERROR_IO_INCOMPLETE;
}

void CFakeDriver::Cancel(vks::DriverHandle hDevice, vks::IDriverCompletion &record) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  CCompletion *pCompletion = static_cast<CCompletion *>(&record);
  // A request that finished first keeps its own result.
  if (pCompletion->bDone)
    return;
  m_Held.erase(std::remove(m_Held.begin(), m_Held.end(), pCompletion), m_Held.end());
  auto it = m_Handles.find(reinterpret_cast<uintptr_t>(hDevice));
  // With A, B, C queued, cancelling B leaves A, null, C: the next frame goes to A, the second is
  // dropped and the third reaches C.
  if (it != m_Handles.end())
    std::replace(it->second->Answers.Buffers.begin(), it->second->Answers.Buffers.end(), pCompletion,
                 static_cast<CCompletion *>(nullptr));
  Complete(*pCompletion, vks::SYSTEM_ERROR_OPERATION_ABORTED, 0);
}

void CFakeDriver::Pump() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  while (!m_bStop) {
    // Upper limit of 100 ms for a sleep when no session asks for less.
    uint64_t nWaitNs = 100000000ull;
    for (auto &entry : m_Handles) {
      SHandle &handle = *entry.second;
      if (handle.pSession == nullptr || handle.Device.bGone)
        continue;
      uint64_t nSessionWaitNs = 0;
      // May complete buffers through CHandleAnswers while the lock is held. A device leaving the
      // bus here only sets bGone; its sessions are destroyed after this loop, not while one of
      // them is running.
      handle.pSession->Advance(&nSessionWaitNs);
      nWaitNs = std::min(nWaitNs, nSessionWaitNs);
    }
    // A device that left the bus while sending (RemoveAfterFrames).
    for (const std::unique_ptr<SDevice> &pDevice : m_Devices)
      if (pDevice->bGone)
        DeviceGone(*pDevice);
    // Sleeps until the earliest session is due: waits of 5 ms and 20 ms give 5 ms. There is no
    // condition because an early wake-up just costs another round.
    m_Changed.wait_for(lock, std::chrono::nanoseconds(nWaitNs));
  }
}

// The system stays installed until the destructor runs, so it must outlive this object.
CFakeDriverInstaller::CFakeDriverInstaller(vks::IDriverSystem &system) {
  vks::SetDriverSystem(&system);
  SetEnvironment(vks::BACKEND_VARIABLE, "driver");
}

CFakeDriverInstaller::~CFakeDriverInstaller() {
  // Undone in reverse order, so the variable does not name the driver backend while no system is
  // installed.
  SetEnvironment(vks::BACKEND_VARIABLE, nullptr);
  vks::SetDriverSystem(nullptr);
}
