#pragma once
// One driver request carried over a byte stream to the simulated bus: the
// framing that the Unix-socket and the loopback-TCP backends share. The
// request is a 12-byte head (control code, input size, output capacity, all
// little-endian) and the input; the answer an 8-byte head (system error
// code, output size) and the output. Knows no operating-system call: the
// backend passes the two transfers of its own socket.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vks {

// The bytes of a request's head.
constexpr size_t BUS_REQUEST_HEAD = 12;
// The most input a request of a transfer channel carries.
constexpr uint32_t CHANNEL_MAX_INPUT = 64;

// Writes the head and the input of a request to pRequest, which has room for
// BUS_REQUEST_HEAD + nInSize bytes; the bytes written.
size_t EncodeBusRequest(unsigned char *pRequest, uint32_t nCode, const void *pIn, uint32_t nInSize,
                        uint32_t nOutCapacity);

// Sends or receives exactly nSize bytes; 0, or the system error code of the
// failure (SYSTEM_ERROR_SEM_TIMEOUT past the request's deadline,
// SYSTEM_ERROR_DEVICE_NOT_CONNECTED for a broken connection).
using BusStreamTransfer = std::function<int(void *pData, size_t nSize)>;

// Zeroes the output as IBusBackend::Request promises and treats a null
// buffer as size 0; done before the path is even opened.
void PrepareBusRequest(const void *pIn, uint32_t *pInSize, void *pOut, uint32_t *pOutSize, uint32_t *pReturned);

// Sends the request and takes its answer. Returns the device's system error
// code (0 on success), a transfer's failure, or SYSTEM_ERROR_IO_DEVICE for an
// answer that does not fit the request (more output than asked for, a code
// beyond a positive int). On success *pReturned (optional) holds the output
// bytes written; the output is left zeroed on a failed output transfer.
int ExchangeBusRequest(const BusStreamTransfer &send, const BusStreamTransfer &receive, uint32_t nCode, const void *pIn,
                       uint32_t nInSize, void *pOut, uint32_t nOutSize, uint32_t *pReturned);

} // namespace vks
