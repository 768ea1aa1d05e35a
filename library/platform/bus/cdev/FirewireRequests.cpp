/*
 * Carries out bus control requests on a firewire node and keeps the books on what they allocated.
 * Send checks the code and sizes against a table, gets the path's node, lets a short-lived
 * CRequest do the work into a local record, then settles whether the node stays open, and copies
 * the record out. Bandwidth and channels are taken from the kernel through the node, while receive
 * resources are only recorded here. The maps and the handle counter are shared under one mutex,
 * which is released around the calls that open a node or talk to it.
 */
#include "platform/bus/cdev/FirewireRequests.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "base/ByteOrder.h"
#include "platform/DriverCodes.h"
#include "platform/bus/BusErrors.h"
#include "platform/bus/cdev/FirewireBus.h"
#include "platform/bus/cdev/FirewireNode.h"

namespace vks {

namespace {

// Channel 63 is the broadcast channel: never allocated.
constexpr uint64_t ALLOCATABLE_CHANNELS = (1ull << 63) - 1;
// Bandwidth units (one quadlet at S1600) of a packet: a small allowance for
// the isochronous gap plus header, CRC and payload quadlets at the speed.
// Two scanners of 2048-byte packets at S400 fit the 4915 units of a cycle.
constexpr uint32_t PACKET_OVERHEAD_UNITS = 32;
constexpr uint32_t PACKET_HEADER_QUADLETS = 3;
// Units of isochronous bandwidth in one cycle of the bus.
constexpr uint32_t CYCLE_UNITS = 4915;

// Fields of the little-endian request records.
uint32_t Get(const uint8_t *pRecord, uint32_t nOffset) { return ReadLittleEndian32(pRecord + nOffset); }
void Put(uint8_t *pRecord, uint32_t nOffset, uint32_t nValue) { WriteLittleEndian32(pRecord + nOffset, nValue); }

void Put64(uint8_t *pRecord, uint32_t nOffset, uint64_t nValue) {
  Put(pRecord, nOffset, static_cast<uint32_t>(nValue));
  Put(pRecord, nOffset + 4, static_cast<uint32_t>(nValue >> 32));
}

// The register a request names: small addresses are offsets in the command
// registers at 0xF0F00000, as the driver takes them. 0, or the error of an
// address no quadlet request can reach.
constexpr uint64_t COMMAND_REGISTERS = 0xF0F00000u;
// An offset of 0x600 becomes 0xF0F00600, while 0xF0000400 is at or above 0xF0000000 and is taken
// as it stands. The sum is made in 64 bits so that a large offset shows up as too big instead of
// wrapping: from 0x0F100000 on it passes 32 bits and is refused. On an error *pAddress is left as
// it was.
int RegisterAddress(uint32_t nGiven, uint32_t *pAddress) {
  const uint64_t nFull = nGiven >= 0xF0000000u ? nGiven : COMMAND_REGISTERS + nGiven;
  if (nFull % 4 != 0)
    return SYSTEM_ERROR_INVALID_PARAMETER;
  if (nFull > 0xFFFFFFFFull)
    return SYSTEM_ERROR_INVALID_ADDRESS;
  *pAddress = static_cast<uint32_t>(nFull);
  return 0;
}

// The largest isochronous payload at a speed (1, 2, 4: S100, S200, S400).
uint32_t MaxPayload(uint32_t nSpeed) { return nSpeed >= 4 ? 4096 : nSpeed >= 2 ? 2048 : 1024; }

// Units of one quadlet at a speed (1, 2, 4: S100, S200, S400).
uint32_t UnitsPerQuadlet(uint32_t nSpeed) { return 16 / (nSpeed >= 4 ? 4 : nSpeed >= 2 ? 2 : 1); }

// The payload is rounded up to whole quadlets. For 2048 bytes at speed 4 that is 512 + 3 header
// quadlets at 4 units each, plus 32, which makes 2092 units; two such streams take 4184 of the
// 4915.
uint32_t BandwidthUnits(uint32_t nBytesPerPacket, uint32_t nSpeed) {
  return PACKET_OVERHEAD_UNITS + ((nBytesPerPacket + 3) / 4 + PACKET_HEADER_QUADLETS) * UnitsPerQuadlet(nSpeed);
}

// The input and output sizes of each request.
struct SLayout {
  uint32_t nCode;
  uint32_t nIn;
  uint32_t nOut;
};
// The sizes are minimums: Send accepts longer buffers but copies out exactly nOut bytes. A new
// request needs a row here as well as a case in Run, because Send refuses a code without a row
// before it opens the node.
constexpr SLayout LAYOUTS[] = {
    {driver::IOCTL_INITIALIZE, 0, 0},
    {driver::IOCTL_GET_DEVICE_SPEC, driver::DEVICE_SPEC_SIZE, driver::DEVICE_SPEC_SIZE},
    {driver::IOCTL_GET_MAX_SPEED, driver::MAX_SPEED_SIZE, driver::MAX_SPEED_SIZE},
    {driver::IOCTL_READ_DWORD, driver::REGISTER_SIZE, driver::REGISTER_SIZE},
    {driver::IOCTL_WRITE_DWORD, driver::REGISTER_SIZE, driver::REGISTER_SIZE},
    {driver::IOCTL_QUERY_RESOURCES, driver::QUERY_RESOURCES_SIZE, driver::QUERY_RESOURCES_SIZE},
    {driver::IOCTL_ALLOCATE_BANDWIDTH, driver::ALLOCATE_BANDWIDTH_SIZE, driver::ALLOCATE_BANDWIDTH_SIZE},
    {driver::IOCTL_ALLOCATE_CHANNEL, driver::ALLOCATE_CHANNEL_SIZE, driver::ALLOCATE_CHANNEL_SIZE},
    {driver::IOCTL_ALLOCATE_RESOURCES, driver::ALLOCATE_RESOURCES_SIZE, driver::ALLOCATE_RESOURCES_SIZE},
    {driver::IOCTL_FREE_BANDWIDTH, 4, 0},
    {driver::IOCTL_FREE_CHANNEL, 4, 0},
    {driver::IOCTL_FREE_RESOURCES, 4, 0},
};

} // namespace

// One request on one node, living only for the duration of a Send call. It borrows the path and
// both record pointers, so they must outlive it, but it shares ownership of the node, which
// therefore stays open until the request is done. The deadline starts at construction.
class CFirewireRequests::CRequest {
public:
  CRequest(CFirewireRequests &owner, const std::string &path, std::shared_ptr<CFirewireNode> pNode, const uint8_t *pIn,
           uint8_t *pOut)
      : m_Owner(owner), m_Path(path), m_pNode(std::move(pNode)), m_pIn(pIn), m_pOut(pOut),
        m_Deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS)) {}

  // The mutex is not recursive, so it must not be held on entry: BytesAvailable and several of the
  // cases lock it themselves.
  int Run(uint32_t nCode) {
    switch (nCode) {
    case driver::IOCTL_INITIALIZE: return 0;
    case driver::IOCTL_GET_DEVICE_SPEC:
      Put(m_pOut, 0, m_pNode->Rom().nUnitSpecification);
      Put(m_pOut, 4, m_pNode->Rom().nUnitVersion);
      return 0;
    case driver::IOCTL_GET_MAX_SPEED: return MaxSpeed();
    case driver::IOCTL_READ_DWORD: return ReadRegister();
    case driver::IOCTL_WRITE_DWORD: return WriteRegister();
    case driver::IOCTL_QUERY_RESOURCES:
      Put(m_pOut, 4, m_Owner.BytesAvailable(Get(m_pIn, 0)));
      Put64(m_pOut, 8, ALLOCATABLE_CHANNELS);
      return 0;
    case driver::IOCTL_ALLOCATE_BANDWIDTH: return AllocateBandwidth();
    case driver::IOCTL_ALLOCATE_CHANNEL: return AllocateChannel();
    case driver::IOCTL_ALLOCATE_RESOURCES: return AllocateResources();
    case driver::IOCTL_FREE_BANDWIDTH: return Free(true, Get(m_pIn, 0));
    case driver::IOCTL_FREE_CHANNEL: return Free(false, Get(m_pIn, 0));
    case driver::IOCTL_FREE_RESOURCES: {
      std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
      return m_Owner.m_Resources.erase(Get(m_pIn, 0)) == 1 ? 0 : SYSTEM_ERROR_INVALID_PARAMETER;
    }
    default: return SYSTEM_ERROR_INVALID_FUNCTION;
    }
  }

private:
  // The record is filled even when the speed query fails, since Send copies it out along with the
  // error. A speed code of 1 gives 2; 2 and above give 4.
  int MaxSpeed() {
    uint32_t nCode = 0;
    const int nResult = m_pNode->Speed(&nCode);
    // The scanner's own limit is S400: 1, 2 or 4 for S100, S200, S400.
    Put(m_pOut, 264, nCode >= 2 ? 4 : nCode == 1 ? 2 : 1);
    return nResult;
  }

  int ReadRegister() {
    uint32_t nAddress = 0;
    uint32_t nValue = 0;
    int nResult = RegisterAddress(Get(m_pIn, 0), &nAddress);
    if (nResult == 0)
      nResult = m_pNode->ReadQuadlet(nAddress, &nValue, m_Deadline);
    // The address is echoed as the caller gave it, not as the full register address. On failure
    // the record still goes out, with the error as the result.
    Put(m_pOut, 0, Get(m_pIn, 0));
    // The data field holds the register in bus order.
    WriteBigEndian32(m_pOut + 4, nValue);
    return nResult;
  }

  int WriteRegister() {
    uint32_t nAddress = 0;
    const int nResult = RegisterAddress(Get(m_pIn, 0), &nAddress);
    if (nResult != 0)
      return nResult;
    // The data field is in bus order, so the bytes 12 34 56 78 are written as the value
    // 0x12345678. The record is echoed only after the write succeeded; otherwise the output stays
    // zero.
    const int nWritten = m_pNode->WriteQuadlet(nAddress, ReadBigEndian32(m_pIn + 4), m_Deadline);
    if (nWritten == 0)
      std::memcpy(m_pOut, m_pIn, driver::REGISTER_SIZE);
    return nWritten;
  }

  int AllocateBandwidth() {
    uint32_t nKernelHandle = 0;
    int32_t nChannel = -1;
    const uint32_t nUnits = BandwidthUnits(Get(m_pIn, 0), Get(m_pIn, 4));
    // An empty channel mask with a unit count asks for bandwidth alone; AllocateChannel does the
    // reverse with a mask and zero units. The mutex is taken only afterwards, so a slow node does
    // not hold up requests that need the books.
    const int nResult = m_pNode->AllocateIso(0, nUnits, &nKernelHandle, &nChannel, m_Deadline);
    if (nResult != 0)
      return nResult;
    std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
    // The caller gets a number of this object's own, not the kernel handle. Receive resources draw
    // on the same counter. The units are noted under the same number so that BytesAvailable can
    // subtract them until Free or Settle removes them.
    const uint32_t nHandle = m_Owner.m_nNextHandle++;
    m_Owner.StateOf(m_Path, m_pNode).Bandwidth[nHandle] = nKernelHandle;
    m_Owner.m_BandwidthUnits[nHandle] = nUnits;
    Put(m_pOut, 8, nHandle);
    return 0;
  }

  int AllocateChannel() {
    const uint32_t nWanted = Get(m_pIn, 0);
    // Channel 63 and above are refused before the shift below, which also keeps the shift within
    // 64 bits. Channel 5, for example, asks for the mask 0x20, whereas ANY_CHANNEL offers all 63
    // and the kernel's choice comes back in nChannel.
    if (nWanted != driver::ANY_CHANNEL && nWanted >= 63)
      return SYSTEM_ERROR_INVALID_PARAMETER;
    const uint64_t nChannels = nWanted == driver::ANY_CHANNEL ? ALLOCATABLE_CHANNELS : 1ull << nWanted;
    uint32_t nKernelHandle = 0;
    int32_t nChannel = -1;
    const int nResult = m_pNode->AllocateIso(nChannels, 0, &nKernelHandle, &nChannel, m_Deadline);
    if (nResult != 0)
      return nResult;
    std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
    // Channels are keyed by their own number, which is also what IOCTL_FREE_CHANNEL passes in.
    m_Owner.StateOf(m_Path, m_pNode).Channels[static_cast<uint32_t>(nChannel)] = nKernelHandle;
    Put(m_pOut, 4, static_cast<uint32_t>(nChannel));
    Put64(m_pOut, 8, ALLOCATABLE_CHANNELS & ~(1ull << nChannel));
    return 0;
  }

  int AllocateResources() {
    // The braces fill the struct in declaration order, so reordering its fields would silently mix
    // up the values read from offsets 8 to 20.
    const SFirewireReceiveResource resource{m_Path, Get(m_pIn, 8), Get(m_pIn, 12), Get(m_pIn, 16), Get(m_pIn, 20)};
    if (resource.nChannel >= 63 || resource.nBytesPerPacket == 0 || resource.nBytesPerPacket > MaxPayload(4) ||
        resource.nBufferSize == 0)
      return SYSTEM_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
    const uint32_t nHandle = m_Owner.m_nNextHandle++;
    m_Owner.m_Resources[nHandle] = resource;
    Put(m_pOut, 28, nHandle);
    return 0;
  }

  int Free(bool bBandwidth, uint32_t nKey) {
    uint32_t nKernelHandle = 0;
    {
      // The lock covers only the bookkeeping and ends before the kernel call. Removing the entry
      // under the lock means that a second free of the same key finds nothing and gets an invalid
      // parameter error.
      std::lock_guard<std::mutex> lock(m_Owner.m_Mutex);
      auto it = m_Owner.m_Nodes.find(m_Path);
      if (it == m_Owner.m_Nodes.end())
        return SYSTEM_ERROR_INVALID_PARAMETER;
      std::map<uint32_t, uint32_t> &handles = bBandwidth ? it->second.Bandwidth : it->second.Channels;
      auto handle = handles.find(nKey);
      if (handle == handles.end())
        return SYSTEM_ERROR_INVALID_PARAMETER;
      nKernelHandle = handle->second;
      handles.erase(handle);
      if (bBandwidth)
        m_Owner.m_BandwidthUnits.erase(nKey);
    }
    // Forgotten either way: a node that does not answer gives the resource
    // back when its descriptor closes.
    return m_pNode->DeallocateIso(nKernelHandle, m_Deadline);
  }

  CFirewireRequests &m_Owner;
  const std::string &m_Path;
  std::shared_ptr<CFirewireNode> m_pNode;
  const uint8_t *m_pIn;
  uint8_t *m_pOut;
  const FirewireDeadline m_Deadline;
};

// The payload bytes per cycle the bus has left at a speed, as far as this
// process knows: the kernel has no query, so others' allocations show only
// when the allocation itself is refused.
uint32_t CFirewireRequests::BytesAvailable(uint32_t nSpeed) {
  uint32_t nTaken = 0;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto &units : m_BandwidthUnits)
      nTaken += units.second;
  }
  // The fixed cost of a packet comes off before the rest is turned into payload. With 2092 units
  // taken at speed 4 it is 32 + 12 = 44, leaving 2779 units, or 694 quadlets: 2776 bytes.
  const uint32_t nFixed = PACKET_OVERHEAD_UNITS + PACKET_HEADER_QUADLETS * UnitsPerQuadlet(nSpeed);
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (nTaken + nFixed >= CYCLE_UNITS)
    return 0;
  const uint32_t nBytes = (CYCLE_UNITS - nTaken - nFixed) / UnitsPerQuadlet(nSpeed) * 4;
  return nBytes < MaxPayload(nSpeed) ? nBytes : MaxPayload(nSpeed);
}

// The node is opened after the lock is released. A kept node that has gone is passed over and the
// path opened again; null means that it could not be opened, which Send reports as
// DEVICE_PATH_UNAVAILABLE.
std::shared_ptr<CFirewireNode> CFirewireRequests::NodeFor(const std::string &path) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Nodes.find(path);
    if (it != m_Nodes.end() && !it->second.pNode->IsGone())
      return it->second.pNode;
  }
  return std::shared_ptr<CFirewireNode>(OpenFirewireInterface(path));
}

void CFirewireRequests::Settle(const std::string &path, const std::shared_ptr<CFirewireNode> &pNode) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Nodes.find(path);
  if (it == m_Nodes.end())
    return;
  // Erasing the entry drops this object's share of the node, which closes once the last user lets
  // go of it. The units of its bandwidth handles must go first, or BytesAvailable would go on
  // counting them.
  if (pNode->IsGone() || !it->second.Holds()) {
    for (const auto &bandwidth : it->second.Bandwidth)
      m_BandwidthUnits.erase(bandwidth.first);
    m_Nodes.erase(it);
  }
}

CFirewireRequests::SNodeState &CFirewireRequests::StateOf(const std::string &path,
                                                          const std::shared_ptr<CFirewireNode> &pNode) {
  // The entry is created by the first allocation on the path. The reference is good only while the
  // mutex is held, because Settle may erase the entry.
  SNodeState &state = m_Nodes[path];
  if (state.pNode == nullptr)
    state.pNode = pNode;
  return state;
}

int CFirewireRequests::Send(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                            uint32_t nOutSize, uint32_t *pReturned) {
  if (pReturned != nullptr)
    *pReturned = 0;
  // Cleared before the checks, so a refused request leaves zeros in the output.
  if (pOut != nullptr && nOutSize > 0)
    std::memset(pOut, 0, nOutSize);
  const SLayout *pLayout = nullptr;
  for (const SLayout &layout : LAYOUTS)
    if (layout.nCode == nCode)
      pLayout = &layout;
  if (pLayout == nullptr)
    return SYSTEM_ERROR_INVALID_FUNCTION;
  if (nInSize < pLayout->nIn || (pLayout->nIn > 0 && pIn == nullptr))
    return SYSTEM_ERROR_INVALID_PARAMETER;
  if (pLayout->nOut > 0 && (pOut == nullptr || nOutSize < pLayout->nOut))
    return SYSTEM_ERROR_INVALID_PARAMETER;

  const std::shared_ptr<CFirewireNode> pNode = NodeFor(path);
  if (pNode == nullptr)
    return DEVICE_PATH_UNAVAILABLE;
  // Must be at least as large as the biggest nOut in LAYOUTS, since that many bytes are copied
  // from it below.
  uint8_t output[driver::MAX_SPEED_SIZE] = {};
  CRequest request(*this, path, pNode, static_cast<const uint8_t *>(pIn), output);
  const int nResult = request.Run(nCode);
  Settle(path, pNode);
  // The record is copied and its size reported even when the request failed, so callers have to go
  // by the result and not by *pReturned.
  if (pLayout->nOut > 0) {
    std::memcpy(pOut, output, pLayout->nOut);
    if (pReturned != nullptr)
      *pReturned = pLayout->nOut;
  }
  return nResult;
}

// The caller gets a copy, which stays usable after the handle is freed; *pResource is untouched
// when the handle is unknown.
bool CFirewireRequests::FindReceiveResource(uint32_t nHandle, SFirewireReceiveResource *pResource) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Resources.find(nHandle);
  if (it == m_Resources.end())
    return false;
  *pResource = it->second;
  return true;
}

} // namespace vks
