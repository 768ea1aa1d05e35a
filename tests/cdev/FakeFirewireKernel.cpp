/*
 * Plays the firewire kernel for the library: it keeps nodes, open descriptors, their event queues
 * and their mappings, and answers the system calls from them. Frames of a simulated device arrive
 * in DeliverFrame(), are cut into packets and go to the listening descriptors' receive contexts,
 * whose events Read() and Poll() then hand out. One mutex guards all of this, and m_Changed wakes
 * pollers and waiting streams. The helpers without a lock of their own expect the caller to hold
 * it. An IFakeKernelAnswers object can refuse, replace or add to what the calls return.
 */
#include "FakeFirewireKernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "FakeEvents.h"

namespace {

// The node's index is or-ed into the low bits, so node 1 has the id 0xFFC1.
constexpr uint32_t LOCAL_NODE_ID = 0xFFC0u; // local bus, physical id 0
constexpr uint64_t NS_PER_CYCLE = 125000;
constexpr uint64_t CYCLES_PER_SECOND = 8000;
// Bigger isochronous buffers than this are refused.
constexpr size_t MAX_MAPPING = size_t{1} << 30;
// IIDC streams carry no tag.
constexpr uint32_t STREAM_TAG = 0;

} // namespace

CFakeFirewireKernel::CFakeFirewireKernel(vkssim::CBusResources &resources, std::string nodePrefix)
    : m_Resources(resources), m_NodePrefix(std::move(nodePrefix)) {
  // Node 0 is the local node and has no device; the nodes added later therefore start at index 1,
  // which is both the path's number and the physical id.
  m_Nodes.push_back(std::make_unique<SFakeNode>(m_NodePrefix + "0", nullptr, LOCAL_NODE_ID));
}

// The streams must stop before anything they deliver into is released. Their pointers are gathered
// under the lock, but Stop() is called without it.
CFakeFirewireKernel::~CFakeFirewireKernel() {
  std::vector<CFakeNodeStream *> streams;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // From here on a delivery that gets the lock returns without touching a descriptor.
    m_bClosing = true;
    for (auto &pNode : m_Nodes)
      if (pNode->pStream)
        streams.push_back(pNode->pStream.get());
  }
  // Outside the lock: a stream may be waiting for it to deliver a frame.
  for (CFakeNodeStream *pStream : streams)
    pStream->Stop();
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto &descriptor : m_Descriptors)
    Release(descriptor.first, *descriptor.second);
  m_Descriptors.clear();
  m_Resources.ReleaseOnce();
  // Mappings that were never unmapped outlive their descriptors, so they are given back here.
  for (auto &mapping : m_Mappings)
    ::munmap(const_cast<void *>(mapping.first), mapping.second.nLength);
  m_Mappings.clear();
}

std::string CFakeFirewireKernel::AddNode(vkssim::CSimDevice &device) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const size_t nIndex = m_Nodes.size();
  auto pNode = std::make_unique<SFakeNode>(m_NodePrefix + std::to_string(nIndex), &device,
                                           LOCAL_NODE_ID | static_cast<uint32_t>(nIndex));
  // The callbacks hold the node's index, which stays valid because nodes are marked as gone and
  // not erased. Both take m_Mutex, so they must not be run on this thread while AddNode() holds
  // it.
  pNode->pStream = std::make_unique<CFakeNodeStream>(
      device,
      [this, nIndex](const uint8_t *pFrame, size_t nBytes, const vkssim::SStreamState &state) {
        DeliverFrame(nIndex, pFrame, nBytes, state);
      },
      [this, nIndex] { NodeLeft(nIndex); });
  m_Nodes.push_back(std::move(pNode));
  return m_Nodes.back()->Path;
}

// A node that has only a ROM and no device: it has no stream, takes no faults and cannot be
// removed.
std::string CFakeFirewireKernel::AddNode(std::vector<uint32_t> rom) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const size_t nIndex = m_Nodes.size();
  m_Nodes.push_back(std::make_unique<SFakeNode>(m_NodePrefix + std::to_string(nIndex), nullptr,
                                                LOCAL_NODE_ID | static_cast<uint32_t>(nIndex)));
  m_Nodes.back()->Rom = std::move(rom);
  return m_Nodes.back()->Path;
}

void CFakeFirewireKernel::SetAnswers(IFakeKernelAnswers *pAnswers) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Null brings back the built-in answers, so m_pAnswers can be used without a check. The object
  // passed in is not owned and must outlive its use here.
  m_pAnswers = pAnswers != nullptr ? pAnswers : &m_OwnAnswers;
}

SFakeNode *CFakeFirewireKernel::FindNode(const std::string &path) {
  for (auto &pNode : m_Nodes)
    if (pNode->Path == path)
      return pNode.get();
  return nullptr;
}

SFakeDescriptor *CFakeFirewireKernel::Find(int nDescriptor) {
  auto found = m_Descriptors.find(nDescriptor);
  return found != m_Descriptors.end() ? found->second.get() : nullptr;
}

// For calls that name a descriptor directly: an unknown number is also reported as misuse, which
// Find() does not do.
SFakeDescriptor *CFakeFirewireKernel::FindOpen(int nDescriptor) {
  SFakeDescriptor *pDescriptor = Find(nDescriptor);
  if (pDescriptor == nullptr)
    m_pAnswers->Misused(EFakeKernelMisuse::UnknownDescriptor);
  return pDescriptor;
}

// Events that the answers object wants ahead of this one are queued first, so the reader meets
// them before its answer.
void CFakeFirewireKernel::Answer(SFakeDescriptor &descriptor, std::vector<uint8_t> event) {
  std::vector<std::vector<uint8_t>> before;
  m_pAnswers->BeforeAnswer(event, &before);
  for (auto &other : before)
    descriptor.Events.Push(std::move(other));
  descriptor.Events.Push(std::move(event));
}

// Makes stream data on demand, for a read that found nothing. The packets run through the same
// receive context as real frames, so slots and interrupts behave alike; the invented event comes
// last. The caller must have checked that a context exists.
void CFakeFirewireKernel::Stream(SFakeDescriptor &descriptor) {
  CFakeIsoReceiveContext &context = *descriptor.pContext;
  std::vector<SFakeIsoPacket> packets;
  std::vector<uint8_t> invented;
  m_pAnswers->Stream(context, &packets, &invented);
  std::vector<std::vector<uint8_t>> events;
  for (const SFakeIsoPacket &packet : packets) {
    uint32_t nStored = 0;
    if (context.Receive(packet, descriptor.Buffer, &events, &nStored) == CFakeIsoReceiveContext::EReceived::Stored)
      m_pAnswers->Stored(packet, nStored);
  }
  for (auto &event : events)
    descriptor.Events.Push(std::move(event));
  if (!invented.empty())
    descriptor.Events.Push(std::move(invented));
}

// Not a plain query: the first call after a device has left also resets the bus, which raises the
// generation and queues events. The mark is never taken back.
bool CFakeFirewireKernel::Gone(SFakeNode &node) {
  if (!node.bGone && node.pDevice != nullptr && !node.pDevice->IsPresent()) {
    // The device left the simulated bus; the fake bus resets for it.
    node.bGone = true;
    ResetBus();
  }
  return node.bGone;
}

fw_cdev_event_bus_reset CFakeFirewireKernel::BusResetRecord(const SFakeNode &node, uint64_t nClosure) const {
  fw_cdev_event_bus_reset reset{};
  reset.closure = nClosure;
  reset.type = FW_CDEV_EVENT_BUS_RESET;
  reset.node_id = node.nNodeId;
  reset.local_node_id = LOCAL_NODE_ID;
  reset.bm_node_id = LOCAL_NODE_ID;
  reset.irm_node_id = LOCAL_NODE_ID;
  reset.root_node_id = LOCAL_NODE_ID;
  reset.generation = m_nGeneration;
  return reset;
}

// The order counts: departed nodes are marked first, so that one reset covers all of them and
// their descriptors are passed over, and the generation is raised before the records that carry it
// are built. Allocations held by descriptors are kept.
void CFakeFirewireKernel::ResetBus() {
  for (auto &pNode : m_Nodes)
    if (pNode->pDevice != nullptr && !pNode->pDevice->IsPresent())
      pNode->bGone = true;
  ++m_nGeneration;
  m_Resources.ReleaseOnce();
  for (auto &entry : m_Descriptors) {
    SFakeDescriptor &descriptor = *entry.second;
    const SFakeNode &node = *m_Nodes[descriptor.nNode];
    if (descriptor.bBusResetEvents && !node.bGone)
      descriptor.Events.Push(BusResetEvent(BusResetRecord(node, descriptor.nBusResetClosure)));
  }
  // Wakes Poll() for the new events, and streams waiting for slots, whose node may be gone now.
  m_Changed.notify_all();
}

// Gives back what the descriptor holds but leaves its entry in m_Descriptors; the destructor calls
// this while looping over that map, and Close() erases the entry itself.
void CFakeFirewireKernel::Release(int nDescriptor, SFakeDescriptor &descriptor) {
  for (const auto &resource : descriptor.Resources)
    m_Resources.Release(resource.second.Grant);
  descriptor.Resources.clear();
  descriptor.pContext.reset();
  // The mapping stays until it is unmapped, as a process's mapping does.
  for (auto &mapping : m_Mappings)
    if (mapping.second.nDescriptor == nDescriptor)
      mapping.second.nDescriptor = -1;
  descriptor.Buffer = SFakeIsoBuffer();
}

uint32_t CFakeFirewireKernel::NextCycle() {
  // One packet a cycle at most; the cycle follows the clock.
  const uint64_t nNow = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_Start).count() / NS_PER_CYCLE);
  // Taking at least the last cycle plus one keeps the numbers rising within a burst: three packets
  // made at clock cycle 100 get 100, 101 and 102, and the counter runs ahead of the clock until
  // that catches up.
  m_nCycle = std::max(nNow, m_nCycle + 1);
  // The low 13 bits hold the cycle within the second and the 3 bits above them the second modulo
  // 8. Cycle 8005 is second 1, cycle 5, hence 1 << 13 | 5 = 8197.
  return static_cast<uint32_t>((m_nCycle / CYCLES_PER_SECOND) % 8) << 13 |
         static_cast<uint32_t>(m_nCycle % CYCLES_PER_SECOND);
}

// Reports an error as a system call does: errno set and -1 returned.
int CFakeFirewireKernel::Failed(int nError) {
  errno = nError;
  return -1;
}

// ---- faults and statistics ----

bool CFakeFirewireKernel::AddFault(const std::string &path, uint32_t SFakeNode::*pCounter, uint32_t nCount) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeNode *pNode = FindNode(path);
  if (pNode == nullptr || pNode->pDevice == nullptr)
    return false;
  // Counts add up: asking for 2 and then for 3 leaves 5 pending.
  pNode->*pCounter += nCount;
  return true;
}

bool CFakeFirewireKernel::DropNextPackets(const std::string &path, uint32_t nCount) {
  return AddFault(path, &SFakeNode::nDropPackets, nCount);
}

bool CFakeFirewireKernel::LoseNextResponses(const std::string &path, uint32_t nCount) {
  return AddFault(path, &SFakeNode::nLoseResponses, nCount);
}

bool CFakeFirewireKernel::AnswerBusy(const std::string &path, uint32_t nCount) {
  return AddFault(path, &SFakeNode::nBusyAnswers, nCount);
}

void CFakeFirewireKernel::BusReset() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ResetBus();
}

// Simulates pulling the plug while the device itself stays on the simulated bus. False for an
// unknown path, a node without a device or one that has already left.
bool CFakeFirewireKernel::RemoveNode(const std::string &path) {
  CFakeNodeStream *pStream = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    SFakeNode *pNode = FindNode(path);
    if (pNode == nullptr || pNode->pDevice == nullptr || Gone(*pNode))
      return false;
    // Set by hand, since the device still counts as present and Gone() would not notice.
    pNode->bGone = true;
    ResetBus();
    pStream = pNode->pStream.get();
  }
  // Outside the lock: the stream may be waiting for it.
  pStream->Stop();
  return true;
}

void CFakeFirewireKernel::NodeLeft(size_t nNode) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Called for its effect, the bus reset; after RemoveNode() the node is already marked and
  // nothing happens.
  Gone(*m_Nodes[nNode]);
}

void CFakeFirewireKernel::SetIsoQueueLimit(size_t nPackets) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_nIsoQueueLimit = nPackets;
}

uint32_t CFakeFirewireKernel::Generation() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_nGeneration;
}

// Mixes running totals from m_Counters with a count of what exists at this moment. Delayed events
// that are due by now count as ready.
SFakeKernelStatistics CFakeFirewireKernel::Statistics() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeKernelStatistics statistics = m_Counters;
  statistics.nOpenDescriptors = m_Descriptors.size();
  const CFakeEventQueue::Clock::time_point now = CFakeEventQueue::Clock::now();
  for (const auto &entry : m_Descriptors) {
    SFakeDescriptor &descriptor = *entry.second;
    statistics.nReadyEvents += descriptor.Events.ReadyCount(now);
    statistics.nIsoContexts += descriptor.pContext ? 1 : 0;
    statistics.nRunningIsoContexts += descriptor.pContext && descriptor.pContext->Running() ? 1 : 0;
    statistics.nUnreportedPackets += descriptor.pContext ? descriptor.pContext->UnreportedPackets() : 0;
    statistics.nIsoResources += descriptor.Resources.size();
  }
  statistics.nMappings = m_Mappings.size();
  return statistics;
}

// ---- the isochronous stream ----

void CFakeFirewireKernel::DeliverFrame(size_t nNode, const uint8_t *pFrame, size_t nBytes,
                                       const vkssim::SStreamState &state) {
  // A unique_lock, because the wait for slots below has to let go of the mutex.
  std::unique_lock<std::mutex> lock(m_Mutex);
  SFakeNode &node = *m_Nodes[nNode];
  if (m_bClosing || Gone(node))
    return;
  // Counted before the checks below, so frames with an unusable packet size or without a listener
  // are included.
  ++m_Counters.nFramesFromStreams;
  // IIDC sends the frame in whole packets of the mode's packet size, the
  // first with sy 1, on the channel of the channel register.
  const uint32_t nPacket = state.nBytesPerPacket;
  // The channel is in the top four bits: 0x50000000 gives channel 5.
  const uint32_t nChannel = state.nChannel >> 28;
  // A size of zero would divide by zero below and keep the packet loop from advancing.
  if (nPacket == 0 || nPacket > 0xFFFFu)
    return;
  std::vector<SFakeDescriptor *> listeners;
  // Run again on each check of the wait, because contexts can start, stop or close while the lock
  // is released.
  const auto findListeners = [&] {
    listeners.clear();
    for (auto &entry : m_Descriptors) {
      SFakeDescriptor &descriptor = *entry.second;
      if (descriptor.pContext && descriptor.pContext->Running() && descriptor.pContext->Channel() == nChannel &&
          !Gone(*m_Nodes[descriptor.nNode]))
        listeners.push_back(&descriptor);
    }
    return listeners;
  };
  // A scanner that waits for buffers stands in for a host fast enough for
  // any rate: its frame waits (a while) for slots instead of being lost.
  const size_t nPackets = (nBytes + nPacket - 1) / nPacket;
  if (node.pDevice != nullptr && node.pDevice->Stream().WaitsForBuffers()) {
    // Holds the frame until each listener has a slot for each of its packets; 10000 bytes in
    // packets of 4096 need 3. With no listener it goes on at once, and after one second it goes on
    // regardless, so packets may then find no slot.
    m_Changed.wait_for(lock, std::chrono::seconds(1), [&] {
      if (m_bClosing || Gone(node))
        return true;
      for (SFakeDescriptor *pDescriptor : findListeners())
        if (pDescriptor->pContext->QueuedSlots() < nPackets)
          return false;
      return true;
    });
    if (m_bClosing || Gone(node))
      return;
  }
  // The pointers from the wait may be stale, as a descriptor can be closed while the lock is
  // released.
  findListeners();
  std::vector<std::vector<uint8_t>> events;
  for (size_t nAt = 0; nAt < nBytes; nAt += nPacket) {
    // The payload of the last packet can be shorter than the packet size, which is passed along as
    // well: 10000 bytes give 4096, 4096 and 1808. The packet only points into pFrame, so it must
    // be used up before this call returns.
    const SFakeIsoPacket packet{
        nChannel,    STREAM_TAG,   nAt == 0 ? 1u : 0u,
        NextCycle(), pFrame + nAt, static_cast<uint32_t>(std::min<size_t>(nPacket, nBytes - nAt)),
        nPacket};
    // A dropped packet has already taken its cycle number, so listeners see a gap in the cycles.
    // It counts once, however many listeners there are.
    if (node.nDropPackets > 0) {
      --node.nDropPackets;
      ++m_Counters.nPacketsDropped;
      continue;
    }
    for (SFakeDescriptor *pDescriptor : listeners) {
      const auto received = pDescriptor->pContext->Receive(packet, pDescriptor->Buffer, &events);
      if (received == CFakeIsoReceiveContext::EReceived::Stored)
        ++m_Counters.nPacketsDelivered;
      else if (received == CFakeIsoReceiveContext::EReceived::NoSlot)
        ++m_Counters.nPacketsWithoutSlot;
      for (auto &event : events)
        pDescriptor->Events.Push(std::move(event));
      // The vector is shared by all listeners; without this the next one would be sent the
      // moved-from events.
      events.clear();
    }
  }
  m_Changed.notify_all();
}

// ---- the system calls ----

std::vector<std::string> CFakeFirewireKernel::ListNodes() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  std::vector<std::string> paths;
  for (auto &pNode : m_Nodes)
    if (!Gone(*pNode))
      paths.push_back(pNode->Path);
  return paths;
}

// A node that has left is treated like an unknown path. Descriptor numbers are counted upwards and
// not reused, so a closed one is recognised as unknown later.
int CFakeFirewireKernel::Open(const std::string &path) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (size_t nNode = 0; nNode < m_Nodes.size(); ++nNode) {
    if (m_Nodes[nNode]->Path != path || Gone(*m_Nodes[nNode]))
      continue;
    if (const int nError = m_pAnswers->Refusal())
      return Failed(nError);
    const int nDescriptor = m_nNextDescriptor++;
    m_Descriptors.emplace(nDescriptor, std::make_unique<SFakeDescriptor>(nNode));
    return nDescriptor;
  }
  return Failed(ENOENT);
}

int CFakeFirewireKernel::Close(int nDescriptor) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeDescriptor *pDescriptor = FindOpen(nDescriptor);
  if (pDescriptor == nullptr)
    return Failed(EBADF);
  Release(nDescriptor, *pDescriptor);
  m_Descriptors.erase(nDescriptor);
  return 0;
}

// The answers object is asked first and can turn the read into an error or supply other bytes, in
// which case the queued event stays for the next read. Otherwise the oldest event is taken, and a
// running context with nothing ready is first given the chance to stream.
ssize_t CFakeFirewireKernel::Read(int nDescriptor, void *pBuffer, size_t nSize) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeDescriptor *pDescriptor = FindOpen(nDescriptor);
  if (pDescriptor == nullptr)
    return Failed(EBADF);
  if (pBuffer == nullptr && nSize > 0)
    return Failed(EFAULT);
  const Clock::time_point now = Clock::now();
  const bool bReady = pDescriptor->Events.Ready(now);
  std::vector<uint8_t> instead;
  if (const int nError = m_pAnswers->Read(bReady, &instead))
    return Failed(nError);
  if (!instead.empty()) {
    const size_t nCopied = std::min(nSize, instead.size());
    std::memcpy(pBuffer, instead.data(), nCopied);
    m_pAnswers->Delivered(instead.data(), nCopied);
    return static_cast<ssize_t>(nCopied);
  }
  if (!bReady && pDescriptor->pContext && pDescriptor->pContext->Running())
    Stream(*pDescriptor);
  // Events made by Stream() go straight to the readable ones, so this call already finds them.
  const ssize_t nRead = pDescriptor->Events.Pop(pBuffer, nSize, now);
  if (nRead >= 0) {
    m_pAnswers->Delivered(static_cast<const uint8_t *>(pBuffer), static_cast<size_t>(nRead));
    return nRead;
  }
  // Events queued before the node left can still be read.
  return Failed(Gone(*m_Nodes[pDescriptor->nNode]) ? ENODEV : EAGAIN);
}

int CFakeFirewireKernel::Poll(pollfd *pDescriptors, nfds_t nCount, int nTimeoutMs) {
  if (pDescriptors == nullptr && nCount > 0)
    return Failed(EFAULT);
  // Numbers below FIRST_DESCRIPTOR are turned down before any waiting. Negative ones pass, because
  // poll(2) skips such entries.
  for (nfds_t i = 0; i < nCount; ++i)
    if (pDescriptors[i].fd >= 0 && pDescriptors[i].fd < FIRST_DESCRIPTOR)
      return Failed(EINVAL);
  std::unique_lock<std::mutex> lock(m_Mutex);
  // A negative time-out means waiting without end; here it is bounded by MAX_POLL_WAIT_MS.
  const int nWaitMs = m_pAnswers->PollWaitMs(nTimeoutMs < 0 ? MAX_POLL_WAIT_MS : nTimeoutMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nWaitMs);
  // Each round looks at all entries afresh, so a wake-up without news does no harm, and a time-out
  // of 0 still gets one look.
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = deadline;
    int nReady = 0;
    for (nfds_t i = 0; i < nCount; ++i) {
      pollfd &entry = pDescriptors[i];
      entry.revents = 0;
      if (entry.fd < 0)
        continue;
      SFakeDescriptor *pDescriptor = FindOpen(entry.fd);
      if (pDescriptor == nullptr) {
        entry.revents = POLLNVAL;
      } else {
        short nMask = Gone(*m_Nodes[pDescriptor->nNode]) ? (POLLHUP | POLLERR) : 0;
        if (pDescriptor->Events.Ready(now))
          nMask |= POLLIN | POLLRDNORM;
        // Hang-up and error are reported whether asked for or not, as poll(2) does.
        entry.revents = static_cast<short>(nMask & (entry.events | POLLHUP | POLLERR));
        // A delayed event announces itself to nobody, so the wait must end when the earliest one
        // becomes due.
        Clock::time_point due;
        if (pDescriptor->Events.NextDue(&due))
          wake = std::min(wake, due);
        if (const int nError = m_pAnswers->Poll(&entry.revents))
          return Failed(nError);
      }
      nReady += entry.revents != 0 ? 1 : 0;
    }
    if (nReady > 0 || now >= deadline)
      return nReady;
    m_Changed.wait_until(lock, wake);
  }
}

// The answers object may refuse only a request that passed the other checks.
void *CFakeFirewireKernel::Map(int nDescriptor, size_t nLength) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeDescriptor *pDescriptor = FindOpen(nDescriptor);
  int nError = 0;
  if (pDescriptor == nullptr)
    nError = EBADF;
  else if (Gone(*m_Nodes[pDescriptor->nNode]))
    nError = ENODEV;
  else if (nLength == 0 || nLength > MAX_MAPPING)
    nError = EINVAL;
  else if (pDescriptor->bMapped)
    nError = EBUSY;
  else
    nError = m_pAnswers->Refusal();
  if (nError != 0) {
    errno = nError;
    return MAP_FAILED;
  }
  const size_t nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with pages of 4096 bytes a request for 5000 maps 8192.
  const size_t nMapped = (nLength + nPage - 1) / nPage * nPage;
  void *pAddress = ::mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pAddress == MAP_FAILED)
    return MAP_FAILED;
  m_pAnswers->Mapped(static_cast<uint8_t *>(pAddress), nLength);
  // Not cleared by Unmap(), so a second mapping of the same descriptor gets EBUSY.
  pDescriptor->bMapped = true;
  pDescriptor->Buffer = SFakeIsoBuffer{static_cast<uint8_t *>(pAddress), nMapped};
  m_Mappings.emplace(pAddress, SMapping{nMapped, nDescriptor});
  return pAddress;
}

int CFakeFirewireKernel::Unmap(void *pAddress, size_t nLength) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto found = m_Mappings.find(pAddress);
  // The address must be the start of a mapping. A length shorter than the mapping is accepted, but
  // the whole of it goes.
  if (found == m_Mappings.end() || nLength == 0 || nLength > found->second.nLength) {
    m_pAnswers->Misused(EFakeKernelMisuse::UnknownMapping);
    return Failed(EINVAL);
  }
  // Packets that come later find no buffer.
  SFakeDescriptor *pDescriptor = found->second.nDescriptor >= 0 ? Find(found->second.nDescriptor) : nullptr;
  // Null when the descriptor was closed before its mapping, since Release() has then set the
  // number to -1.
  if (pDescriptor != nullptr)
    pDescriptor->Buffer = SFakeIsoBuffer();
  ::munmap(pAddress, found->second.nLength);
  m_Mappings.erase(found);
  return 0;
}
