#pragma once
// One request to a device on the IEEE 1394 bus, the way a device I/O control
// reaches a driver: open the device path, send the control code with the
// input bytes, read the system error code with the output bytes, close.
//
// On the wire (the device path is a Unix-domain stream socket), every field
// a little-endian 32-bit word:
//   request: code, input size n, output capacity m, then n input bytes
//   answer:  system error code (0 = success), output size k (k <= m), then
//            k output bytes
#include <cstdint>
#include <string>

namespace vks {

// The result of a request whose device path cannot be opened.
constexpr int DEVICE_PATH_UNAVAILABLE = -1;

// System error codes that requests report besides the device's own.
constexpr int SYSTEM_ERROR_SEM_TIMEOUT = 121;          // no answer in time
constexpr int SYSTEM_ERROR_IO_DEVICE = 1117;           // the answer is malformed
constexpr int SYSTEM_ERROR_DEVICE_NOT_CONNECTED = 1167; // the device went away mid-call
// Further codes with which a backend carries out the driver's requests.
constexpr int SYSTEM_ERROR_INVALID_FUNCTION = 1;    // unknown control code
constexpr int SYSTEM_ERROR_ACCESS_DENIED = 5;       // write to a read-only register
constexpr int SYSTEM_ERROR_INVALID_DATA = 13;       // the device refuses the value
constexpr int SYSTEM_ERROR_INVALID_PARAMETER = 87;  // malformed request record
constexpr int SYSTEM_ERROR_BUSY = 170;              // the resource is in use
constexpr int SYSTEM_ERROR_INVALID_ADDRESS = 487;   // no register at that address
constexpr int SYSTEM_ERROR_OPERATION_ABORTED = 995; // a queued buffer ended by StopListening
constexpr int SYSTEM_ERROR_NO_RESOURCES = 1450;     // bandwidth or channel exhausted

// Milliseconds a request may take as a whole, from opening the path to the
// last byte of its answer, before it fails with SYSTEM_ERROR_SEM_TIMEOUT,
// like the bus driver's own time-out.
constexpr uint32_t DEVICE_REQUEST_TIMEOUT_MS = 2000;

// Sends one request. Returns 0 on success, the system error code when the
// request fails, DEVICE_PATH_UNAVAILABLE when the path cannot be opened.
// The output buffer is zeroed first; *pReturned (optional) receives the
// number of output bytes the device wrote.
int SendDeviceRequest(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize,
                      void *pOut, uint32_t nOutSize, uint32_t *pReturned);

} // namespace vks
