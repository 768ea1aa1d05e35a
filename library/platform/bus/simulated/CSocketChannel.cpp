#include "platform/bus/simulated/CSocketChannel.h"

#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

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
// when nothing is there, which saves a call per frame.
int ReadExactly(int nDescriptor, void *pData, size_t nSize, Deadline deadline) {
  unsigned char discard[DISCARD_CHUNK];
  unsigned char *pBytes = static_cast<unsigned char *>(pData);
  while (nSize > 0) {
    const size_t nWant = pBytes != nullptr ? nSize : (nSize < DISCARD_CHUNK ? nSize : DISCARD_CHUNK);
    const ssize_t nRead = ReceiveNow(nDescriptor, pBytes != nullptr ? pBytes : discard, nWant);
    if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int nLeftMs = MillisecondsLeft(deadline);
      if (nLeftMs == 0 || WaitReadable(nDescriptor, nLeftMs) != 1)
        return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
      continue;
    }
    if (nRead <= 0)
      return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
    if (pBytes != nullptr)
      pBytes += nRead;
    nSize -= static_cast<size_t>(nRead);
  }
  return 0;
}

} // namespace

bool CSocketChannel::Connect(const std::string &path) { return m_Socket.Connect(path, DEVICE_REQUEST_TIMEOUT_MS); }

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
  // The first bytes of an answer decide whether one has come.
  unsigned char header[8];
  ssize_t nFirst = ReceiveNow(nDescriptor, header, sizeof(header));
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
  nResult = ReadExactly(nDescriptor, pOut, nKept, deadline);
  if (nResult == 0 && nSize > nKept)
    nResult = ReadExactly(nDescriptor, nullptr, nSize - nKept, deadline);
  if (nResult != 0)
    return nResult;
  *pError = ReadLittleEndian32(&header[0]);
  if (pStored != nullptr)
    *pStored = nKept;
  return 0;
}

} // namespace vks
