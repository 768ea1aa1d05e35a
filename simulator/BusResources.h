#pragma once
// Isochronous resources of the simulated bus, shared by all its devices:
// bandwidth per cycle, the 64 channels, and the driver's receive resources.
// Each allocation may belong to a client process; what a process held is
// given back once it has ended, before the next look at the resources.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <sys/types.h>

#include "ClientProcess.h"

namespace vkssim {

// Bytes per 125 us cycle the bus carries at S400; S200 and S100 carry a half
// and a quarter of that for the same bandwidth.
constexpr uint32_t BUS_BYTES_PER_CYCLE_S400 = 5000;

struct SResourceRecord {
  uint32_t nSpeed;
  uint32_t nFlags;
  uint32_t nChannel;
  uint32_t nBytesPerPacket;
  uint32_t nBufferCount;
  uint32_t nBufferSize;
  uint32_t nQuadletsToStrip;
};

class CBusResources {
public:
  // Every call returns 0 or a system error code (SimErrors.h). nClient is
  // the process an allocation belongs to (CClientProcess::PeerOf); 0: to
  // nobody that can end before the bus (an in-process client).
  uint32_t Query(uint32_t nSpeed, uint32_t *pBytesAvailable, uint64_t *pChannelsAvailable);
  uint32_t AllocateBandwidth(uint32_t nBytesPerFrame, uint32_t nSpeed, uint32_t *pHandle, uint32_t *pBytesLeft,
                             pid_t nClient = 0);
  uint32_t FreeBandwidth(uint32_t nHandle);
  // nWanted 0..63, or 0xFFFFFFFF for any free channel. Bit i of the channel
  // masks stands for channel i, set while it is free.
  uint32_t AllocateChannel(uint32_t nWanted, uint32_t *pGranted, uint64_t *pChannelsAvailable, pid_t nClient = 0);
  uint32_t FreeChannel(uint32_t nChannel);
  uint32_t AllocateResources(const SResourceRecord &record, uint32_t *pHandle, pid_t nClient = 0);
  uint32_t FreeResources(uint32_t nHandle);

  // What the bus holds, for tests.
  size_t BandwidthAllocations();
  uint64_t ChannelsAvailable();
  size_t ResourceAllocations();

private:
  using ClientPtr = std::shared_ptr<CClientProcess>;
  struct SBandwidth {
    uint32_t nUnits; // S400 bytes
    ClientPtr pOwner;
  };
  struct SResources {
    SResourceRecord Record;
    ClientPtr pOwner;
  };

  static bool ValidSpeed(uint32_t nSpeed) { return nSpeed == 1 || nSpeed == 2 || nSpeed == 4; }
  // The watch of a client process (null for 0), shared by its allocations.
  // Under m_Mutex.
  ClientPtr WatchClient(pid_t nClient);
  // Gives back what ended processes held. Under m_Mutex.
  void ReleaseEndedClients();

  std::mutex m_Mutex;
  uint32_t m_UnitsLeft = BUS_BYTES_PER_CYCLE_S400; // in S400 bytes
  uint64_t m_ChannelsAvailable = ~0ull;
  uint32_t m_NextHandle = 0x1000;
  std::map<uint32_t, SBandwidth> m_Bandwidth; // by handle
  std::array<ClientPtr, 64> m_ChannelOwners;
  std::map<uint32_t, SResources> m_Resources;
  std::map<pid_t, std::weak_ptr<CClientProcess>> m_Clients;
};

} // namespace vkssim
