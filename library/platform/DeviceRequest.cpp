/*
 * Routes a request by its path alone: BusOfPath picks the backend, whose result is returned
 * unchanged.
 */
#include "platform/DeviceRequest.h"

#include "platform/bus/BusBackends.h"

namespace vks {

int SendDeviceRequest(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                      uint32_t nOutSize, uint32_t *pReturned) {
  return BusOfPath(path).Request(path, nCode, pIn, nInSize, pOut, nOutSize, pReturned);
}

} // namespace vks
