/*
 * Sends the transfer requests over a channel on which sending and answering are separate steps:
 * Send queues a request and Receive collects the next answer. AttachBuffer and CompleteBuffer
 * expose the two steps singly, so several buffers can be queued at once. StartListening and
 * StopListening do both and return only when their own answer, an error or a time-out has come.
 */
#include "ieee1394/TransferRequests.h"

#include "trace/Trace.h"

namespace vks {
namespace driver {

namespace {

// Overlapped requests of the driver complete within its own time-out.
constexpr uint32_t REQUEST_COMPLETION_MS = DEVICE_REQUEST_TIMEOUT_MS;

void Put(unsigned char *pRecord, uint32_t nOffset, uint32_t nValue) {
  for (uint32_t i = 0; i < 4; ++i)
    pRecord[nOffset + i] = static_cast<unsigned char>(nValue >> (8 * i));
}

// Waits for the next answer without output: its system error, or the error
// that kept it from coming.
int AwaitAnswer(ITransferChannel &channel) {
  uint32_t nError = 0;
  const int nResult = channel.Receive(REQUEST_COMPLETION_MS, nullptr, 0, &nError, nullptr);
  // The wait is not repeated, so "nothing yet" becomes a final time-out here.
  if (nResult == SYSTEM_ERROR_IO_INCOMPLETE)
    return SYSTEM_ERROR_SEM_TIMEOUT;
  return nResult != 0 ? nResult : static_cast<int>(nError);
}

int Finish(const char *pRequest, int nResult) {
  if (nResult == 0)
    Trace(TRACE, "End VFH::%s, OK return: 0", pRequest);
  else
    Trace(ERROR, "End VFH::%s, request failed with error %i", pRequest, nResult);
  return nResult;
}

// Sends a request without output and waits for its answer.
int Complete(ITransferChannel &channel, const char *pRequest, uint32_t nCode, const unsigned char *pRecord,
             uint32_t nSize) {
  // Only a pending request has an answer to wait for; any other result of Send is already the
  // outcome.
  int nResult = channel.Send(nCode, pRecord, nSize, 0);
  if (nResult == SYSTEM_ERROR_IO_PENDING)
    nResult = AwaitAnswer(channel);
  return Finish(pRequest, nResult);
}

} // namespace

SAttachRequest MakeAttachRequest(uint32_t nResourceHandle, uint32_t nBufferSize, uint32_t nBytesPerPacket) {
  // Zero-initialised, so the fields not set below, such as those at offsets 12, 32 and 36, go out
  // as 0.
  SAttachRequest request{};
  Put(request.Bytes, 0, nResourceHandle);
  Put(request.Bytes, 4, 1); // one buffer
  Put(request.Bytes, 8, nBufferSize);
  Put(request.Bytes, 16, 1); // start at a packet with sy 1
  Put(request.Bytes, 20, nBufferSize);
  Put(request.Bytes, 24, nBytesPerPacket);
  Put(request.Bytes, 28, 1); // sy
  Put(request.Bytes, 40, 1);
  Put(request.Bytes, 44, 1);
  return request;
}

int AttachBuffer(ITransferChannel &channel, const SAttachRequest &request, uint32_t nLength) {
  return channel.Send(IOCTL_ATTACH_BUFFER, request.Bytes, ATTACH_REQUEST_SIZE, nLength);
}

// Unlike AwaitAnswer, this passes SYSTEM_ERROR_IO_INCOMPLETE through, so the caller can wait again
// for the same buffer. A failed Receive takes precedence over the error inside the answer.
int CompleteBuffer(ITransferChannel &channel, unsigned char *pData, uint32_t nLength, uint32_t nTimeoutMs,
                   uint32_t *pReceived) {
  uint32_t nError = 0;
  const int nResult = channel.Receive(nTimeoutMs, pData, nLength, &nError, pReceived);
  return nResult != 0 ? nResult : static_cast<int>(nError);
}

int StartListening(ITransferChannel &channel, uint32_t nResourceHandle) {
  Trace(TRACE, "Start VFH::StartListening, Handle: 0x%08x", nResourceHandle);
  unsigned char record[12] = {};
  Put(record, 0, nResourceHandle);
  return Complete(channel, "StartListening", IOCTL_START_LISTENING, record, sizeof(record));
}

// nQueued must match the buffers really queued, because answers are told apart only by their
// order. With 3 queued, three answers are dropped and the fourth is taken as the stop request's
// own.
int StopListening(ITransferChannel &channel, uint32_t nResourceHandle, uint32_t nQueued) {
  Trace(TRACE, "Start VFH::StopListening, Handle: 0x%08x, Queued: %u", nResourceHandle, nQueued);
  unsigned char record[8] = {};
  Put(record, 0, nResourceHandle);
  int nResult = channel.Send(IOCTL_STOP_LISTENING, record, sizeof(record), 0);
  // The buffers still queued complete first, aborted.
  for (uint32_t i = 0; i < nQueued && nResult == SYSTEM_ERROR_IO_PENDING; ++i) {
    // Left unread, because an aborted buffer is expected to report an error.
    uint32_t nError = 0;
    const int nReceived = channel.Receive(REQUEST_COMPLETION_MS, nullptr, 0, &nError, nullptr);
    if (nReceived != 0)
      nResult = nReceived == SYSTEM_ERROR_IO_INCOMPLETE ? SYSTEM_ERROR_SEM_TIMEOUT : nReceived;
  }
  // Still pending means that each queued buffer was answered; a failure in the loop skips this
  // wait.
  if (nResult == SYSTEM_ERROR_IO_PENDING)
    nResult = AwaitAnswer(channel);
  return Finish("StopListening", nResult);
}

} // namespace driver
} // namespace vks
