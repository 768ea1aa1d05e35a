#pragma once
// The bus driver's control codes and the sizes of their records, shared by
// the device layer that sends the requests and the backends that carry them
// out.
#include <cstdint>

namespace vks {
namespace driver {

// Control codes (device type 0x22, buffered; AttachBuffer direct input).
constexpr uint32_t IOCTL_ALLOCATE_BANDWIDTH = 0x222014;
constexpr uint32_t IOCTL_ALLOCATE_CHANNEL = 0x222018;
constexpr uint32_t IOCTL_ALLOCATE_RESOURCES = 0x22201C;
constexpr uint32_t IOCTL_FREE_BANDWIDTH = 0x222028;
constexpr uint32_t IOCTL_FREE_CHANNEL = 0x22202C;
constexpr uint32_t IOCTL_FREE_RESOURCES = 0x222030;
constexpr uint32_t IOCTL_START_LISTENING = 0x222034;
constexpr uint32_t IOCTL_QUERY_RESOURCES = 0x22203C;
constexpr uint32_t IOCTL_STOP_LISTENING = 0x222044;
constexpr uint32_t IOCTL_GET_MAX_SPEED = 0x222058;
constexpr uint32_t IOCTL_INITIALIZE = 0x2220D4;
constexpr uint32_t IOCTL_READ_DWORD = 0x2220DC;
constexpr uint32_t IOCTL_WRITE_DWORD = 0x2220E0;
constexpr uint32_t IOCTL_GET_DEVICE_SPEC = 0x2220EC;
constexpr uint32_t IOCTL_ATTACH_BUFFER = 0x2220F5;

// Record sizes in bytes.
constexpr uint32_t DEVICE_SPEC_SIZE = 8;
constexpr uint32_t MAX_SPEED_SIZE = 268;
constexpr uint32_t REGISTER_SIZE = 8;
constexpr uint32_t QUERY_RESOURCES_SIZE = 16;
constexpr uint32_t ALLOCATE_BANDWIDTH_SIZE = 20;
constexpr uint32_t ALLOCATE_CHANNEL_SIZE = 16;
constexpr uint32_t ALLOCATE_RESOURCES_SIZE = 32;
constexpr uint32_t ATTACH_REQUEST_SIZE = 52;

// Flags of AllocateResources: receive, strip the quadlets of each packet.
constexpr uint32_t RESOURCE_FLAGS_RECEIVE_STRIP = 9;
// The unit directory of an IIDC camera, as scanners have: specification ID
// and the versions of the register layout the scanners speak.
constexpr uint32_t IIDC_SPECIFICATION = 0x00A02D;
constexpr uint32_t IIDC_LOWEST_VERSION = 0x000100;
constexpr uint32_t IIDC_HIGHEST_VERSION = 0x000102;

// Channel wish that lets the driver choose any free channel.
constexpr uint32_t ANY_CHANNEL = 0xFFFFFFFFu;

} // namespace driver
} // namespace vks
