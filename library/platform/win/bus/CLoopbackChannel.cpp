/*
 * Carries many requests over one kept connection. Send writes a framed request and returns without
 * looking for an answer; Receive later takes exactly one whole answer off the stream, so that the
 * next call starts at a header again. That header holds only an error code and a size, so a caller
 * can match answers to requests only by their order.
 */
#include "platform/win/bus/CLoopbackChannel.h"

#include <chrono>

#include "base/ByteOrder.h"
#include "platform/bus/BusRequestExchange.h"

namespace vks {

namespace {

CLoopbackSocket::Deadline AfterRequestTimeout() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS);
}

} // namespace

int CLoopbackChannel::Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) {
  unsigned char request[BUS_REQUEST_HEAD + CHANNEL_MAX_INPUT];
  // Must come before the encoding, which writes the input into the fixed array.
  if (nInSize > CHANNEL_MAX_INPUT)
    return SYSTEM_ERROR_IO_DEVICE;
  const ELoopbackResult result =
      m_Socket.SendAll(request, EncodeBusRequest(request, nCode, pIn, nInSize, nOutCapacity), AfterRequestTimeout());
  if (result == ELoopbackResult::TimedOut)
    return SYSTEM_ERROR_SEM_TIMEOUT;
  return result == ELoopbackResult::Ok ? SYSTEM_ERROR_IO_PENDING : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

int CLoopbackChannel::Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError,
                              uint32_t *pStored) {
  if (!m_Socket.IsOpen())
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  // Whether an answer has begun decides between "none yet" and a frame.
  const int nReady = m_Socket.WaitReadable(nTimeoutMs);
  if (nReady < 0)
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  // Nothing has been read yet, so the caller can simply ask again.
  if (nReady == 0)
    return SYSTEM_ERROR_IO_INCOMPLETE;
  // The whole rest of the answer shares one deadline.
  const CLoopbackSocket::Deadline deadline = AfterRequestTimeout();
  unsigned char header[8];
  if (m_Socket.ReceiveAll(header, sizeof(header), deadline) != ELoopbackResult::Ok)
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  const uint32_t nSize = ReadLittleEndian32(&header[4]);
  // With nSize 100 and nCapacity 64, 64 bytes are stored and 36 dropped; a null pOut drops all
  // 100. The excess must still be read, or the next call would take it for a header.
  const uint32_t nKept = pOut == nullptr ? 0 : (nSize > nCapacity ? nCapacity : nSize);
  if (m_Socket.ReceiveAll(pOut, nKept, deadline) != ELoopbackResult::Ok ||
      m_Socket.ReceiveAll(nullptr, nSize - nKept, deadline) != ELoopbackResult::Ok)
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  *pError = ReadLittleEndian32(&header[0]);
  if (pStored != nullptr)
    *pStored = nKept;
  return 0;
}

} // namespace vks
