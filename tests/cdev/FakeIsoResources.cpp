/*
 * Hands out the simulated bus's channels and bandwidth as grants, in two kinds. What Allocate
 * takes is remembered by its caller, who passes the grant back to Release. What AllocateOnce takes
 * is remembered here, as a channel bit and a handle with its units, until DeallocateOnce or
 * ReleaseOnce frees it. Both kinds draw on the same bus, so one can exhaust the other.
 */
#include "FakeIsoResources.h"

#include <algorithm>

#include "SimErrors.h"

namespace {

constexpr uint32_t CHANNELS = 64;
// The simulated bus counts bandwidth in bytes per cycle at S400.
constexpr uint32_t SPEED_S400 = 4;

} // namespace

bool CFakeIsoResources::Valid(const fw_cdev_allocate_iso_resource &request) {
  // A request for neither resource is refused; 4915 units pass and 4916 do not.
  return (request.channels != 0 || request.bandwidth != 0) && request.bandwidth <= BANDWIDTH_AVAILABLE_INITIAL;
}

SIsoGrant CFakeIsoResources::Allocate(uint64_t nChannels, uint32_t nBandwidth) {
  SIsoGrant grant;
  if (nChannels != 0) {
    // Stays in place when no channel of the mask can be had; with an empty mask the grant keeps
    // -EINVAL.
    grant.nChannel = -EBUSY;
    for (uint32_t c = 0; c < CHANNELS; ++c) {
      uint32_t nGranted = 0;
      uint64_t nAvailable = 0;
      if ((nChannels & (1ull << c)) != 0 && m_Bus.AllocateChannel(c, &nGranted, &nAvailable) == vkssim::SIM_OK) {
        grant.nChannel = static_cast<int32_t>(c);
        break;
      }
    }
    if (grant.nChannel < 0)
      return grant;
  }
  if (nBandwidth == 0)
    return grant;
  uint32_t nLeft = 0;
  if (m_Bus.AllocateBandwidth(nBandwidth, SPEED_S400, &grant.nBandwidthHandle, &nLeft) == vkssim::SIM_OK) {
    grant.nBandwidth = static_cast<int32_t>(nBandwidth);
  } else {
    // Bandwidth failed, so the channel must go back here: the caller will see no channel in the
    // grant and could not release it.
    if (grant.nChannel >= 0)
      m_Bus.FreeChannel(static_cast<uint32_t>(grant.nChannel));
    grant.nChannel = -EBUSY;
  }
  return grant;
}

void CFakeIsoResources::Release(const SIsoGrant &grant) {
  if (grant.nChannel >= 0)
    m_Bus.FreeChannel(static_cast<uint32_t>(grant.nChannel));
  if (grant.nBandwidth > 0)
    m_Bus.FreeBandwidth(grant.nBandwidthHandle);
}

SIsoGrant CFakeIsoResources::AllocateOnce(uint64_t nChannels, uint32_t nBandwidth) {
  const SIsoGrant grant = Allocate(nChannels, nBandwidth);
  if (grant.nChannel >= 0)
    m_OnceChannels |= 1ull << grant.nChannel;
  if (grant.nBandwidth > 0)
    m_OnceBandwidth.emplace_back(grant.nBandwidthHandle, nBandwidth);
  return grant;
}

SIsoGrant CFakeIsoResources::DeallocateOnce(uint64_t nChannels, uint32_t nBandwidth) {
  SIsoGrant grant;
  // Only channels the _ONCE form took may be freed: with mask 0b0110 and channels 2 and 3 held,
  // just channel 2 goes.
  const uint64_t nHeld = nChannels & m_OnceChannels;
  if (nChannels != 0)
    grant.nChannel = -EBUSY;
  for (uint32_t c = 0; c < CHANNELS && nHeld != 0; ++c) {
    if ((nHeld & (1ull << c)) != 0) {
      m_Bus.FreeChannel(c);
      m_OnceChannels &= ~(1ull << c);
      grant.nChannel = static_cast<int32_t>(c);
      break;
    }
  }
  auto held =
      std::find_if(m_OnceBandwidth.begin(), m_OnceBandwidth.end(),
                   [nBandwidth](const std::pair<uint32_t, uint32_t> &once) { return once.second == nBandwidth; });
  // Units must match exactly; of several equal allocations the oldest goes, and a part of one is
  // never freed.
  if (nBandwidth > 0 && held != m_OnceBandwidth.end()) {
    m_Bus.FreeBandwidth(held->first);
    m_OnceBandwidth.erase(held);
    grant.nBandwidth = static_cast<int32_t>(nBandwidth);
  }
  return grant;
}

void CFakeIsoResources::ReleaseOnce() {
  for (uint32_t c = 0; c < CHANNELS; ++c)
    if ((m_OnceChannels & (1ull << c)) != 0)
      m_Bus.FreeChannel(c);
  m_OnceChannels = 0;
  for (const auto &once : m_OnceBandwidth)
    m_Bus.FreeBandwidth(once.first);
  m_OnceBandwidth.clear();
}
