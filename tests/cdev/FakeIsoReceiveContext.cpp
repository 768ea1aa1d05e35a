/*
 * Emulates the queueing and filling of one receive context. Queue turns a client's control words
 * into slots, Start sets the tag and sync filter and lets packets in, and Receive fills the oldest
 * slot and collects the packet's header. Collected headers leave as one event when a slot asks for
 * an interrupt, when the next header would overflow the page, or on Flush. Slots hold offsets, not
 * pointers, so Queue and Receive need to be given the same mapping.
 */
#include "FakeIsoReceiveContext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/firewire-constants.h>

#include "FakeEvents.h"

namespace {

void PutBig32(uint8_t *p, uint32_t nValue) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(nValue >> (24 - 8 * i));
}

// Payload bytes [nFrom, nFrom + nCount) of a packet: what is there, then
// the zeros of its padding.
void CopyPayload(const SFakeIsoPacket &packet, uint32_t nFrom, uint32_t nCount, uint8_t *pTarget) {
  // The comparison comes first because the unsigned difference would wrap. With nData 10, nFrom 4
  // and nCount 16, 6 bytes are copied and 10 zeroed.
  const uint32_t nPresent = nFrom < packet.nData ? std::min(nCount, packet.nData - nFrom) : 0;
  if (nPresent > 0)
    std::memcpy(pTarget, packet.pData + nFrom, nPresent);
  std::memset(pTarget + nPresent, 0, nCount - nPresent);
}

} // namespace

int CFakeIsoReceiveContext::Queue(fw_cdev_queue_iso *pRequest, const SFakeIsoBuffer &buffer, size_t nLimit,
                                  SQueueMisuse *pMisuse) {
  if (pRequest->handle != m_nHandle)
    return -EINVAL;
  if (pRequest->size > 0 && pRequest->packets == 0)
    return -EFAULT;
  // Payload slots lie in the mapped buffer from data on; without a buffer
  // (or with data outside it) only packets without payload can be queued.
  const uintptr_t nStart = reinterpret_cast<uintptr_t>(buffer.pStart);
  // A data address below the buffer wraps to a huge offset, which the comparison with nEnd then
  // catches.
  size_t nPayload = static_cast<size_t>(static_cast<uintptr_t>(pRequest->data) - nStart);
  size_t nEnd = buffer.nLength;
  if (pRequest->data == 0 || buffer.pStart == nullptr || nPayload >= nEnd)
    nPayload = nEnd = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(pRequest->packets));
  const uint8_t *pEnd = p + pRequest->size;
  int nCount = 0;
  while (p < pEnd) {
    if (static_cast<size_t>(pEnd - p) < sizeof(uint32_t))
      return -EINVAL;
    uint32_t nControl;
    // Copied bytewise, as the client's array need not be aligned.
    std::memcpy(&nControl, p, sizeof(nControl));
    const uint32_t nLength = nControl & 0xFFFFu;
    const uint32_t nHeaderLength = nControl >> 24;
    if (pMisuse != nullptr && nPayload + nLength > nEnd && nLength > 0)
      pMisuse->bPayloadOutside = true;
    // A zero header length must stop here, since nPackets would be 0 and divide nLength below.
    if (nHeaderLength == 0 || nHeaderLength % m_nHeaderSize != 0 || nPayload + nLength > nEnd)
      return -EINVAL;
    // An entry with room for several headers queues as many packets, which
    // share its payload equally.
    const uint32_t nPackets = nHeaderLength / m_nHeaderSize;
    // An entry is taken whole or not at all; p has not moved yet, so the write-back still points
    // at it.
    if (m_Slots.size() + nPackets > nLimit)
      break;
    const uint32_t nEach = nLength / nPackets;
    for (uint32_t i = 0; i < nPackets; ++i) {
      const size_t nOffset = nPayload + static_cast<size_t>(i) * nEach;
      // Slots without payload occupy no bytes and may share an offset with a neighbour, so they
      // are not tracked.
      if (m_bTrackSlots && nEach > 0) {
        if (pMisuse != nullptr && m_Held.count(nOffset) != 0)
          pMisuse->bSlotStillQueued = true;
        m_Held.insert(nOffset);
      }
      m_Slots.push_back(SSlot{nOffset, nEach, (nControl & FW_CDEV_ISO_INTERRUPT) != 0 && i + 1 == nPackets,
                              (nControl & FW_CDEV_ISO_SYNC) != 0 && i == 0});
    }
    p += sizeof(uint32_t);
    nPayload += nLength;
    ++nCount;
  }
  // With 12 entries and room for 8, size goes from 48 to 16 and packets moves on by 32 bytes.
  pRequest->size -= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - static_cast<uintptr_t>(pRequest->packets));
  pRequest->packets = reinterpret_cast<uintptr_t>(p);
  pRequest->data = nStart + nPayload;
  return nCount;
}

int CFakeIsoReceiveContext::Start(const fw_cdev_start_iso &request) {
  // The request's start cycle is not looked at: reception begins at once.
  if (request.handle != m_nHandle || request.tags == 0 || request.tags > FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS ||
      request.sync > 15)
    return -EINVAL;
  m_nSync = request.sync;
  m_nTags = request.tags;
  m_bRunning = true;
  return 0;
}

bool CFakeIsoReceiveContext::Flush(std::vector<uint8_t> *pEvent) {
  if (m_Headers.empty())
    return false;
  *pEvent = IsoInterruptEvent(m_nClosure, m_nLastTimestamp, m_Headers);
  m_Headers.clear();
  return true;
}

void CFakeIsoReceiveContext::AppendHeaders(const SFakeIsoPacket &packet) {
  const size_t nAt = m_Headers.size();
  m_Headers.resize(nAt + m_nHeaderSize, 0);
  uint8_t *pHeader = m_Headers.data() + nAt;
  // 1024 bytes with tag 0 on channel 3 with sy 1 give 0x040003A1.
  PutBig32(pHeader, packet.nLength << 16 | (packet.nTag & 3u) << 14 | (packet.nChannel & 0x3Fu) << 8 |
                        TCODE_STREAM_DATA << 4 | (packet.nSy & 0xFu));
  if (m_nHeaderSize >= 8)
    PutBig32(pHeader + 4, packet.nTimestamp & 0xFFFFu);
  if (m_nHeaderSize > 8)
    CopyPayload(packet, 0, m_nHeaderSize - 8, pHeader + 8);
}

CFakeIsoReceiveContext::EReceived CFakeIsoReceiveContext::Receive(const SFakeIsoPacket &packet,
                                                                  const SFakeIsoBuffer &buffer,
                                                                  std::vector<std::vector<uint8_t>> *pEvents,
                                                                  uint32_t *pStored) {
  if (pStored != nullptr)
    *pStored = 0;
  if (!m_bRunning || packet.nChannel != m_nChannel || (m_nTags & (1u << (packet.nTag & 3u))) == 0)
    return EReceived::Ignored;
  if (m_Slots.empty())
    return EReceived::NoSlot;
  SSlot &slot = m_Slots.front();
  // A slot waiting for sync stays in front and holds back those behind it.
  if (slot.bSync && packet.nSy != m_nSync)
    return EReceived::Ignored;
  // The kernel sends an interrupt early rather than lose headers.
  if (!m_Headers.empty() && m_Headers.size() + m_nHeaderSize > HEADER_PAGE) {
    // With 8-byte headers the page holds 512, so the 513th packet sends them first.
    // m_nLastTimestamp is still that of the last packet reported.
    pEvents->push_back(IsoInterruptEvent(m_nClosure, m_nLastTimestamp, m_Headers));
    m_Headers.clear();
  }
  AppendHeaders(packet);
  m_nLastTimestamp = packet.nTimestamp & 0xFFFFu;
  // Quadlets that went into the header are not in the payload.
  const uint32_t nStripped = m_nHeaderSize > 8 ? m_nHeaderSize - 8 : 0;
  // A 1000-byte packet with 12-byte headers leaves 996 bytes for the slot.
  const uint32_t nPayload = packet.nLength > nStripped ? std::min(packet.nLength - nStripped, slot.nLength) : 0;
  if (buffer.pStart != nullptr && slot.nOffset + nPayload <= buffer.nLength) {
    CopyPayload(packet, nStripped, nPayload, buffer.pStart + slot.nOffset);
    if (pStored != nullptr)
      *pStored = nPayload;
  }
  // Copied because pop_front ends the life of the slot referred to.
  const bool bInterrupt = slot.bInterrupt;
  // Erasing by iterator removes one entry; erasing by value would drop every copy of an offset
  // queued twice.
  if (m_bTrackSlots && slot.nLength > 0)
    m_Held.erase(m_Held.find(slot.nOffset));
  m_Slots.pop_front();
  if (bInterrupt) {
    pEvents->push_back(IsoInterruptEvent(m_nClosure, m_nLastTimestamp, m_Headers));
    m_Headers.clear();
  }
  return EReceived::Stored;
}
