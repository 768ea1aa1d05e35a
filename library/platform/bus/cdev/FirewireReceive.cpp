#include "platform/bus/cdev/FirewireReceive.h"

#include <endian.h>
#include <linux/firewire-cdev.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/DriverCodes.h"
#include "platform/bus/cdev/FirewireBus.h"
#include "platform/bus/cdev/FirewireNode.h"
#include "platform/bus/cdev/FirewireRequests.h"
#include "platform/bus/cdev/FirewireSystem.h"

namespace vks {

namespace {

// An attached buffer without a frame for this long is answered with 121, as
// the driver does.
constexpr uint32_t RECEIVE_TIMEOUT_MS = 500;
// Per packet the kernel hands out its iso header and its time stamp.
constexpr uint32_t HEADER_BYTES = 8;
// Every so many packets raise an event; packets completed in between are
// fetched with a flush when no event has come for a millisecond.
constexpr uint32_t INTERRUPT_EVERY = 8;
constexpr uint32_t MIN_SLOTS = 256;
constexpr uint32_t MAX_SLOTS = 8192;
// The mapped buffer holds at most this many bytes.
constexpr uint64_t MAX_MAP_BYTES = 16u << 20;
constexpr int IDLE_FLUSH_MS = 1;
// A camera sends the packets of a frame in consecutive cycles (125 us); a
// frame after which nothing came for this long has ended, even when it
// fills less than its buffer (a buffer sized for a bigger image).
constexpr auto FRAME_GAP = std::chrono::milliseconds(4);
constexpr size_t EVENT_BYTES = sizeof(fw_cdev_event_iso_interrupt) + MAX_SLOTS * HEADER_BYTES;
// Slots queued again in one call at most.
constexpr uint32_t QUEUE_BATCH = 256;

} // namespace

bool CFirewireReceive::Open(const std::string &path) {
  Close();
  // The node is checked to be the device of the path; the transfer gets a
  // descriptor of its own for its receive context.
  if (OpenFirewireInterface(path) == nullptr)
    return false;
  m_Descriptor.Reset(FirewireSystem().Open(path.substr(0, path.find('#'))));
  if (!m_Descriptor.IsValid())
    return false;
  fw_cdev_get_info info{};
  info.version = 4;
  if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_GET_INFO, &info) < 0) {
    Close();
    return false;
  }
  m_Path = path;
  return true;
}

void CFirewireReceive::Close() {
  StopListening();
  if (m_pMap != nullptr)
    FirewireSystem().Unmap(m_pMap, m_MapLength);
  m_pMap = nullptr;
  m_Descriptor.Reset();
  m_Ready.clear();
  m_Pending.clear();
}

int CFirewireReceive::Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) {
  if (!m_Descriptor.IsValid())
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  const uint8_t *pRecord = static_cast<const uint8_t *>(pIn);
  switch (nCode) {
  case driver::IOCTL_ATTACH_BUFFER:
    if (m_Pending.empty())
      m_WaitingSince = Clock::now();
    m_Pending.push_back({0, nOutCapacity});
    return SYSTEM_ERROR_IO_PENDING;
  case driver::IOCTL_START_LISTENING:
    m_Ready.push_back(
        {static_cast<uint32_t>(pRecord != nullptr && nInSize >= 4 ? StartListening(ReadLittleEndian32(pRecord))
                                                                  : SYSTEM_ERROR_INVALID_PARAMETER),
         0});
    return SYSTEM_ERROR_IO_PENDING;
  case driver::IOCTL_STOP_LISTENING:
    StopListening();
    // The buffers still attached complete first, aborted.
    for (size_t i = 0; i < m_Pending.size(); ++i)
      m_Ready.push_back({SYSTEM_ERROR_OPERATION_ABORTED, m_Pending[i].nCapacity});
    m_Pending.clear();
    m_Ready.push_back({0, 0});
    return SYSTEM_ERROR_IO_PENDING;
  default: m_Ready.push_back({SYSTEM_ERROR_INVALID_PARAMETER, 0}); return SYSTEM_ERROR_IO_PENDING;
  }
}

int CFirewireReceive::StartListening(uint32_t nResourceHandle) {
  SFirewireReceiveResource resource;
  if (m_bListening)
    return SYSTEM_ERROR_BUSY;
  if (!m_Requests.FindReceiveResource(nResourceHandle, &resource) || resource.Path != m_Path)
    return SYSTEM_ERROR_INVALID_PARAMETER;
  IFirewireSystem &system = FirewireSystem();
  fw_cdev_create_iso_context create{};
  create.type = FW_CDEV_ISO_CONTEXT_RECEIVE;
  create.header_size = HEADER_BYTES;
  create.channel = resource.nChannel;
  create.closure = 0;
  if (system.Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create) < 0)
    return errno == ENODEV ? SYSTEM_ERROR_DEVICE_NOT_CONNECTED : SYSTEM_ERROR_BUSY;
  m_Context = create.handle;

  // As many frames' worth of packet slots as the device layer has buffers,
  // so the kernel can hold what the driver's queued buffers would; a whole
  // number of interrupt groups.
  const uint64_t nPacketsPerFrame =
      (static_cast<uint64_t>(resource.nBufferSize) + resource.nBytesPerPacket - 1) / resource.nBytesPerPacket;
  const uint64_t nFrames = resource.nBufferCount < 4 ? 4 : resource.nBufferCount;
  const uint64_t nMostSlots =
      MAX_MAP_BYTES / resource.nBytesPerPacket < MAX_SLOTS ? MAX_MAP_BYTES / resource.nBytesPerPacket : MAX_SLOTS;
  uint64_t nSlots = nPacketsPerFrame * nFrames;
  nSlots = nSlots < MIN_SLOTS ? MIN_SLOTS : nSlots > nMostSlots ? nMostSlots : nSlots;
  m_Slots = static_cast<uint32_t>((nSlots + INTERRUPT_EVERY - 1) / INTERRUPT_EVERY * INTERRUPT_EVERY);
  // Slots start at quadlet boundaries, as DMA wants them; a packet size that
  // is no multiple of 4 leaves a few bytes of each slot unused.
  m_SlotBytes = (resource.nBytesPerPacket + 3) & ~3u;
  const size_t nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t nLength = (static_cast<size_t>(m_Slots) * m_SlotBytes + nPage - 1) / nPage * nPage;
  if (m_pMap != nullptr && m_MapLength != nLength) {
    system.Unmap(m_pMap, m_MapLength);
    m_pMap = nullptr;
  }
  if (m_pMap == nullptr) {
    void *pMap = system.Map(m_Descriptor.Get(), nLength);
    if (pMap == MAP_FAILED)
      return SYSTEM_ERROR_BUSY;
    m_pMap = static_cast<uint8_t *>(pMap);
    m_MapLength = nLength;
  }
  m_Headers.assign(m_Slots, 0);
  m_NextSlot = m_Completed = m_Unqueued = m_RequeueFrom = 0;
  ResetFrame();
  // A kernel that holds fewer packets than offered gets a smaller ring.
  const uint32_t nQueued = QueueSlots(0, m_Slots);
  if (nQueued < INTERRUPT_EVERY)
    return SYSTEM_ERROR_BUSY;
  m_Slots = nQueued;
  m_Headers.resize(m_Slots);
  fw_cdev_start_iso start{};
  start.cycle = -1;
  start.tags = FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS;
  start.handle = m_Context;
  if (system.Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_START_ISO, &start) < 0)
    return errno == ENODEV ? SYSTEM_ERROR_DEVICE_NOT_CONNECTED : SYSTEM_ERROR_BUSY;
  m_bListening = true;
  m_WaitingSince = Clock::now();
  return 0;
}

void CFirewireReceive::StopListening() {
  if (!m_bListening)
    return;
  fw_cdev_stop_iso stop{};
  stop.handle = m_Context;
  FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_STOP_ISO, &stop);
  m_bListening = false;
  ResetFrame();
}

uint32_t CFirewireReceive::QueueSlots(uint32_t nFirst, uint32_t nCount) {
  fw_cdev_iso_packet packets[QUEUE_BATCH];
  uint32_t nQueued = 0;
  while (nQueued < nCount) {
    // One call covers consecutive slots up to the end of the ring.
    uint32_t nBatch = nCount - nQueued < QUEUE_BATCH ? nCount - nQueued : QUEUE_BATCH;
    if (nFirst + nBatch > m_Slots)
      nBatch = m_Slots - nFirst;
    for (uint32_t i = 0; i < nBatch; ++i) {
      const bool bInterrupt = (nFirst + i) % INTERRUPT_EVERY == INTERRUPT_EVERY - 1;
      packets[i].control = FW_CDEV_ISO_PAYLOAD_LENGTH(m_SlotBytes) | FW_CDEV_ISO_HEADER_LENGTH(HEADER_BYTES) |
                           (bInterrupt ? FW_CDEV_ISO_INTERRUPT : 0);
    }
    fw_cdev_queue_iso queue{};
    queue.packets = reinterpret_cast<uintptr_t>(packets);
    queue.data = reinterpret_cast<uintptr_t>(m_pMap + static_cast<size_t>(nFirst) * m_SlotBytes);
    queue.size = nBatch * sizeof(fw_cdev_iso_packet);
    queue.handle = m_Context;
    if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_QUEUE_ISO, &queue) < 0)
      return nQueued;
    // The kernel may take fewer packets than offered; the rest go again. A
    // size it cannot have left is a failure.
    if (queue.size > nBatch * sizeof(fw_cdev_iso_packet) || queue.size % sizeof(fw_cdev_iso_packet) != 0)
      return nQueued;
    const uint32_t nTaken = nBatch - static_cast<uint32_t>(queue.size / sizeof(fw_cdev_iso_packet));
    if (nTaken == 0)
      return nQueued;
    nFirst = (nFirst + nTaken) % m_Slots;
    nQueued += nTaken;
  }
  return nQueued;
}

void CFirewireReceive::ResetFrame() {
  m_bInFrame = false;
  m_FrameBytes = 0;
  m_pFrame = nullptr;
}

bool CFirewireReceive::Assemble(uint8_t *pOut, uint32_t nCapacity) {
  // A frame begun in another buffer than this one cannot go on here.
  if (m_bInFrame && m_pFrame != pOut)
    ResetFrame();
  bool bEnded = false;
  bool bTaken = false;
  while (m_Completed > 0 && !bEnded) {
    const uint32_t nHeader = be32toh(m_Headers[m_NextSlot]);
    const uint32_t nLength = nHeader >> 16;
    const bool bSync = (nHeader & 0xFu) == 1;
    if (bSync && m_bInFrame)
      return true; // cut short: this packet begins the next frame
    if (bSync) {
      m_bInFrame = true;
      m_FrameBytes = 0;
      m_pFrame = pOut;
    }
    if (m_bInFrame) {
      uint32_t nCopy = nLength < m_SlotBytes ? nLength : m_SlotBytes;
      if (nCopy > nCapacity - m_FrameBytes)
        nCopy = nCapacity - m_FrameBytes;
      if (pOut != nullptr && nCopy > 0)
        std::memcpy(pOut + m_FrameBytes, m_pMap + static_cast<size_t>(m_NextSlot) * m_SlotBytes, nCopy);
      m_FrameBytes += nCopy;
      bTaken = true;
      bEnded = m_FrameBytes >= nCapacity;
    }
    // Packets before the first frame's beginning are passed over.
    m_NextSlot = (m_NextSlot + 1) % m_Slots;
    --m_Completed;
    ++m_Unqueued;
  }
  if (bTaken)
    m_LastPacketAt = Clock::now();
  if (m_Unqueued >= INTERRUPT_EVERY || (bEnded && m_Unqueued > 0)) {
    // Slots the kernel took stay queued even when it refused the rest.
    const uint32_t nQueued = QueueSlots(m_RequeueFrom, m_Unqueued);
    m_RequeueFrom = (m_RequeueFrom + nQueued) % m_Slots;
    m_Unqueued -= nQueued;
  }
  return bEnded;
}

void CFirewireReceive::TakeInterrupt(const uint8_t *pEvent, size_t nSize) {
  // The headers follow the fixed fields at once, before the struct's padding.
  constexpr size_t HEADERS = offsetof(fw_cdev_event_iso_interrupt, header);
  fw_cdev_event_iso_interrupt interrupt;
  std::memcpy(&interrupt, pEvent, sizeof(interrupt));
  size_t nPackets = interrupt.header_length / HEADER_BYTES;
  const size_t nPresent = (nSize - HEADERS) / HEADER_BYTES;
  if (nPackets > nPresent)
    nPackets = nPresent;
  // No more packets than slots are queued: a kernel that reports more is not
  // believed (the slots taken and not yet queued again hold old data).
  for (size_t i = 0; i < nPackets && m_Completed + m_Unqueued < m_Slots; ++i) {
    uint32_t nHeader;
    std::memcpy(&nHeader, pEvent + HEADERS + i * HEADER_BYTES, sizeof(nHeader));
    m_Headers[(m_NextSlot + m_Completed) % m_Slots] = nHeader;
    ++m_Completed;
  }
}

int CFirewireReceive::Pump(int nWaitMs) {
  IFirewireSystem &system = FirewireSystem();
  if (m_EventBuffer.size() < EVENT_BYTES)
    m_EventBuffer.resize(EVENT_BYTES);
  for (bool bWaited = false;;) {
    const ssize_t nRead = system.Read(m_Descriptor.Get(), m_EventBuffer.data(), m_EventBuffer.size());
    if (nRead < 0 && errno == ENODEV)
      return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
    if (nRead >= static_cast<ssize_t>(offsetof(fw_cdev_event_iso_interrupt, header))) {
      fw_cdev_event_common common;
      std::memcpy(&common, m_EventBuffer.data(), sizeof(common));
      if (common.type == FW_CDEV_EVENT_ISO_INTERRUPT)
        TakeInterrupt(m_EventBuffer.data(), static_cast<size_t>(nRead));
      return 0;
    }
    if (nRead >= 0 || bWaited)
      return 0;
    pollfd descriptor = {m_Descriptor.Get(), POLLIN, 0};
    const int nReady = system.Poll(&descriptor, 1, nWaitMs);
    if (nReady > 0 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (descriptor.revents & POLLIN) == 0)
      return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
    if (nReady <= 0)
      return 0;
    bWaited = true;
  }
}

int CFirewireReceive::Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError,
                              uint32_t *pStored) {
  if (!m_Descriptor.IsValid())
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    if (!m_Ready.empty()) {
      *pError = m_Ready.front().nError;
      if (pStored != nullptr)
        *pStored = 0;
      m_Ready.pop_front();
      return 0;
    }
    if (m_Pending.empty())
      return SYSTEM_ERROR_IO_INCOMPLETE;
    const uint32_t nRoom = pOut == nullptr                           ? 0
                           : nCapacity < m_Pending.front().nCapacity ? nCapacity
                                                                     : m_Pending.front().nCapacity;
    const bool bEnded = m_bListening && Assemble(static_cast<uint8_t *>(pOut), nRoom);
    const Clock::time_point now = Clock::now();
    // A flush that found nothing long after the frame's last packet shows
    // the frame has ended (the time since the packet alone would not: this
    // thread may have been busy while the packets sat in the kernel).
    if (bEnded || (m_bInFrame && m_pFrame == pOut && m_EmptyFlushAt - m_LastPacketAt >= FRAME_GAP)) {
      *pError = 0;
      if (pStored != nullptr)
        *pStored = m_FrameBytes;
      ResetFrame();
      m_Pending.pop_front();
      m_WaitingSince = now;
      return 0;
    }
    if (!m_bInFrame && now - m_WaitingSince >= std::chrono::milliseconds(RECEIVE_TIMEOUT_MS)) {
      *pError = SYSTEM_ERROR_SEM_TIMEOUT;
      if (pStored != nullptr)
        *pStored = 0;
      m_Pending.pop_front();
      m_WaitingSince = now;
      return 0;
    }
    const int nLeftMs = MillisecondsLeft(deadline);
    if (nLeftMs == 0 && nTimeoutMs > 0)
      return SYSTEM_ERROR_IO_INCOMPLETE;
    const int nReceiveLeftMs = MillisecondsLeft(m_WaitingSince + std::chrono::milliseconds(RECEIVE_TIMEOUT_MS));
    int nWaitMs = nLeftMs < nReceiveLeftMs || m_bInFrame ? nLeftMs : nReceiveLeftMs;
    if (m_bListening && nWaitMs > IDLE_FLUSH_MS)
      nWaitMs = IDLE_FLUSH_MS;
    const size_t nBefore = m_Completed;
    const int nResult = Pump(nWaitMs);
    if (nResult != 0)
      return nResult;
    if (m_Completed == nBefore && m_bListening) {
      // Nothing raised an event for a while: fetch the packets completed
      // since the last interrupt packet (a frame's end, a single shot).
      fw_cdev_flush_iso flush{};
      flush.handle = m_Context;
      if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_FLUSH_ISO, &flush) == 0 && Pump(0) != 0)
        return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
      if (m_Completed == nBefore)
        m_EmptyFlushAt = Clock::now();
    }
    if (nTimeoutMs == 0 && m_Completed == nBefore)
      return SYSTEM_ERROR_IO_INCOMPLETE;
  }
}

} // namespace vks
