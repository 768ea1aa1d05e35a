#pragma once
// One open firewire character device (/dev/fw*): the node's configuration
// ROM and bus generation, quadlet requests to its CSR space, the speed to it
// and isochronous resources on its bus. Requests run one at a time; each
// waits for its own event until its deadline.
#include <linux/firewire-cdev.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bus/cdev/FirewireDescriptor.h"
#include "platform/bus/cdev/FirewireRom.h"

namespace vks {

using FirewireDeadline = std::chrono::steady_clock::time_point;

class CFirewireNode {
public:
  // Opens the node; null when it cannot be opened or does not answer.
  static std::unique_ptr<CFirewireNode> Open(const std::string &nodePath);
  ~CFirewireNode();
  CFirewireNode(const CFirewireNode &) = delete;
  CFirewireNode &operator=(const CFirewireNode &) = delete;

  const SFirewireRomInfo &Rom() const { return m_Rom; }
  // The node is the host's own controller.
  bool IsLocal() const { return m_bLocal; }
  // The node has gone from the bus (or its descriptor broke).
  bool IsGone() const { return m_bGone; }

  // The results below are 0 or a system error code: 121 when no answer came
  // in time, 1167 when the node has gone, the device's refusal otherwise.
  int ReadQuadlet(uint32_t nAddress, uint32_t *pValue, FirewireDeadline deadline);
  int WriteQuadlet(uint32_t nAddress, uint32_t nValue, FirewireDeadline deadline);
  // The kernel's speed code to the node (0 S100, 1 S200, 2 S400, ...).
  int Speed(uint32_t *pCode);
  // Isochronous resources for as long as this object lives: one of the
  // channels in nChannels (none: 0) and nBandwidth allocation units.
  int AllocateIso(uint64_t nChannels, uint32_t nBandwidth, uint32_t *pHandle, int32_t *pChannel,
                  FirewireDeadline deadline);
  int DeallocateIso(uint32_t nHandle, FirewireDeadline deadline);

private:
  CFirewireNode() = default;
  bool Load();
  int Transaction(uint32_t nTcode, uint32_t nAddress, uint8_t *pQuadlet, FirewireDeadline deadline);
  // Reads events until one of type nType whose closure (or, for an
  // isochronous resource event, handle) is nKey has come: 0 and its bytes in
  // m_Event, or 121 / 1167. Events of the bus resets are taken on the way.
  int AwaitEvent(uint32_t nType, uint64_t nKey, bool bByHandle, FirewireDeadline deadline);
  void TakeBusReset(const void *pEvent);
  int Failure(int nErrno);

  std::mutex m_Mutex;
  CFirewireDescriptor m_Descriptor;
  SFirewireRomInfo m_Rom;
  bool m_bLocal = false;
  bool m_bGone = false;
  uint32_t m_Generation = 0;
  uint64_t m_NextClosure = 1;
  std::vector<uint64_t> m_Event; // the event last read, 8-byte aligned
  size_t m_EventBytes = 0;       // the size of the answer AwaitEvent found
};

} // namespace vks
