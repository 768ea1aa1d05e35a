#pragma once
// The bus driver's requests carried out over the kernel's firewire character
// devices: the same control codes and records as on the simulated bus, so
// that the device layer above cannot tell the two apart. The receive
// resources that AllocateResources records serve the isochronous receive
// of the transfer connection.
#include <cstdint>
#include <string>

namespace vks {

// As SendDeviceRequest, for a firewire interface path.
int SendFirewireRequest(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                        uint32_t nOutSize, uint32_t *pReturned);

struct SFirewireReceiveResource {
  std::string Path; // the interface path
  uint32_t nChannel;
  uint32_t nBytesPerPacket;
  uint32_t nBufferCount;
  uint32_t nBufferSize;
};
// The receive resource of a handle AllocateResources gave; false when there
// is none (never given, or freed).
bool FindFirewireReceiveResource(uint32_t nHandle, SFirewireReceiveResource *pResource);

} // namespace vks
