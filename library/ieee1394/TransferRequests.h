#pragma once
// The bus driver's transfer requests, sent over the transfer channel of the
// device's bus backend: AttachBuffer queues one receive buffer and completes when a
// frame (or the receive time-out) comes; StartListening and StopListening
// switch reception on and off.
#include <cstdint>

#include "ieee1394/DriverRequests.h"
#include "platform/bus/IBusBackend.h"

namespace vks {
namespace driver {

// The AttachRequest record of one receive buffer.
struct SAttachRequest {
  unsigned char Bytes[ATTACH_REQUEST_SIZE];
};
SAttachRequest MakeAttachRequest(uint32_t nResourceHandle, uint32_t nBufferSize, uint32_t nBytesPerPacket);

// Queues a buffer of nLength bytes: SYSTEM_ERROR_IO_PENDING or an error.
int AttachBuffer(ITransferChannel &channel, const SAttachRequest &request, uint32_t nLength);
// Reads the answer of the oldest queued buffer into pData (nLength bytes),
// waiting up to nTimeoutMs: 0 a frame, SYSTEM_ERROR_SEM_TIMEOUT no frame in
// the driver's time, SYSTEM_ERROR_IO_INCOMPLETE nothing yet, else an error.
// *pReceived, when given: the bytes the answer stored in pData (a frame cut
// short on the bus has fewer than the buffer).
int CompleteBuffer(ITransferChannel &channel, unsigned char *pData, uint32_t nLength, uint32_t nTimeoutMs,
                   uint32_t *pReceived = nullptr);
// Start and stop listening; each waits for its own completion. nQueued
// buffers still queued are answered (aborted) before StopListening's answer.
// 0 or the system error.
int StartListening(ITransferChannel &channel, uint32_t nResourceHandle);
int StopListening(ITransferChannel &channel, uint32_t nResourceHandle, uint32_t nQueued);

} // namespace driver
} // namespace vks
