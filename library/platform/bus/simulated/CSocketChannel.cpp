#include "platform/bus/simulated/CSocketChannel.h"

#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "base/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RetryOnSignal.h"
#include "platform/bus/BusRequestExchange.h"

namespace vks {

namespace {

// Once an answer has begun, all of its rest must follow within this time.
constexpr int ANSWER_REST_TIMEOUT_MS = DEVICE_REQUEST_TIMEOUT_MS;
constexpr size_t DISCARD_CHUNK = 4096;

using Deadline = std::chrono::steady_clock::time_point;

// 1 readable, 0 time-out, -1 error.
int WaitReadable(int nDescriptor, int nTimeoutMs) {
  pollfd fd = {nDescriptor, POLLIN, 0};
  const int nReady = RetryOnSignal([&] { return ::poll(&fd, 1, nTimeoutMs); });
  return nReady < 0 ? -1 : nReady;
}

ssize_t ReceiveNow(int nDescriptor, void *pData, size_t nSize) {
  return RetryOnSignal([&] { return ::recv(nDescriptor, pData, nSize, MSG_DONTWAIT); });
}

// Reads nSize bytes into pData, or drops them when pData is null, failing
// when they have not all come by the deadline. Reads first and waits only
// when nothing is there, which saves a call per frame. With pAhead, the read
// that ends the answer also takes what has come of the next answer's header
// into pAhead (up to nAheadRoom bytes, counted in *pnAhead): when answers
// queue up, that saves the call for the next header.
int ReadExactly(int nDescriptor, void *pData, size_t nSize, Deadline deadline, unsigned char *pAhead = nullptr,
                size_t nAheadRoom = 0, size_t *pnAhead = nullptr) {
  unsigned char discard[DISCARD_CHUNK];
  unsigned char *pBytes = static_cast<unsigned char *>(pData);
  while (nSize > 0) {
    const size_t nWant = pBytes != nullptr ? nSize : (nSize < DISCARD_CHUNK ? nSize : DISCARD_CHUNK);
    iovec parts[2] = {{pBytes != nullptr ? pBytes : discard, nWant}, {pAhead, nAheadRoom}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = pAhead != nullptr && nWant == nSize && nAheadRoom > 0 ? 2 : 1;
    const ssize_t nRead = RetryOnSignal([&] { return ::recvmsg(nDescriptor, &message, MSG_DONTWAIT); });
    if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int nLeftMs = MillisecondsLeft(deadline);
      if (nLeftMs == 0 || WaitReadable(nDescriptor, nLeftMs) != 1)
        return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
      continue;
    }
    if (nRead <= 0)
      return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
    const size_t nTaken = static_cast<size_t>(nRead) < nWant ? static_cast<size_t>(nRead) : nWant;
    if (static_cast<size_t>(nRead) > nTaken)
      *pnAhead = static_cast<size_t>(nRead) - nTaken;
    if (pBytes != nullptr)
      pBytes += nTaken;
    nSize -= nTaken;
  }
  return 0;
}

} // namespace

bool CSocketChannel::Connect(const std::string &path) {
  m_nAhead = 0;
  return m_Socket.Connect(path, DEVICE_REQUEST_TIMEOUT_MS);
}

int CSocketChannel::Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) {
  unsigned char request[BUS_REQUEST_HEAD + CHANNEL_MAX_INPUT];
  if (nInSize > CHANNEL_MAX_INPUT)
    return SYSTEM_ERROR_IO_DEVICE;
  const ESocketResult result = m_Socket.SendAll(request, EncodeBusRequest(request, nCode, pIn, nInSize, nOutCapacity));
  if (result == ESocketResult::TimedOut)
    return SYSTEM_ERROR_SEM_TIMEOUT;
  return result == ESocketResult::Ok ? SYSTEM_ERROR_IO_PENDING : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

int CSocketChannel::Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) {
  const int nDescriptor = m_Socket.Descriptor();
  if (nDescriptor < 0)
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  // The first bytes of an answer decide whether one has come; the read that
  // ended the answer before may have taken some or all of them already.
  unsigned char header[ANSWER_HEADER_SIZE];
  ssize_t nFirst = static_cast<ssize_t>(m_nAhead);
  std::memcpy(header, m_Ahead, m_nAhead);
  m_nAhead = 0;
  if (nFirst == 0)
    nFirst = ReceiveNow(nDescriptor, header, sizeof(header));
  if (nFirst < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    if (nTimeoutMs == 0)
      return SYSTEM_ERROR_IO_INCOMPLETE;
    const int nReady = WaitReadable(nDescriptor, static_cast<int>(nTimeoutMs));
    if (nReady < 0)
      return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
    if (nReady == 0)
      return SYSTEM_ERROR_IO_INCOMPLETE;
    nFirst = 0;
  } else if (nFirst <= 0) {
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  }
  // The whole rest of the frame shares one deadline.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_REST_TIMEOUT_MS);
  int nResult = ReadExactly(nDescriptor, header + nFirst, sizeof(header) - static_cast<size_t>(nFirst), deadline);
  if (nResult != 0)
    return nResult;
  const uint32_t nSize = ReadLittleEndian32(&header[4]);
  const uint32_t nKept = pOut != nullptr && nSize > nCapacity ? nCapacity : (pOut != nullptr ? nSize : 0);
  // Only the last read of the answer may reach into the next one.
  const bool bKeptEnds = nKept == nSize;
  nResult = ReadExactly(nDescriptor, pOut, nKept, deadline, bKeptEnds ? m_Ahead : nullptr, sizeof(m_Ahead), &m_nAhead);
  if (nResult == 0 && !bKeptEnds)
    nResult = ReadExactly(nDescriptor, nullptr, nSize - nKept, deadline, m_Ahead, sizeof(m_Ahead), &m_nAhead);
  if (nResult != 0)
    return nResult;
  *pError = ReadLittleEndian32(&header[0]);
  if (pStored != nullptr)
    *pStored = nKept;
  return 0;
}

} // namespace vks
