#include "platform/bus/cdev/FirewireNode.h"

#include <linux/firewire-constants.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/bus/BusErrors.h"
#include "platform/bus/cdev/FirewireSystem.h"

namespace vks {

namespace {

// The CSR space of a node, where the 32-bit register addresses lie.
constexpr uint64_t CSR_SPACE = 0xFFFF00000000ull;
// Configuration ROM quadlets asked of the kernel (1 KiB, the whole ROM).
constexpr size_t ROM_QUADLETS = 256;
// Events bigger than this are cut by the kernel; none of ours is.
constexpr size_t EVENT_BYTES = 4096;
// A node that is busy, or a request of a generation just gone, is asked again.
constexpr int REQUEST_ATTEMPTS = 5;
constexpr uint64_t BUS_RESET_CLOSURE = 0;

// The system error of a response code the device or the kernel gave.
int ErrorOfResponse(uint32_t nCode) {
  switch (nCode) {
  case RCODE_COMPLETE: return 0;
  case RCODE_ADDRESS_ERROR: return SYSTEM_ERROR_INVALID_ADDRESS;
  case RCODE_TYPE_ERROR: return SYSTEM_ERROR_ACCESS_DENIED;
  case RCODE_DATA_ERROR: return SYSTEM_ERROR_INVALID_DATA;
  case RCODE_CONFLICT_ERROR: return SYSTEM_ERROR_BUSY;
  case RCODE_CANCELLED: // the split transaction timed out
  case RCODE_NO_ACK:
  case RCODE_BUSY:
  case RCODE_GENERATION: return SYSTEM_ERROR_SEM_TIMEOUT;
  default: return SYSTEM_ERROR_IO_DEVICE;
  }
}

} // namespace

std::unique_ptr<CFirewireNode> CFirewireNode::Open(const std::string &nodePath) {
  std::unique_ptr<CFirewireNode> pNode(new CFirewireNode());
  pNode->m_Descriptor.Reset(FirewireSystem().Open(nodePath));
  if (!pNode->m_Descriptor.IsValid() || !pNode->Load())
    return nullptr;
  return pNode;
}

// Closing the descriptor gives back every isochronous resource it holds.
CFirewireNode::~CFirewireNode() = default;

bool CFirewireNode::Load() {
  uint32_t rom[ROM_QUADLETS] = {};
  fw_cdev_event_bus_reset reset{};
  fw_cdev_get_info info{};
  info.version = 4;
  info.rom_length = sizeof(rom);
  info.rom = reinterpret_cast<uintptr_t>(rom);
  info.bus_reset = reinterpret_cast<uintptr_t>(&reset);
  info.bus_reset_closure = BUS_RESET_CLOSURE;
  if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_GET_INFO, &info) < 0)
    return false;
  // rom_length comes back as the ROM's own length, which may exceed ours.
  const size_t nQuadlets = info.rom_length / 4 < ROM_QUADLETS ? info.rom_length / 4 : ROM_QUADLETS;
  ParseFirewireRom(rom, nQuadlets, &m_Rom);
  TakeBusReset(&reset);
  return true;
}

void CFirewireNode::TakeBusReset(const void *pEvent) {
  fw_cdev_event_bus_reset reset;
  std::memcpy(&reset, pEvent, sizeof(reset));
  m_Generation = reset.generation;
  m_bLocal = reset.node_id == reset.local_node_id;
}

int CFirewireNode::Failure(int nErrno) {
  if (nErrno == ENODEV)
    m_bGone = true;
  return nErrno == ENODEV ? SYSTEM_ERROR_DEVICE_NOT_CONNECTED : SYSTEM_ERROR_IO_DEVICE;
}

int CFirewireNode::AwaitEvent(uint32_t nType, uint64_t nKey, bool bByHandle, FirewireDeadline deadline) {
  if (m_Event.empty())
    m_Event.resize(EVENT_BYTES / sizeof(uint64_t));
  IFirewireSystem &system = FirewireSystem();
  for (;;) {
    const ssize_t nRead = system.Read(m_Descriptor.Get(), m_Event.data(), EVENT_BYTES);
    if (nRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return Failure(errno);
    if (nRead >= static_cast<ssize_t>(sizeof(fw_cdev_event_common))) {
      fw_cdev_event_common common;
      std::memcpy(&common, m_Event.data(), sizeof(common));
      if (common.type == FW_CDEV_EVENT_BUS_RESET && nRead >= static_cast<ssize_t>(sizeof(fw_cdev_event_bus_reset))) {
        TakeBusReset(m_Event.data());
        continue;
      }
      if (common.type != nType)
        continue;
      if (!bByHandle && common.closure == nKey) {
        m_EventBytes = static_cast<size_t>(nRead);
        return 0;
      }
      if (bByHandle && nRead >= static_cast<ssize_t>(sizeof(fw_cdev_event_iso_resource))) {
        fw_cdev_event_iso_resource resource;
        std::memcpy(&resource, m_Event.data(), sizeof(resource));
        if (resource.handle == nKey)
          return 0;
      }
      continue; // an answer that came too late for its request
    }
    if (nRead >= 0)
      continue;
    const int nLeftMs = MillisecondsLeft(deadline);
    if (nLeftMs == 0)
      return SYSTEM_ERROR_SEM_TIMEOUT;
    pollfd descriptor = {m_Descriptor.Get(), POLLIN, 0};
    const int nReady = system.Poll(&descriptor, 1, nLeftMs);
    if (nReady < 0 && errno != EINTR)
      return Failure(errno);
    if (nReady > 0 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (descriptor.revents & POLLIN) == 0)
      return Failure(ENODEV);
  }
}

int CFirewireNode::Transaction(uint32_t nTcode, uint32_t nAddress, uint8_t *pQuadlet, FirewireDeadline deadline) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_bGone)
    return SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
  int nResult = SYSTEM_ERROR_SEM_TIMEOUT;
  for (int nAttempt = 0; nAttempt < REQUEST_ATTEMPTS; ++nAttempt) {
    uint8_t data[4];
    std::memcpy(data, pQuadlet, sizeof(data));
    fw_cdev_send_request request{};
    request.tcode = nTcode;
    request.length = sizeof(data);
    request.offset = CSR_SPACE | nAddress;
    request.closure = m_NextClosure++;
    request.data = reinterpret_cast<uintptr_t>(data);
    request.generation = m_Generation;
    if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_SEND_REQUEST, &request) < 0)
      return Failure(errno);
    nResult = AwaitEvent(FW_CDEV_EVENT_RESPONSE, request.closure, false, deadline);
    if (nResult != 0)
      return nResult;
    fw_cdev_event_response response;
    std::memcpy(&response, m_Event.data(), sizeof(response));
    // A busy node, or a bus reset between the generation and the request,
    // is asked again (the bus reset event has brought the new generation).
    if (response.rcode == RCODE_BUSY || response.rcode == RCODE_GENERATION) {
      nResult = SYSTEM_ERROR_SEM_TIMEOUT;
      continue;
    }
    nResult = ErrorOfResponse(response.rcode);
    if (nResult == 0 && nTcode == TCODE_READ_QUADLET_REQUEST) {
      // A response cut short by the read has no quadlet to take.
      if (response.length < sizeof(data) || m_EventBytes < offsetof(fw_cdev_event_response, data) + sizeof(data))
        return SYSTEM_ERROR_IO_DEVICE;
      std::memcpy(pQuadlet, reinterpret_cast<const uint8_t *>(m_Event.data()) + offsetof(fw_cdev_event_response, data),
                  sizeof(data));
    }
    return nResult;
  }
  return nResult;
}

int CFirewireNode::ReadQuadlet(uint32_t nAddress, uint32_t *pValue, FirewireDeadline deadline) {
  uint8_t data[4] = {};
  const int nResult = Transaction(TCODE_READ_QUADLET_REQUEST, nAddress, data, deadline);
  // The quadlet travels most significant byte first.
  *pValue = nResult == 0 ? ReadBigEndian32(data) : 0;
  return nResult;
}

int CFirewireNode::WriteQuadlet(uint32_t nAddress, uint32_t nValue, FirewireDeadline deadline) {
  uint8_t data[4];
  WriteBigEndian32(data, nValue);
  return Transaction(TCODE_WRITE_QUADLET_REQUEST, nAddress, data, deadline);
}

int CFirewireNode::Speed(uint32_t *pCode) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const int nCode = FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_GET_SPEED, nullptr);
  if (nCode < 0)
    return Failure(errno);
  *pCode = static_cast<uint32_t>(nCode);
  return 0;
}

int CFirewireNode::AllocateIso(uint64_t nChannels, uint32_t nBandwidth, uint32_t *pHandle, int32_t *pChannel,
                               FirewireDeadline deadline) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  fw_cdev_allocate_iso_resource request{};
  request.closure = m_NextClosure++;
  request.channels = nChannels;
  request.bandwidth = nBandwidth;
  if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, &request) < 0)
    return Failure(errno);
  const int nResult = AwaitEvent(FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED, request.handle, true, deadline);
  if (nResult != 0)
    return nResult;
  fw_cdev_event_iso_resource event;
  std::memcpy(&event, m_Event.data(), sizeof(event));
  *pHandle = request.handle;
  *pChannel = event.channel;
  // A channel of -errno, or less bandwidth than asked, is a refusal; the
  // kernel would go on trying after every bus reset until the handle is
  // given back, so it is given back at once.
  // So is a channel that was not among those asked for.
  const bool bRefused =
      (nChannels != 0 && (event.channel < 0 || event.channel > 63 || ((nChannels >> event.channel) & 1) == 0)) ||
      event.bandwidth < 0 || static_cast<uint32_t>(event.bandwidth) < nBandwidth;
  if (!bRefused)
    return 0;
  fw_cdev_deallocate release{};
  release.handle = request.handle;
  if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE, &release) == 0)
    AwaitEvent(FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, request.handle, true, deadline);
  return SYSTEM_ERROR_NO_RESOURCES;
}

int CFirewireNode::DeallocateIso(uint32_t nHandle, FirewireDeadline deadline) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  fw_cdev_deallocate request{};
  request.handle = nHandle;
  if (FirewireSystem().Ioctl(m_Descriptor.Get(), FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE, &request) < 0)
    return Failure(errno);
  return AwaitEvent(FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, nHandle, true, deadline);
}

} // namespace vks
