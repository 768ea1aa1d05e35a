#pragma once
// The bus driver's requests carried out over the kernel's firewire character
// devices: the same control codes and records as on the simulated bus, so
// that the device layer above cannot tell the two apart. The object keeps
// what the requests allocated: the nodes held open for their isochronous
// resources, the bandwidth given out, and the receive resources that serve
// the isochronous receive of the transfer channel (FirewireReceive.h).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vks {

class CFirewireNode;

struct SFirewireReceiveResource {
  std::string Path; // the interface path
  uint32_t nChannel;
  uint32_t nBytesPerPacket;
  uint32_t nBufferCount;
  uint32_t nBufferSize;
};

class CFirewireRequests {
public:
  CFirewireRequests() = default;
  CFirewireRequests(const CFirewireRequests &) = delete;
  CFirewireRequests &operator=(const CFirewireRequests &) = delete;

  // As IBusBackend::Request, for a firewire interface path. Any thread.
  int Send(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut, uint32_t nOutSize,
           uint32_t *pReturned);
  // The receive resource of a handle AllocateResources gave; false when there
  // is none (never given, or freed). Any thread.
  bool FindReceiveResource(uint32_t nHandle, SFirewireReceiveResource *pResource);

private:
  class CRequest;
  // A node that holds isochronous resources stays open: closing it would
  // give them back.
  struct SNodeState {
    std::shared_ptr<CFirewireNode> pNode;
    std::map<uint32_t, uint32_t> Bandwidth; // handle given out -> kernel handle
    std::map<uint32_t, uint32_t> Channels;  // channel -> kernel handle
    bool Holds() const { return !Bandwidth.empty() || !Channels.empty(); }
  };

  // The payload bytes per cycle the bus has left at a speed, as far as this
  // process knows.
  uint32_t BytesAvailable(uint32_t nSpeed);
  // The node of a path: the one kept open for its resources, or a new one.
  std::shared_ptr<CFirewireNode> NodeFor(const std::string &path);
  // Keeps the node open while it holds resources; forgets it when it is gone.
  void Settle(const std::string &path, const std::shared_ptr<CFirewireNode> &pNode);
  // The state of a path's node; m_Mutex held.
  SNodeState &StateOf(const std::string &path, const std::shared_ptr<CFirewireNode> &pNode);

  std::mutex m_Mutex; // everything below
  std::map<std::string, SNodeState> m_Nodes;
  std::map<uint32_t, SFirewireReceiveResource> m_Resources;
  // Bandwidth units held by each bandwidth handle this process was given.
  std::map<uint32_t, uint32_t> m_BandwidthUnits;
  uint32_t m_nNextHandle = 1;
};

} // namespace vks
