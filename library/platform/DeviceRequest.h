#pragma once
// One request to a device on the IEEE 1394 bus, the way a device I/O control
// reaches a driver, sent to whichever backend the device path belongs to
// (IBusBackend::Request has the contract; BusErrors.h the results).
#include <cstdint>
#include <string>

#include "platform/bus/BusErrors.h"

namespace vks {

// Sends one request. Returns 0 on success, the system error code when the
// request fails, DEVICE_PATH_UNAVAILABLE when the path cannot be opened.
// The output buffer is zeroed first; *pReturned (optional) receives the
// number of output bytes the device wrote.
int SendDeviceRequest(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                      uint32_t nOutSize, uint32_t *pReturned);

} // namespace vks
