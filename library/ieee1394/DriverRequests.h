#pragma once
// The bus driver's requests for IIDC devices, one function per request. Each
// opens the device path, sends one request with its control code and its
// record of little-endian 32-bit fields, and closes the path again.
#include <cstdint>
#include <string>

#include "platform/DriverCodes.h"

namespace vks {
namespace driver {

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
bool AllocateBandwidth(const std::string &path, uint32_t nBytesPerFrame, uint32_t nSpeed, uint32_t *pBandwidthHandle);
bool AllocateChannel(const std::string &path, uint32_t nChannelWanted, uint32_t *pChannelGranted,
                     uint64_t *pChannelMask);
bool AllocateResources(const std::string &path, const SResourceRequest &request, uint32_t *pResourceHandle);
bool FreeBandwidth(const std::string &path, uint32_t nBandwidthHandle);
bool FreeChannel(const std::string &path, uint32_t nChannel);
bool FreeResources(const std::string &path, uint32_t nResourceHandle);

} // namespace driver
} // namespace vks
