#pragma once
// Answers of the fake firewire kernel (tests/cdev) that come from the
// fuzzer's input. Two inputs drive them: the answers (node ROMs, bus reset
// records, the responses to requests and isochronous resources, stray,
// mistyped and cut events, refusals, the speed, what QUEUE_ISO takes), and
// the isochronous stream (the packets that complete and their headers).
// Every value that the answers leave out is the well-behaved one, so an
// input that runs out leaves a kernel that answers everything at once.
//
// Poll never waits, and every request the kernel accepted is answered in the
// end (at the latest when the answers run out), so no wait of the backend
// runs to its deadline. Misuse of the kernel that no answer can explain
// (a descriptor or mapping used after it was given back, payload queued
// outside the mapped buffer, a slot queued again while the kernel still
// holds it and has told no lie) aborts, as do descriptors or mappings left
// at the end of an iteration.
#include <endian.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/firewire-cdev.h>
#include <linux/firewire-constants.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ConfigRom.h"
#include "FakeFirewireKernel.h"
#include "FakeKernelAnswers.h"

namespace vks_fuzz {

[[noreturn]] inline void FirewireFault(const char *pWhat) {
  std::fprintf(stderr, "FuzzFirewireKernel: %s\n", pWhat);
  std::abort();
}

// An isochronous packet as it completed: whether it began a frame (sy 1) and
// the payload bytes that reached the buffer.
struct SWirePacket {
  bool bSync;
  std::vector<uint8_t> Bytes;
};

// The last asynchronous request and the first event that answered it.
struct SRequestSeen {
  bool bSent = false;
  uint32_t nTcode = 0;
  uint64_t nOffset = 0;
  uint64_t nClosure = 0;
  std::vector<uint8_t> Data;
  bool bAnswered = false;
  std::vector<uint8_t> Answer; // as the backend read it (cut to its buffer)
};

class CHostileFirewireAnswers final : public IFakeKernelAnswers {
public:
  // Nodes and ROMs from the answers, put on the kernel as bare ROMs.
  CHostileFirewireAnswers(FuzzedDataProvider &answers, FuzzedDataProvider &stream, CFakeFirewireKernel &kernel)
      : m_Answers(answers), m_Stream(stream), m_nSalt(stream.ConsumeIntegral<uint8_t>()) {
    m_Nodes.assign(3 + Choice() % 2, SNode()); // node 0 is the host
    for (size_t i = 1; i < m_Nodes.size(); ++i)
      kernel.AddNode(MakeNode(i, &m_Nodes[i]));
  }

  // No more packets complete (the backend only takes what has come).
  void SetIsoQuiet(bool bQuiet) { m_bIsoQuiet = bQuiet; }
  // No interrupt event so far has lied about the packets that completed.
  bool IsoHonest() const { return m_bIsoHonest; }
  const std::vector<SWirePacket> &Wire() const { return m_Wire; }
  const SRequestSeen &LastRequest() const { return m_LastRequest; }

  void Misused(EFakeKernelMisuse misuse) override {
    switch (misuse) {
    case EFakeKernelMisuse::UnknownDescriptor: FirewireFault("a descriptor is used that is not open");
    case EFakeKernelMisuse::UnknownMapping: FirewireFault("munmap of a region that was not mapped with that length");
    case EFakeKernelMisuse::PayloadOutside:
      FirewireFault("QUEUE_ISO with payload outside the descriptor's mapped buffer");
    case EFakeKernelMisuse::SlotStillQueued:
      // While the kernel has told the truth, the backend knows which slots
      // it still holds.
      if (m_bIsoHonest)
        FirewireFault("a slot was queued again while the kernel still held it");
    }
  }

  int Refusal() override {
    static const int ERRORS[] = {ENODEV, EIO, EINVAL, EBUSY, ENOMEM, EFAULT, EAGAIN};
    return Rare() ? ERRORS[Choice() % (sizeof(ERRORS) / sizeof(ERRORS[0]))] : 0;
  }

  void Info(size_t nNode, std::vector<uint32_t> *pRom, uint32_t *pRomBytes, fw_cdev_event_bus_reset *pReset) override {
    if (nNode >= m_Nodes.size() || nNode == 0)
      return;
    const SNode &node = m_Nodes[nNode];
    if (Rare() && pRom->size() > 4)
      (*pRom)[4] ^= 1u + Choice(); // another device on that node number now
    if (node.bRomBytesLie)
      *pRomBytes = node.nRomBytes;
    pReset->generation = node.nGeneration;
    if (node.bHostId)
      pReset->node_id = pReset->local_node_id; // the host itself
  }

  int Speed(int nSpeedCode) override { return Hostile(1) ? Choice() : nSpeedCode; }

  // A read answers with a quadlet in bus order, a write with none.
  void Response(const fw_cdev_send_request &request, uint32_t *pRcode, std::vector<uint8_t> *pData) override {
    m_LastRequest = SRequestSeen();
    m_LastRequest.bSent = true;
    m_LastRequest.nTcode = request.tcode;
    m_LastRequest.nOffset = request.offset;
    m_LastRequest.nClosure = request.closure;
    if (request.data != 0) {
      const auto *pSent = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(request.data));
      m_LastRequest.Data.assign(pSent, pSent + request.length);
    }
    *pRcode = Hostile(1) ? Choice() % 20 : RCODE_COMPLETE;
    uint32_t nLength = request.tcode == TCODE_READ_QUADLET_REQUEST ? 4 : 0;
    if (Hostile(1))
      nLength = Choice() % 12;
    const uint32_t nValue = Value<uint32_t>();
    pData->resize(nLength);
    for (uint32_t i = 0; i < nLength; ++i)
      (*pData)[i] = static_cast<uint8_t>(nValue >> (24 - 8 * (i % 4)));
  }

  uint32_t ResourceHandle(uint32_t nHandle) override { return Hostile(1) ? Choice() % 4 : nHandle; }

  void Granted(int32_t *pChannel, int32_t *pBandwidth) override {
    switch (Hostile(3)) {
    case 1: *pChannel = Value<int32_t>(); break;
    case 2: *pBandwidth = Value<int32_t>(); break;
    case 3: *pChannel = *pBandwidth = -EBUSY; break;
    }
  }

  uint32_t ContextHandle(uint32_t nHandle) override { return Hostile(1) ? Value<uint32_t>() : nHandle; }

  size_t QueueLimit(size_t nLimit, size_t nQueued, size_t nOffered) override {
    m_bBogusWriteBack = false;
    switch (Hostile(3)) {
    case 1: // a part: the kernel's queue is full
      return std::min(nLimit, nQueued + Choice() % (nOffered + 1));
    case 2: return std::min(nLimit, nQueued);
    case 3: // all taken, but a size written back that no kernel writes
      m_bBogusWriteBack = true;
      break;
    }
    return nLimit;
  }

  void QueueWriteBack(fw_cdev_queue_iso *pQueue) override {
    if (!m_bBogusWriteBack)
      return;
    m_bIsoHonest = false;
    pQueue->size = Value<uint32_t>();
  }

  void Mapped(uint8_t *pMap, size_t nLength) override { std::memset(pMap, Choice(), nLength); }

  // Before the answer: stray, mistyped or cut events.
  void BeforeAnswer(const std::vector<uint8_t> &answer, std::vector<std::vector<uint8_t>> *pBefore) override {
    for (int nJunk = Hostile(3); nJunk > 0; --nJunk) {
      std::vector<uint8_t> junk = answer;
      switch (Choice() % 4) {
      case 0: { // one field changed: closure, type, handle, code, length...
        const size_t nField = 4 * (Choice() % (junk.size() / 4));
        const uint32_t nValue = Value<uint32_t>();
        std::memcpy(&junk[nField], &nValue, sizeof(nValue));
        break;
      }
      case 1: // cut short
        junk.resize(Choice() % junk.size());
        break;
      case 2: { // a bus reset on the way
        fw_cdev_event_bus_reset reset{};
        reset.type = FW_CDEV_EVENT_BUS_RESET;
        reset.node_id = 0xFFC0 + Choice() % 4;
        reset.local_node_id = 0xFFC0 + Choice() % 4;
        reset.generation = Choice();
        junk.resize(sizeof(reset));
        std::memcpy(junk.data(), &reset, sizeof(reset));
        break;
      }
      default: junk = RandomEvent();
      }
      Invented(junk);
      pBefore->push_back(std::move(junk));
    }
  }

  // An answer held back, an event nobody asked for, or a failed read.
  int Read(bool bReady, std::vector<uint8_t> *pInstead) override {
    if (Rare())
      return Choice() % 2 ? ENODEV : EIO;
    switch (bReady ? Hostile(2) : 2 * Hostile(1)) {
    case 1: return EAGAIN; // not yet
    case 2:
      *pInstead = RandomEvent();
      Invented(*pInstead);
      break;
    }
    return 0;
  }

  void Delivered(const uint8_t *pEvent, size_t nSize) override {
    if (nSize < sizeof(fw_cdev_event_common))
      return;
    fw_cdev_event_common common;
    std::memcpy(&common, pEvent, sizeof(common));
    if (common.type == FW_CDEV_EVENT_RESPONSE && m_LastRequest.bSent && !m_LastRequest.bAnswered &&
        common.closure == m_LastRequest.nClosure) {
      m_LastRequest.bAnswered = true;
      m_LastRequest.Answer.assign(pEvent, pEvent + nSize);
    }
  }

  int Poll(short *pRevents) override {
    switch (Hostile(3)) {
    case 1: *pRevents = POLLHUP; break;
    case 2: *pRevents = POLLERR | POLLIN; break;
    case 3: return Choice() % 2 ? EINTR : ENOMEM;
    }
    return 0;
  }

  int PollWaitMs(int) override { return 0; }

  // Nothing (0), the packets that complete now (1..0xEF: 1 to 16 packets),
  // or a lie: packets completed in silence and an interrupt event that
  // tells of others.
  void Stream(const CFakeIsoReceiveContext &context, std::vector<SFakeIsoPacket> *pPackets,
              std::vector<uint8_t> *pInvented) override {
    if (m_bIsoQuiet)
      return;
    const uint32_t nChannel = context.Channel();
    const size_t nQueued = context.QueuedSlots();
    const uint32_t nSlotBytes = context.NextSlotBytes();
    const uint8_t nKind = m_Stream.ConsumeIntegral<uint8_t>();
    if (nKind == 0)
      return;
    if (nKind >= 0xF0) {
      m_bIsoHonest = false;
      const size_t nPackets = m_Stream.ConsumeIntegral<uint8_t>() % 40;
      fw_cdev_event_iso_interrupt interrupt{};
      interrupt.closure = context.Closure();
      interrupt.type = FW_CDEV_EVENT_ISO_INTERRUPT;
      interrupt.cycle = m_nCycle;
      interrupt.header_length = m_Stream.ConsumeIntegral<uint32_t>();
      const size_t nFields = offsetof(fw_cdev_event_iso_interrupt, header);
      pInvented->assign(nFields, 0);
      std::memcpy(pInvented->data(), &interrupt, nFields);
      for (size_t i = 0; i < 3 * nPackets; ++i)
        AppendQuadlet(pInvented, m_Stream.ConsumeIntegral<uint32_t>());
      for (size_t i = 0; i < std::min(nPackets, nQueued); ++i)
        pPackets->push_back(Packet(nChannel, false, nSlotBytes, nSlotBytes));
      return;
    }
    const size_t nPackets = std::min<size_t>(1 + (nKind - 1) % 16, nQueued);
    for (size_t i = 0; i < nPackets; ++i) {
      // sy and data_length come from the device: 0 stands for a whole slot.
      const bool bSync = (m_Stream.ConsumeIntegral<uint8_t>() & 1) != 0;
      const uint16_t nRawLength = m_Stream.ConsumeIntegral<uint16_t>();
      pPackets->push_back(Packet(nChannel, bSync, nRawLength == 0 ? nSlotBytes : nRawLength - 1u, nSlotBytes));
    }
  }

  // The bytes past those the packet brought are zeros in the slot.
  void Stored(const SFakeIsoPacket &packet, uint32_t nStored) override {
    if (!m_bIsoHonest)
      return;
    std::vector<uint8_t> bytes(nStored, 0);
    std::copy(packet.pData, packet.pData + std::min(nStored, packet.nData), bytes.begin());
    m_Wire.push_back({packet.nSy != 0, std::move(bytes)});
  }

private:
  struct SNode {
    bool bRomBytesLie = false;
    uint32_t nRomBytes = 0; // what GET_INFO reports then
    uint32_t nGeneration = 0;
    bool bHostId = false;
  };

  // Decisions: 0 when the answers have run out, and mostly 0 otherwise.
  uint8_t Choice() { return m_Answers.ConsumeIntegral<uint8_t>(); }
  template <typename T> T Value() { return m_Answers.ConsumeIntegral<T>(); }
  // 0 (well-behaved) or one of nKinds misbehaviours, about one in eight.
  int Hostile(int nKinds) {
    const uint8_t nByte = Choice();
    return nByte < 0xE0 ? 0 : 1 + (nByte - 0xE0) % nKinds;
  }
  bool Rare() { return Choice() == 0xFF; }

  std::vector<uint32_t> MakeNode(size_t nIndex, SNode *pNode) {
    vkssim::SScannerSettings settings;
    settings.SerialNumber += static_cast<uint32_t>(nIndex);
    std::vector<uint32_t> rom;
    switch (Choice() % 4) {
    case 0: // the scanner as it is
      rom = vkssim::BuildConfigRom(settings);
      break;
    case 1: // a few quadlets changed
      rom = vkssim::BuildConfigRom(settings);
      for (int i = 1 + Choice() % 4; i > 0; --i)
        rom[Choice() % rom.size()] = Value<uint32_t>();
      break;
    case 2: // any quadlets
      rom.resize(Value<uint16_t>() % 300);
      for (uint32_t &nQuadlet : rom)
        nQuadlet = Value<uint32_t>();
      break;
    default: // another unit, version or vendor text
      settings.UnitVersion = 0x000100 + Choice() % 4;
      if (Choice() % 2)
        settings.UnitSpecification = Value<uint32_t>() & 0x00FFFFFFu;
      settings.VendorName = m_Answers.ConsumeBytesAsString(Choice() % 24);
      settings.NameLeafLength = static_cast<int>(Choice()) - 1;
      rom = vkssim::BuildConfigRom(settings);
    }
    pNode->bRomBytesLie = Hostile(1) != 0;
    if (pNode->bRomBytesLie)
      pNode->nRomBytes = Value<uint32_t>();
    pNode->nGeneration = Choice();
    pNode->bHostId = Hostile(1) != 0;
    return rom;
  }

  std::vector<uint8_t> RandomEvent() {
    std::vector<uint8_t> event(Choice() % 2 ? Choice() : Value<uint16_t>() % 8192);
    for (uint8_t &nByte : event)
      nByte = Choice();
    if (event.size() >= 12 && Choice() % 2) { // a known type, the rest at random
      const uint32_t nType = Choice() % 10;
      std::memcpy(&event[8], &nType, sizeof(nType));
    }
    return event;
  }

  // An event the answers made up: an interrupt event among them lies about
  // the packets that completed.
  void Invented(const std::vector<uint8_t> &event) {
    uint32_t nType = 0;
    if (event.size() >= sizeof(fw_cdev_event_common))
      std::memcpy(&nType, &event[offsetof(fw_cdev_event_common, type)], sizeof(nType));
    if (nType == FW_CDEV_EVENT_ISO_INTERRUPT)
      m_bIsoHonest = false;
  }

  // A packet of nLength bytes on the bus, with payload bytes that tell
  // packets apart; only the nSlotBytes a slot takes are made.
  SFakeIsoPacket Packet(uint32_t nChannel, bool bSync, uint32_t nLength, uint32_t nSlotBytes) {
    std::vector<uint8_t> &payload = m_Payloads[m_nPayload++ % m_Payloads.size()];
    payload.resize(std::min(nLength, nSlotBytes));
    const uint32_t nPacket = m_nPacketNumber++;
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<uint8_t>(m_nSalt + nPacket * 31 + i);
    return SFakeIsoPacket{
        nChannel, 0, bSync ? 1u : 0u, m_nCycle++ & 0x1FFFu, payload.data(), static_cast<uint32_t>(payload.size()),
        nLength};
  }

  static void AppendQuadlet(std::vector<uint8_t> *pBytes, uint32_t nQuadlet) {
    const auto *p = reinterpret_cast<const uint8_t *>(&nQuadlet);
    pBytes->insert(pBytes->end(), p, p + sizeof(nQuadlet));
  }

  FuzzedDataProvider &m_Answers;
  FuzzedDataProvider &m_Stream;
  const uint8_t m_nSalt;
  std::vector<SNode> m_Nodes;
  std::vector<SWirePacket> m_Wire;
  SRequestSeen m_LastRequest;
  bool m_bIsoHonest = true;
  bool m_bIsoQuiet = false;
  bool m_bBogusWriteBack = false;
  uint32_t m_nPacketNumber = 0;
  uint32_t m_nCycle = 0;
  // The payloads of one Stream call stay until the next (at most 40 packets).
  std::vector<std::vector<uint8_t>> m_Payloads = std::vector<std::vector<uint8_t>>(40);
  size_t m_nPayload = 0;
};

} // namespace vks_fuzz
