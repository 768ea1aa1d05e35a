#pragma once
// A kernel for the firewire character-device backend whose answers come from
// the fuzzer's input. Two inputs drive it: the answers (node ROMs, bus reset
// records, the events that answer requests and isochronous resources, stray,
// mistyped and cut events, refusals, the speed, what QUEUE_ISO takes), and
// the isochronous stream (the packets that complete and their headers).
// Every value that the answers leave out is the well-behaved one, so an
// input that runs out leaves a kernel that answers everything at once.
//
// Poll never blocks, and every request the kernel accepted is answered in the
// end (at the latest when the answers run out), so no wait of the backend
// runs to its deadline. Misuse of the kernel that no answer can explain
// (a descriptor or mapping used after it was given back, payload queued
// outside the mapped buffer, a slot queued again while the kernel still
// holds it and has told no lie, descriptors or mappings left at the end of
// an iteration) aborts.
#include <endian.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/firewire-cdev.h>
#include <linux/firewire-constants.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ConfigRom.h"
#include "platform/bus/cdev/FirewireSystem.h"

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

class CFakeFirewireKernel final : public vks::IFirewireSystem {
public:
  static constexpr uint32_t HEADER_BYTES = 8; // iso header and time stamp per packet
  static constexpr size_t MAX_MAP_BYTES = 64u << 20;

  // A new iteration: nodes and ROMs from the answers.
  void Begin(FuzzedDataProvider *pAnswers, FuzzedDataProvider *pStream) {
    m_pAnswers = pAnswers;
    m_pStream = pStream;
    m_Descriptors.clear();
    m_Mappings.clear();
    m_Wire.clear();
    m_LastRequest = SRequestSeen();
    m_bIsoHonest = true;
    m_bIsoQuiet = false;
    m_nPacketNumber = 0;
    m_nSalt = pStream->ConsumeIntegral<uint8_t>();
    m_Nodes.assign(2 + Choice() % 2, SNode());
    for (size_t i = 0; i < m_Nodes.size(); ++i)
      MakeNode(i, &m_Nodes[i]);
  }

  // Everything the backend opened or mapped must have been given back.
  void End() {
    if (!m_Descriptors.empty())
      FirewireFault("a node descriptor is still open after everything was freed and closed");
    if (!m_Mappings.empty())
      FirewireFault("an isochronous buffer is still mapped after the transfer was closed");
  }

  // No more packets complete (the backend only takes what has come).
  void SetIsoQuiet(bool bQuiet) { m_bIsoQuiet = bQuiet; }
  // No interrupt event so far has lied about the packets that completed.
  bool IsoHonest() const { return m_bIsoHonest; }
  const std::vector<SWirePacket> &Wire() const { return m_Wire; }
  const SRequestSeen &LastRequest() const { return m_LastRequest; }

  std::vector<std::string> ListNodes() override {
    std::vector<std::string> paths;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
      paths.push_back(NodePath(i));
    return paths;
  }

  int Open(const std::string &path) override {
    size_t nNode = 0;
    while (nNode < m_Nodes.size() && NodePath(nNode) != path)
      ++nNode;
    if (nNode == m_Nodes.size())
      return Failed(ENOENT);
    if (const int nError = Refusal())
      return Failed(nError);
    const int nDescriptor = m_nNextDescriptor++;
    m_Descriptors[nDescriptor].nNode = nNode;
    return nDescriptor;
  }

  int Close(int nDescriptor) override {
    if (m_Descriptors.erase(nDescriptor) != 1)
      FirewireFault("close of a descriptor that is not open");
    return 0;
  }

  int Ioctl(int nDescriptor, unsigned long nRequest, void *pArgument) override {
    SDescriptor &descriptor = Find(nDescriptor);
    switch (nRequest) {
    case FW_CDEV_IOC_GET_INFO: return GetInfo(descriptor, static_cast<fw_cdev_get_info *>(pArgument));
    case FW_CDEV_IOC_SEND_REQUEST: return SendRequest(descriptor, static_cast<fw_cdev_send_request *>(pArgument));
    case FW_CDEV_IOC_GET_SPEED:
      if (const int nError = Refusal())
        return Failed(nError);
      return Hostile(1) ? Choice() : SCODE_400;
    case FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE:
      return AllocateIso(descriptor, static_cast<fw_cdev_allocate_iso_resource *>(pArgument));
    case FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE:
      return DeallocateIso(descriptor, static_cast<fw_cdev_deallocate *>(pArgument));
    case FW_CDEV_IOC_CREATE_ISO_CONTEXT:
      return CreateContext(descriptor, static_cast<fw_cdev_create_iso_context *>(pArgument));
    case FW_CDEV_IOC_QUEUE_ISO: return QueueIso(nDescriptor, descriptor, static_cast<fw_cdev_queue_iso *>(pArgument));
    case FW_CDEV_IOC_START_ISO: return StartIso(descriptor, static_cast<fw_cdev_start_iso *>(pArgument));
    case FW_CDEV_IOC_STOP_ISO: return StopIso(descriptor, static_cast<fw_cdev_stop_iso *>(pArgument));
    case FW_CDEV_IOC_FLUSH_ISO: {
      const auto *pFlush = static_cast<fw_cdev_flush_iso *>(pArgument);
      if (!descriptor.bContext || pFlush->handle != descriptor.nContext)
        return Failed(EINVAL);
      // Every completed packet was reported at once: nothing is left to flush.
      const int nError = Refusal();
      return nError != 0 ? Failed(nError) : 0;
    }
    default: return Failed(EINVAL);
    }
  }

  ssize_t Read(int nDescriptor, void *pBuffer, size_t nSize) override {
    SDescriptor &descriptor = Find(nDescriptor);
    std::vector<uint8_t> event;
    bool bStream = false;
    if (Rare())
      return Failed(Choice() % 2 ? ENODEV : EIO);
    if (!descriptor.Events.empty()) {
      event = std::move(descriptor.Events.front());
      descriptor.Events.pop_front();
    } else if (!descriptor.Owed.empty()) {
      switch (Hostile(2)) {
      case 0:
        event = std::move(descriptor.Owed.front());
        descriptor.Owed.pop_front();
        break;
      case 1: return Failed(EAGAIN); // not yet
      default: event = RandomEvent();
      }
    } else if (Hostile(1)) {
      event = RandomEvent();
    } else if (descriptor.bStarted && !m_bIsoQuiet) {
      event = IsoEvent(descriptor);
      bStream = true;
    }
    if (event.empty())
      return Failed(EAGAIN);
    const size_t nRead = std::min(event.size(), nSize);
    std::memcpy(pBuffer, event.data(), nRead);
    Delivered(descriptor, event.data(), nRead, bStream);
    return static_cast<ssize_t>(nRead);
  }

  int Poll(pollfd *pDescriptors, nfds_t nCount, int) override {
    int nReady = 0;
    for (nfds_t i = 0; i < nCount; ++i) {
      SDescriptor &descriptor = Find(pDescriptors[i].fd);
      switch (Hostile(3)) {
      case 0: {
        const bool bReady = !descriptor.Events.empty() || !descriptor.Owed.empty();
        pDescriptors[i].revents = bReady ? POLLIN : 0;
        break;
      }
      case 1: pDescriptors[i].revents = POLLHUP; break;
      case 2: pDescriptors[i].revents = POLLERR | POLLIN; break;
      default: return Failed(Choice() % 2 ? EINTR : ENOMEM);
      }
      nReady += pDescriptors[i].revents != 0;
    }
    return nReady;
  }

  void *Map(int nDescriptor, size_t nLength) override {
    Find(nDescriptor);
    for (const auto &mapping : m_Mappings)
      if (mapping.second.nDescriptor == nDescriptor) {
        errno = EBUSY; // one buffer per descriptor
        return MAP_FAILED;
      }
    const int nError = nLength == 0 ? EINVAL : nLength > MAX_MAP_BYTES ? ENOMEM : Refusal();
    if (nError != 0) {
      errno = nError;
      return MAP_FAILED;
    }
    void *pMap = std::aligned_alloc(4096, (nLength + 4095) / 4096 * 4096);
    if (pMap == nullptr)
      FirewireFault("out of memory for an isochronous buffer");
    std::memset(pMap, Choice(), nLength);
    m_Mappings[pMap] = {nDescriptor, nLength};
    return pMap;
  }

  int Unmap(void *pAddress, size_t nLength) override {
    auto it = m_Mappings.find(pAddress);
    if (it == m_Mappings.end() || it->second.nLength != nLength)
      FirewireFault("munmap of a region that was not mapped with that length");
    // The kernel's context goes on owning its packets; here they end with it.
    auto descriptor = m_Descriptors.find(it->second.nDescriptor);
    if (descriptor != m_Descriptors.end()) {
      descriptor->second.Queued.clear();
      descriptor->second.Held.clear();
    }
    std::free(pAddress);
    m_Mappings.erase(it);
    return 0;
  }

private:
  struct SNode {
    std::vector<uint32_t> Rom;
    uint32_t nRomBytes = 0; // what GET_INFO reports
    fw_cdev_event_bus_reset Reset{};
  };
  struct SPacket {
    uint8_t *pData;
    uint32_t nPayload;
  };
  struct SDescriptor {
    size_t nNode = 0;
    std::deque<std::vector<uint8_t>> Events; // read in this order
    std::deque<std::vector<uint8_t>> Owed;   // answers still due
    std::set<uint32_t> Resources;            // iso resource handles held
    uint32_t nNextHandle = 1;
    bool bContext = false;
    uint32_t nContext = 0;
    uint64_t nContextClosure = 0;
    uint32_t nChannel = 0;
    bool bStarted = false;
    std::deque<SPacket> Queued;
    std::multiset<const uint8_t *> Held; // the slots of the packets queued
    uint32_t nCycle = 0;
  };
  struct SMapping {
    int nDescriptor;
    size_t nLength;
  };

  static std::string NodePath(size_t nNode) { return "/dev/fw" + std::to_string(nNode); }

  // Decisions: 0 when the answers have run out, and mostly 0 otherwise.
  uint8_t Choice() { return m_pAnswers->ConsumeIntegral<uint8_t>(); }
  template <typename T> T Value() { return m_pAnswers->ConsumeIntegral<T>(); }
  // 0 (well-behaved) or one of nKinds misbehaviours, about one in eight.
  int Hostile(int nKinds) {
    const uint8_t nByte = Choice();
    return nByte < 0xE0 ? 0 : 1 + (nByte - 0xE0) % nKinds;
  }
  bool Rare() { return Choice() == 0xFF; }
  // 0, or the errno of a refused call.
  int Refusal() {
    static const int ERRORS[] = {ENODEV, EIO, EINVAL, EBUSY, ENOMEM, EFAULT, EAGAIN};
    return Rare() ? ERRORS[Choice() % (sizeof(ERRORS) / sizeof(ERRORS[0]))] : 0;
  }
  static int Failed(int nError) {
    errno = nError;
    return -1;
  }

  SDescriptor &Find(int nDescriptor) {
    auto it = m_Descriptors.find(nDescriptor);
    if (it == m_Descriptors.end())
      FirewireFault("a descriptor is used that is not open");
    return it->second;
  }

  void MakeNode(size_t nIndex, SNode *pNode) {
    vkssim::SScannerSettings settings;
    settings.SerialNumber += static_cast<uint32_t>(nIndex);
    switch (Choice() % 4) {
    case 0: // the scanner as it is
      pNode->Rom = vkssim::BuildConfigRom(settings);
      break;
    case 1: // a few quadlets changed
      pNode->Rom = vkssim::BuildConfigRom(settings);
      for (int i = 1 + Choice() % 4; i > 0; --i)
        pNode->Rom[Choice() % pNode->Rom.size()] = Value<uint32_t>();
      break;
    case 2: // any quadlets
      pNode->Rom.resize(Value<uint16_t>() % 300);
      for (uint32_t &nQuadlet : pNode->Rom)
        nQuadlet = Value<uint32_t>();
      break;
    default: // another unit, version or vendor text
      settings.UnitVersion = 0x000100 + Choice() % 4;
      if (Choice() % 2)
        settings.UnitSpecification = Value<uint32_t>() & 0x00FFFFFFu;
      settings.VendorName = m_pAnswers->ConsumeBytesAsString(Choice() % 24);
      settings.NameLeafLength = static_cast<int>(Choice()) - 1;
      pNode->Rom = vkssim::BuildConfigRom(settings);
    }
    pNode->nRomBytes = Hostile(1) ? Value<uint32_t>() : static_cast<uint32_t>(pNode->Rom.size() * 4);
    fw_cdev_event_bus_reset &reset = pNode->Reset;
    reset.type = FW_CDEV_EVENT_BUS_RESET;
    reset.local_node_id = 0xFFC0;
    reset.node_id = 0xFFC0 + static_cast<uint32_t>(nIndex); // node 0 is the host
    reset.generation = Choice();
    if (Hostile(1))
      reset.node_id = reset.local_node_id; // the host itself
  }

  int GetInfo(SDescriptor &descriptor, fw_cdev_get_info *pInfo) {
    if (const int nError = Refusal())
      return Failed(nError);
    const SNode &node = m_Nodes[descriptor.nNode];
    std::vector<uint32_t> rom = node.Rom;
    if (Rare() && rom.size() > 4)
      rom[4] ^= 1u + Choice(); // another device on that node number now
    if (pInfo->rom != 0 && !rom.empty())
      std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(pInfo->rom)), rom.data(),
                  std::min<size_t>(pInfo->rom_length, rom.size() * 4));
    pInfo->rom_length = node.nRomBytes;
    if (pInfo->bus_reset != 0) {
      fw_cdev_event_bus_reset reset = node.Reset;
      reset.closure = pInfo->bus_reset_closure;
      std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(pInfo->bus_reset)), &reset, sizeof(reset));
    }
    pInfo->card = 0;
    return 0;
  }

  int SendRequest(SDescriptor &descriptor, const fw_cdev_send_request *pRequest) {
    if (pRequest->length > 4096 || (pRequest->length > 0 && pRequest->data == 0))
      return Failed(EINVAL);
    if (const int nError = Refusal())
      return Failed(nError);
    const auto *pData = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(pRequest->data));
    m_LastRequest = SRequestSeen();
    m_LastRequest.bSent = true;
    m_LastRequest.nTcode = pRequest->tcode;
    m_LastRequest.nOffset = pRequest->offset;
    m_LastRequest.nClosure = pRequest->closure;
    m_LastRequest.Data.assign(pData, pData + pRequest->length);

    // A read answers with a quadlet in bus order, a write with none.
    fw_cdev_event_response response{};
    response.closure = pRequest->closure;
    response.type = FW_CDEV_EVENT_RESPONSE;
    response.rcode = Hostile(1) ? Choice() % 20 : RCODE_COMPLETE;
    response.length = pRequest->tcode == TCODE_READ_QUADLET_REQUEST ? 4 : 0;
    if (Hostile(1))
      response.length = Choice() % 12;
    // The kernel queues the structure and the data after it, with the data
    // at its offset inside the structure.
    std::vector<uint8_t> answer(sizeof(response) + response.length, 0xEE);
    std::memcpy(answer.data(), &response, offsetof(fw_cdev_event_response, data));
    const uint32_t nValue = Value<uint32_t>();
    for (uint32_t i = 0; i < response.length; ++i)
      answer[offsetof(fw_cdev_event_response, data) + i] = static_cast<uint8_t>(nValue >> (24 - 8 * (i % 4)));
    Answer(descriptor, std::move(answer));
    return 0;
  }

  int AllocateIso(SDescriptor &descriptor, fw_cdev_allocate_iso_resource *pRequest) {
    if (const int nError = Refusal())
      return Failed(nError);
    pRequest->handle = Hostile(1) ? Choice() % 4 : descriptor.nNextHandle++;
    descriptor.Resources.insert(pRequest->handle);
    fw_cdev_event_iso_resource event{};
    event.closure = pRequest->closure;
    event.type = FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED;
    event.handle = pRequest->handle;
    event.channel = -EINVAL;
    for (int i = 0; i < 64; ++i)
      if ((pRequest->channels >> i) & 1) {
        event.channel = i;
        break;
      }
    event.bandwidth = static_cast<int32_t>(pRequest->bandwidth);
    switch (Hostile(3)) {
    case 1: event.channel = Value<int32_t>(); break;
    case 2: event.bandwidth = Value<int32_t>(); break;
    case 3: event.channel = event.bandwidth = -EBUSY; break;
    }
    Answer(descriptor, Bytes(event));
    return 0;
  }

  int DeallocateIso(SDescriptor &descriptor, const fw_cdev_deallocate *pRequest) {
    if (descriptor.Resources.count(pRequest->handle) == 0)
      return Failed(EINVAL);
    if (const int nError = Refusal())
      return Failed(nError);
    descriptor.Resources.erase(pRequest->handle);
    fw_cdev_event_iso_resource event{};
    event.type = FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED;
    event.handle = pRequest->handle;
    event.channel = -EINVAL;
    Answer(descriptor, Bytes(event));
    return 0;
  }

  int CreateContext(SDescriptor &descriptor, fw_cdev_create_iso_context *pCreate) {
    if (descriptor.bContext)
      return Failed(EBUSY); // one context per descriptor
    if (pCreate->type != FW_CDEV_ISO_CONTEXT_RECEIVE || pCreate->header_size != HEADER_BYTES || pCreate->channel > 63)
      return Failed(EINVAL);
    if (const int nError = Refusal())
      return Failed(nError);
    descriptor.bContext = true;
    descriptor.nContext = Hostile(1) ? Value<uint32_t>() : 0;
    descriptor.nContextClosure = pCreate->closure;
    descriptor.nChannel = pCreate->channel;
    pCreate->handle = descriptor.nContext;
    return 0;
  }

  const SMapping *MappingOf(int nDescriptor, const uint8_t *pFirst, size_t nBytes, uint8_t **ppBase) const {
    for (const auto &mapping : m_Mappings) {
      auto *pBase = static_cast<uint8_t *>(mapping.first);
      if (mapping.second.nDescriptor == nDescriptor && pFirst >= pBase &&
          nBytes <= mapping.second.nLength - static_cast<size_t>(pFirst - pBase)) {
        *ppBase = pBase;
        return &mapping.second;
      }
    }
    return nullptr;
  }

  int QueueIso(int nDescriptor, SDescriptor &descriptor, fw_cdev_queue_iso *pQueue) {
    if (!descriptor.bContext || pQueue->handle != descriptor.nContext ||
        pQueue->size % sizeof(fw_cdev_iso_packet) != 0 || (pQueue->size > 0 && pQueue->packets == 0))
      return Failed(EINVAL);
    const size_t nCount = pQueue->size / sizeof(fw_cdev_iso_packet);
    std::vector<fw_cdev_iso_packet> packets(nCount);
    if (nCount > 0)
      std::memcpy(packets.data(), reinterpret_cast<const void *>(static_cast<uintptr_t>(pQueue->packets)),
                  pQueue->size);
    size_t nPayload = 0;
    for (const fw_cdev_iso_packet &packet : packets) {
      if ((packet.control >> 24) != HEADER_BYTES)
        return Failed(EINVAL);
      nPayload += packet.control & 0xFFFFu;
    }
    auto *pData = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(pQueue->data));
    uint8_t *pBase = nullptr;
    if (nCount > 0 && MappingOf(nDescriptor, pData, nPayload, &pBase) == nullptr)
      FirewireFault("QUEUE_ISO with payload outside the descriptor's mapped buffer");
    if (const int nError = Refusal())
      return Failed(nError);
    size_t nTaken = nCount;
    bool bBogus = false;
    switch (Hostile(3)) {
    case 1: // a part: the kernel's queue is full
      nTaken = Choice() % (nCount + 1);
      break;
    case 2: nTaken = 0; break;
    case 3: // all taken, but a size written back that no kernel writes
      bBogus = true;
      break;
    }
    size_t nTakenBytes = 0;
    for (size_t i = 0; i < nTaken; ++i) {
      const uint32_t nBytes = packets[i].control & 0xFFFFu;
      // While the kernel has told the truth, the backend knows which slots
      // it still holds.
      if (m_bIsoHonest && nBytes > 0 && descriptor.Held.count(pData + nTakenBytes) != 0)
        FirewireFault("a slot was queued again while the kernel still held it");
      descriptor.Queued.push_back({pData + nTakenBytes, nBytes});
      descriptor.Held.insert(pData + nTakenBytes);
      nTakenBytes += nBytes;
    }
    // As the kernel does: the fields move on past what it took.
    pQueue->size -= static_cast<uint32_t>(nTaken * sizeof(fw_cdev_iso_packet));
    pQueue->packets += nTaken * sizeof(fw_cdev_iso_packet);
    pQueue->data += nTakenBytes;
    if (bBogus) {
      m_bIsoHonest = false;
      pQueue->size = Value<uint32_t>();
    }
    return 0;
  }

  int StartIso(SDescriptor &descriptor, const fw_cdev_start_iso *pStart) {
    if (!descriptor.bContext || pStart->handle != descriptor.nContext)
      return Failed(EINVAL);
    if (const int nError = Refusal())
      return Failed(nError);
    descriptor.bStarted = true;
    return 0;
  }

  int StopIso(SDescriptor &descriptor, const fw_cdev_stop_iso *pStop) {
    if (!descriptor.bContext || pStop->handle != descriptor.nContext)
      return Failed(EINVAL);
    descriptor.bStarted = false;
    descriptor.Queued.clear();
    descriptor.Held.clear();
    return 0;
  }

  template <typename T> static std::vector<uint8_t> Bytes(const T &value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    return std::vector<uint8_t>(p, p + sizeof(value));
  }

  // Queues the answer to a request the kernel took: sometimes after stray,
  // mistyped or cut events, and it may be held back a while (Read).
  void Answer(SDescriptor &descriptor, std::vector<uint8_t> answer) {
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
        junk = Bytes(reset);
        break;
      }
      default: junk = RandomEvent();
      }
      descriptor.Events.push_back(std::move(junk));
    }
    descriptor.Owed.push_back(std::move(answer));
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

  // Notes what the backend read: the first answer to the last request, and
  // whether an interrupt event came that the stream did not make.
  void Delivered(const SDescriptor &descriptor, const uint8_t *pEvent, size_t nSize, bool bStream) {
    if (nSize < sizeof(fw_cdev_event_common))
      return;
    fw_cdev_event_common common;
    std::memcpy(&common, pEvent, sizeof(common));
    if (common.type == FW_CDEV_EVENT_RESPONSE && m_LastRequest.bSent && !m_LastRequest.bAnswered &&
        common.closure == m_LastRequest.nClosure) {
      m_LastRequest.bAnswered = true;
      m_LastRequest.Answer.assign(pEvent, pEvent + nSize);
    }
    if (common.type == FW_CDEV_EVENT_ISO_INTERRUPT && descriptor.bContext && !bStream)
      m_bIsoHonest = false;
  }

  // The next interrupt event of the stream: nothing (0), the packets that
  // completed since the last one (1..0xEF: 1 to 16 packets), or a lie.
  std::vector<uint8_t> IsoEvent(SDescriptor &descriptor) {
    const uint8_t nKind = m_pStream->ConsumeIntegral<uint8_t>();
    if (nKind == 0)
      return {};
    std::vector<uint8_t> headers;
    size_t nPackets = nKind < 0xF0 ? 1 + (nKind - 1) % 16 : m_pStream->ConsumeIntegral<uint8_t>() % 40;
    uint32_t nHeaderLength = 0;
    if (nKind >= 0xF0) {
      m_bIsoHonest = false;
      nHeaderLength = m_pStream->ConsumeIntegral<uint32_t>();
      for (size_t i = 0; i < nPackets; ++i)
        AppendQuadlet(&headers, m_pStream->ConsumeIntegral<uint32_t>());
      for (size_t i = 0; i < 2 * nPackets; ++i)
        AppendQuadlet(&headers, m_pStream->ConsumeIntegral<uint32_t>());
      nPackets = std::min(nPackets, descriptor.Queued.size());
      for (size_t i = 0; i < nPackets; ++i) {
        Fill(descriptor.Queued.front().pData, descriptor.Queued.front().nPayload);
        PopPacket(descriptor);
      }
    } else {
      nPackets = std::min(nPackets, descriptor.Queued.size());
      if (nPackets == 0)
        return {};
      for (size_t i = 0; i < nPackets; ++i)
        CompletePacket(descriptor, &headers);
      nHeaderLength = static_cast<uint32_t>(headers.size());
    }
    fw_cdev_event_iso_interrupt interrupt{};
    interrupt.closure = descriptor.nContextClosure;
    interrupt.type = FW_CDEV_EVENT_ISO_INTERRUPT;
    interrupt.cycle = descriptor.nCycle;
    interrupt.header_length = nHeaderLength;
    // The headers follow the fields, at the header member's offset.
    const size_t nFields = offsetof(fw_cdev_event_iso_interrupt, header);
    std::vector<uint8_t> event(nFields + headers.size(), 0);
    std::memcpy(event.data(), &interrupt, nFields);
    std::copy(headers.begin(), headers.end(), event.begin() + static_cast<std::ptrdiff_t>(nFields));
    return event;
  }

  // The oldest queued packet arrives: its payload goes into its slot, its
  // iso header (big-endian, as the kernel hands it out) and time stamp into
  // the event. sy and data_length come from the device.
  void CompletePacket(SDescriptor &descriptor, std::vector<uint8_t> *pHeaders) {
    const SPacket packet = PopPacket(descriptor);
    const bool bSync = (m_pStream->ConsumeIntegral<uint8_t>() & 1) != 0;
    const uint16_t nRawLength = m_pStream->ConsumeIntegral<uint16_t>();
    const uint32_t nDataLength = nRawLength == 0 ? packet.nPayload : nRawLength - 1u;
    const uint32_t nStored = std::min(nDataLength, packet.nPayload);
    Fill(packet.pData, nStored);
    m_Wire.push_back({bSync, std::vector<uint8_t>(packet.pData, packet.pData + nStored)});
    const uint32_t nHeader =
        nDataLength << 16 | 1u << 14 | descriptor.nChannel << 8 | TCODE_STREAM_DATA << 4 | (bSync ? 1u : 0u);
    AppendQuadlet(pHeaders, htobe32(nHeader));
    AppendQuadlet(pHeaders, htobe32(descriptor.nCycle++ & 0x1FFFu));
  }

  SPacket PopPacket(SDescriptor &descriptor) {
    const SPacket packet = descriptor.Queued.front();
    descriptor.Queued.pop_front();
    descriptor.Held.erase(descriptor.Held.find(packet.pData));
    return packet;
  }

  // Payload bytes that tell packets apart.
  void Fill(uint8_t *pData, uint32_t nBytes) {
    const uint32_t nPacket = m_nPacketNumber++;
    for (uint32_t i = 0; i < nBytes; ++i)
      pData[i] = static_cast<uint8_t>(m_nSalt + nPacket * 31 + i);
  }

  static void AppendQuadlet(std::vector<uint8_t> *pBytes, uint32_t nQuadlet) {
    const auto *p = reinterpret_cast<const uint8_t *>(&nQuadlet);
    pBytes->insert(pBytes->end(), p, p + sizeof(nQuadlet));
  }

  FuzzedDataProvider *m_pAnswers = nullptr;
  FuzzedDataProvider *m_pStream = nullptr;
  std::vector<SNode> m_Nodes;
  std::map<int, SDescriptor> m_Descriptors;
  std::map<void *, SMapping> m_Mappings;
  int m_nNextDescriptor = 1000;
  std::vector<SWirePacket> m_Wire;
  SRequestSeen m_LastRequest;
  bool m_bIsoHonest = true;
  bool m_bIsoQuiet = false;
  uint8_t m_nSalt = 0;
  uint32_t m_nPacketNumber = 0;
};

} // namespace vks_fuzz
