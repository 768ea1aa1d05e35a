#pragma once
// System error codes with which the simulated bus driver completes a request.
#include <cstdint>

namespace vkssim {

constexpr uint32_t SIM_OK = 0;
constexpr uint32_t SIM_ERROR_INVALID_FUNCTION = 1;   // unknown request code
constexpr uint32_t SIM_ERROR_ACCESS_DENIED = 5;      // write to a read-only register
constexpr uint32_t SIM_ERROR_INVALID_DATA = 13;      // the device refuses the value
constexpr uint32_t SIM_ERROR_GEN_FAILURE = 31;       // a generic device failure
constexpr uint32_t SIM_ERROR_INVALID_PARAMETER = 87; // malformed request record
constexpr uint32_t SIM_ERROR_SEM_TIMEOUT = 121;      // the device did not answer in time
constexpr uint32_t SIM_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t SIM_ERROR_INVALID_ADDRESS = 487; // no register at that address
constexpr uint32_t SIM_ERROR_NO_RESOURCES = 1450;   // bandwidth or channel exhausted

} // namespace vkssim
