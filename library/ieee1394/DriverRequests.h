#pragma once
// The bus driver's requests for IIDC devices, one function per request. Each
// opens the device path, sends one request with its control code and its
// record of little-endian 32-bit fields, and closes the path again.
#include <cstdint>
#include <string>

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
// Channel wish that lets the driver choose any free channel.
constexpr uint32_t ANY_CHANNEL = 0xFFFFFFFFu;

struct SDeviceSpec {
  uint32_t ulSpecification; // IIDC unit specification ID
  uint32_t ulVersion;       // IIDC unit software version
};

struct SResourceRequest {
  uint32_t nSpeed;
  uint32_t nFlags;
  uint32_t nChannel;
  uint32_t nBytesPerPacket;
  uint32_t nBufferCount;
  uint32_t nBufferSize;
  uint32_t nQuadletsToStrip;
};

// Result of InitializeRequest, ReadDWORD and WriteDWORD: 0 on success, the
// system error code of a failed request, or -1 when the path cannot be opened.
int InitializeRequest(const std::string &path);
int ReadDWORD(const std::string &path, uint32_t nAddress, uint32_t *pValue);
int WriteDWORD(const std::string &path, uint32_t nAddress, uint32_t nValue);

// True when the path could be opened and the request succeeded.
bool GetDeviceSpec(const std::string &path, SDeviceSpec *pSpec);
// nFlags 0 and 1; *pSpeed 1, 2 or 4 for 100, 200 or 400 Mbit/s.
bool GetMaxSpeed2VKS(const std::string &path, uint32_t nFlags, uint32_t *pSpeed);
bool QueryResources(const std::string &path, uint32_t nSpeed, uint32_t *pBytesPerFrameAvailable,
                    uint64_t *pChannelMask);
bool AllocateBandwidth(const std::string &path, uint32_t nBytesPerFrame, uint32_t nSpeed,
                       uint32_t *pBandwidthHandle);
bool AllocateChannel(const std::string &path, uint32_t nChannelWanted, uint32_t *pChannelGranted,
                     uint64_t *pChannelMask);
bool AllocateResources(const std::string &path, const SResourceRequest &request,
                       uint32_t *pResourceHandle);
bool FreeBandwidth(const std::string &path, uint32_t nBandwidthHandle);
bool FreeChannel(const std::string &path, uint32_t nChannel);
bool FreeResources(const std::string &path, uint32_t nResourceHandle);

} // namespace driver
} // namespace vks
