#pragma once
// One isochronous receive context of the fake firewire kernel (single
// channel, packet per buffer): the packet slots a client queued, filled in
// order by the packets that come on the context's channel while it runs.
// Each packet's payload goes into its slot of the mapped buffer, its iso
// header (and timestamp, and payload quadlets, as header_size asks) into the
// headers collected for the next interrupt event. Not locked: the fake
// kernel's lock guards it.
#include <linux/firewire-cdev.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

// One packet as it comes off the bus.
struct SFakeIsoPacket {
  uint32_t nChannel;
  uint32_t nTag;
  uint32_t nSy;
  uint32_t nTimestamp;  // 3 bits cycle seconds, 13 bits cycle count
  const uint8_t *pData; // the payload bytes that are there...
  uint32_t nData;
  uint32_t nLength; // ...and its length on the bus; the rest is zeros
};

// The mapped buffer of a descriptor; null when it has none (any more).
struct SFakeIsoBuffer {
  uint8_t *pStart = nullptr;
  size_t nLength = 0;
};

class CFakeIsoReceiveContext {
public:
  // Headers one interrupt event carries at most (the kernel's page).
  static constexpr size_t HEADER_PAGE = 4096;

  enum class EReceived { Stored, NoSlot, Ignored };

  // What a QUEUE_ISO did that no client should do (looked for on request).
  struct SQueueMisuse {
    bool bPayloadOutside = false;  // payload outside the mapped buffer
    bool bSlotStillQueued = false; // a slot queued that the context holds
  };

  // bTrackSlots: keeps the offsets of the slots queued, so that Queue can
  // tell a slot queued twice (SQueueMisuse).
  CFakeIsoReceiveContext(uint32_t nChannel, uint32_t nHeaderSize, uint64_t nClosure, uint32_t nHandle = 0,
                         bool bTrackSlots = false)
      : m_nChannel(nChannel), m_nHeaderSize(nHeaderSize), m_nClosure(nClosure), m_nHandle(nHandle),
        m_bTrackSlots(bTrackSlots) {}

  uint32_t Channel() const { return m_nChannel; }
  uint32_t Handle() const { return m_nHandle; }
  uint64_t Closure() const { return m_nClosure; }
  bool Running() const { return m_bRunning; }
  // Slots queued and not yet filled.
  size_t QueuedSlots() const { return m_Slots.size(); }
  // Packets completed since the last interrupt event (a flush reports them).
  size_t UnreportedPackets() const { return m_nHeaderSize == 0 ? 0 : m_Headers.size() / m_nHeaderSize; }
  // Payload bytes the next slot takes; 0 when none is queued.
  uint32_t NextSlotBytes() const { return m_Slots.empty() ? 0 : m_Slots.front().nLength; }

  // FW_CDEV_IOC_QUEUE_ISO: the number of entries queued, or -errno. Stops
  // when nLimit packets are queued and writes back packets, data and size
  // so that the rest can be queued again. With pMisuse, also says what of
  // SQueueMisuse it saw (a slot queued twice only when it tracks slots).
  int Queue(fw_cdev_queue_iso *pRequest, const SFakeIsoBuffer &buffer, size_t nLimit, SQueueMisuse *pMisuse = nullptr);
  int Start(const fw_cdev_start_iso &request); // 0 or -errno
  void Stop() { m_bRunning = false; }
  // FW_CDEV_IOC_FLUSH_ISO: the headers completed since the last interrupt,
  // as an event; none when nothing completed.
  bool Flush(std::vector<uint8_t> *pEvent);

  // Stores a packet of the context's channel into the next slot; interrupt
  // events it completes are appended to pEvents; *pStored (if given): the
  // payload bytes that went into the buffer.
  EReceived Receive(const SFakeIsoPacket &packet, const SFakeIsoBuffer &buffer,
                    std::vector<std::vector<uint8_t>> *pEvents, uint32_t *pStored = nullptr);

private:
  struct SSlot {
    size_t nOffset;   // in the mapped buffer
    uint32_t nLength; // payload bytes the slot takes
    bool bInterrupt;
    bool bSync; // wait for a packet whose sy matches the start's
  };
  void AppendHeaders(const SFakeIsoPacket &packet);

  const uint32_t m_nChannel;
  const uint32_t m_nHeaderSize;
  const uint64_t m_nClosure;
  const uint32_t m_nHandle;
  const bool m_bTrackSlots;
  std::multiset<size_t> m_Held; // offsets of the queued slots with payload, when tracked
  bool m_bRunning = false;
  uint32_t m_nSync = 0;
  uint32_t m_nTags = 0;
  uint32_t m_nLastTimestamp = 0;
  std::deque<SSlot> m_Slots;
  std::vector<uint8_t> m_Headers;
};
