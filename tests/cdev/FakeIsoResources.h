#pragma once
// Isochronous channels and bandwidth as the kernel's clients get them from
// the bus's resource manager, taken from the simulated bus's resources.
// Bandwidth comes in allocation units (the time of one quadlet at S1600),
// which at S400 is one byte per cycle, the simulated bus's own unit.
// Not locked: the fake kernel's lock guards it.
#include <linux/firewire-cdev.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "BusResources.h"

// What one allocation got: a channel (or -errno: -EINVAL when none was
// asked for, -EBUSY when none was free) and bandwidth units (0: none).
struct SIsoGrant {
  int32_t nChannel = -EINVAL;
  int32_t nBandwidth = 0;
  uint32_t nBandwidthHandle = 0; // on the simulated bus
};

class CFakeIsoResources {
public:
  // Units a bus offers per cycle.
  static constexpr uint32_t BANDWIDTH_AVAILABLE_INITIAL = 4915;

  explicit CFakeIsoResources(vkssim::CBusResources &bus) : m_Bus(bus) {}
  CFakeIsoResources(const CFakeIsoResources &) = delete;
  CFakeIsoResources &operator=(const CFakeIsoResources &) = delete;

  // Whether the kernel takes the request at all.
  static bool Valid(const fw_cdev_allocate_iso_resource &request);

  // The lowest free channel of the mask, then the bandwidth; a channel
  // taken is given back when the bandwidth cannot be had.
  SIsoGrant Allocate(uint64_t nChannels, uint32_t nBandwidth);
  void Release(const SIsoGrant &grant);

  // The _ONCE forms: held until a bus reset, freed only by themselves.
  SIsoGrant AllocateOnce(uint64_t nChannels, uint32_t nBandwidth);
  // Frees one of the mask's channels and an allocation of that bandwidth
  // that the _ONCE form took; what it cannot free reads -EBUSY and 0.
  SIsoGrant DeallocateOnce(uint64_t nChannels, uint32_t nBandwidth);
  // A bus reset (or the end of the bus): what the _ONCE forms took is gone.
  void ReleaseOnce();

private:
  vkssim::CBusResources &m_Bus;
  uint64_t m_OnceChannels = 0;
  std::vector<std::pair<uint32_t, uint32_t>> m_OnceBandwidth; // handle, units
};
