#pragma once
// The results of the bus backends' operations (IBusBackend.h): Windows
// system error codes, the values a bus driver's device I/O control reports,
// so that the device layer reads the same numbers whichever backend carries
// a request. 0 is success.
#include <cstdint>

namespace vks {

// The result of a request whose device path cannot be opened (no such
// device, or the node at the path is now another device).
constexpr int DEVICE_PATH_UNAVAILABLE = -1;

// System error codes that requests report besides the device's own.
constexpr int SYSTEM_ERROR_SEM_TIMEOUT = 121;           // no answer in time
constexpr int SYSTEM_ERROR_IO_DEVICE = 1117;            // the answer is malformed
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
// Of a transfer channel: a request was sent and its answer comes later.
constexpr int SYSTEM_ERROR_IO_PENDING = 997;
// Of a transfer channel: an answer has not arrived yet.
constexpr int SYSTEM_ERROR_IO_INCOMPLETE = 996;

// Milliseconds a request may take as a whole, from opening the path to the
// last byte of its answer, before it fails with SYSTEM_ERROR_SEM_TIMEOUT,
// like the bus driver's own time-out.
constexpr uint32_t DEVICE_REQUEST_TIMEOUT_MS = 2000;

} // namespace vks
