/*
 * Keeps account of the simulated bus's bandwidth, channels and receive resources under one mutex.
 * Queries and allocations first call ReleaseEndedClients, so what ended processes held counts as
 * free again; the Free calls skip that step. Each allocation holds a shared pointer to its owner's
 * watch while m_Clients holds only weak ones, so a watch lives as long as some allocation needs
 * it.
 */
#include "BusResources.h"

#include <iterator>

#include "SimErrors.h"

namespace vkssim {

CBusResources::ClientPtr CBusResources::WatchClient(pid_t nClient) {
  if (nClient == 0)
    return nullptr;
  // A pid seen for the first time gets an empty entry here; locking it gives null, which leads to
  // a new watch below.
  std::weak_ptr<CClientProcess> &known = m_Clients[nClient];
  ClientPtr pClient = known.lock();
  // A watch of an ended process is not taken over by a new one of that pid.
  if (pClient == nullptr || pClient->HasEnded()) {
    pClient = std::make_shared<CClientProcess>(nClient);
    known = pClient;
  }
  return pClient;
}

void CBusResources::ReleaseEndedClients() {
  // Allocations without an owner (client 0) never count as ended and stay until they are freed
  // explicitly.
  auto ended = [](const ClientPtr &pOwner) { return pOwner != nullptr && pOwner->HasEnded(); };
  for (auto it = m_Bandwidth.begin(); it != m_Bandwidth.end();) {
    if (ended(it->second.pOwner)) {
      m_UnitsLeft += it->second.nUnits;
      it = m_Bandwidth.erase(it);
    } else {
      ++it;
    }
  }
  for (size_t nChannel = 0; nChannel < m_ChannelOwners.size(); ++nChannel) {
    if (ended(m_ChannelOwners[nChannel])) {
      m_ChannelOwners[nChannel].reset();
      m_ChannelsAvailable |= 1ull << nChannel;
    }
  }
  for (auto it = m_Resources.begin(); it != m_Resources.end();)
    it = ended(it->second.pOwner) ? m_Resources.erase(it) : std::next(it);
  // This must come last: the loops above drop the shared pointers of ended owners, and only then
  // do their weak entries expire and get removed in the same pass.
  for (auto it = m_Clients.begin(); it != m_Clients.end();)
    it = it->second.expired() ? m_Clients.erase(it) : std::next(it);
}

uint32_t CBusResources::Query(uint32_t nSpeed, uint32_t *pBytesAvailable, uint64_t *pChannelsAvailable) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  if (!ValidSpeed(nSpeed))
    return SIM_ERROR_INVALID_PARAMETER;
  *pBytesAvailable = m_UnitsLeft * nSpeed / 4;
  *pChannelsAvailable = m_ChannelsAvailable;
  return SIM_OK;
}

uint32_t CBusResources::AllocateBandwidth(uint32_t nBytesPerFrame, uint32_t nSpeed, uint32_t *pHandle,
                                          uint32_t *pBytesLeft, pid_t nClient) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  if (!ValidSpeed(nSpeed) || nBytesPerFrame == 0)
    return SIM_ERROR_INVALID_PARAMETER;
  // Converts to S400 bytes: 1000 bytes at nSpeed 1 cost 4000 units, leaving 1000 of 5000, reported
  // as 1000 * 1 / 4 = 250 bytes at that speed. The 64-bit product keeps a huge request from
  // wrapping to a small one that would pass the check below.
  const uint64_t nUnits = static_cast<uint64_t>(nBytesPerFrame) * 4 / nSpeed;
  if (nUnits > m_UnitsLeft)
    return SIM_ERROR_NO_RESOURCES;
  m_UnitsLeft -= static_cast<uint32_t>(nUnits);
  *pHandle = m_NextHandle++;
  m_Bandwidth[*pHandle] = SBandwidth{static_cast<uint32_t>(nUnits), WatchClient(nClient)};
  *pBytesLeft = m_UnitsLeft * nSpeed / 4;
  return SIM_OK;
}

uint32_t CBusResources::FreeBandwidth(uint32_t nHandle) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Bandwidth.find(nHandle);
  if (it == m_Bandwidth.end())
    return SIM_ERROR_INVALID_PARAMETER;
  m_UnitsLeft += it->second.nUnits;
  m_Bandwidth.erase(it);
  return SIM_OK;
}

uint32_t CBusResources::AllocateChannel(uint32_t nWanted, uint32_t *pGranted, uint64_t *pChannelsAvailable,
                                        pid_t nClient) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  uint32_t nChannel = nWanted;
  // Tested before the range check, which would otherwise reject this value. The search takes the
  // lowest free channel: with 0 and 1 in use it grants 2.
  if (nWanted == 0xFFFFFFFFu) {
    for (nChannel = 0; nChannel < 64 && (m_ChannelsAvailable & (1ull << nChannel)) == 0; ++nChannel) {
    }
    if (nChannel == 64)
      return SIM_ERROR_NO_RESOURCES;
  } else if (nWanted >= 64) {
    return SIM_ERROR_INVALID_PARAMETER;
  } else if ((m_ChannelsAvailable & (1ull << nWanted)) == 0) {
    return SIM_ERROR_NO_RESOURCES;
  }
  m_ChannelsAvailable &= ~(1ull << nChannel);
  m_ChannelOwners[nChannel] = WatchClient(nClient);
  *pGranted = nChannel;
  *pChannelsAvailable = m_ChannelsAvailable;
  return SIM_OK;
}

uint32_t CBusResources::FreeChannel(uint32_t nChannel) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // A set bit means free, so freeing a channel nobody holds is an error. The range test comes
  // first because shifting a 64-bit value by 64 or more is undefined.
  if (nChannel >= 64 || (m_ChannelsAvailable & (1ull << nChannel)) != 0)
    return SIM_ERROR_INVALID_PARAMETER;
  m_ChannelsAvailable |= 1ull << nChannel;
  // Dropping the owner lets its watch expire once no other allocation holds it.
  m_ChannelOwners[nChannel].reset();
  return SIM_OK;
}

uint32_t CBusResources::AllocateResources(const SResourceRecord &record, uint32_t *pHandle, pid_t nClient) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  // Flag bit 0 is required and only bits 0 to 3 may be set; a packet may have 1024 bytes at nSpeed
  // 1 and up to 4096 at nSpeed 4. The record is only stored: no bandwidth or channel is taken for
  // it, nor is it checked that the channel was allocated.
  const bool bValid = ValidSpeed(record.nSpeed) && (record.nFlags & 1u) != 0 && (record.nFlags & ~0xFu) == 0 &&
                      record.nChannel < 64 && record.nBytesPerPacket > 0 &&
                      record.nBytesPerPacket <= 1024u * record.nSpeed && record.nBufferCount > 0 &&
                      record.nBufferSize > 0 && record.nQuadletsToStrip <= 1;
  if (!bValid)
    return SIM_ERROR_INVALID_PARAMETER;
  *pHandle = m_NextHandle++;
  m_Resources[*pHandle] = SResources{record, WatchClient(nClient)};
  return SIM_OK;
}

uint32_t CBusResources::FreeResources(uint32_t nHandle) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Resources.erase(nHandle) == 1 ? SIM_OK : SIM_ERROR_INVALID_PARAMETER;
}

size_t CBusResources::BandwidthAllocations() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  return m_Bandwidth.size();
}

uint64_t CBusResources::ChannelsAvailable() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  return m_ChannelsAvailable;
}

size_t CBusResources::ResourceAllocations() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ReleaseEndedClients();
  return m_Resources.size();
}

} // namespace vkssim
