/*
 * Turns each call into one control request to the bus backend that BusOfPath picks for the path.
 * Most functions fill a fixed-size record at byte offsets, let Exchange send it and overwrite it
 * with the answer, then read their results from the same record. The Free requests go through
 * SendHandle, which expects no answer. InitializeRequest, ReadDWORD and WriteDWORD return the
 * request's error code, while the others reduce it to a bool in Succeeded. No state is kept
 * between calls.
 */
#include "ieee1394/DriverRequests.h"

#include "platform/bus/BusBackends.h"
#include "trace/Trace.h"

namespace vks {
namespace driver {

namespace {

// A request record of nSize bytes: little-endian 32-bit fields at byte offsets.
struct SRecord {
  // nSize is the length sent and expected back, not the array's capacity, so it must not exceed
  // MAX_SPEED_SIZE.
  explicit SRecord(uint32_t nRecordSize) : nSize(nRecordSize) {}

  // The four bytes from nOffset must lie within the array, as nothing checks it. 0x12345678 at
  // offset 0 is stored as 78 56 34 12, whatever the host's byte order.
  void Put(uint32_t nOffset, uint32_t nValue) {
    for (uint32_t i = 0; i < 4; ++i)
      Bytes[nOffset + i] = static_cast<unsigned char>(nValue >> (8 * i));
  }
  uint32_t Get(uint32_t nOffset) const {
    uint32_t nValue = 0;
    // The cast comes before the shift because a byte promotes to signed int, where 0x80 shifted by
    // 24 would reach the sign bit.
    for (uint32_t i = 0; i < 4; ++i)
      nValue |= static_cast<uint32_t>(Bytes[nOffset + i]) << (8 * i);
    return nValue;
  }
  // The low word comes first: 1 at nOffset and 0x80000000 at nOffset + 4 give 0x8000000000000001.
  uint64_t Get64(uint32_t nOffset) const {
    return static_cast<uint64_t>(Get(nOffset)) | static_cast<uint64_t>(Get(nOffset + 4)) << 32;
  }

  const uint32_t nSize;
  unsigned char Bytes[MAX_SPEED_SIZE] = {}; // the largest record
};

// Sends a record in and reads the same record size back out; the request
// must return the whole record.
int Exchange(const std::string &path, uint32_t nCode, SRecord *pRecord) {
  // The answer lands in pRecord->Bytes, so the input is sent from a copy and the two buffers never
  // overlap.
  const SRecord input = *pRecord;
  uint32_t nReturned = 0;
  int nResult =
      BusOfPath(path).Request(path, nCode, input.Bytes, input.nSize, pRecord->Bytes, pRecord->nSize, &nReturned);
  // After a short answer the tail of the record would still hold input bytes that could pass for
  // results, so it counts as a device error.
  if (nResult == 0 && nReturned != pRecord->nSize)
    nResult = SYSTEM_ERROR_IO_DEVICE;
  return nResult;
}

// Folds the error code into a bool; the number itself survives only in the trace.
bool Succeeded(const char *pRequest, int nResult) {
  if (nResult == 0) {
    Trace(TRACE, "End VFH::%s, OK return: 1", pRequest);
    return true;
  }
  if (nResult == DEVICE_PATH_UNAVAILABLE)
    Trace(ERROR, "End VFH::%s, cannot open device, return: 0", pRequest);
  else
    Trace(ERROR, "End VFH::%s, request failed with error %i, return: 0", pRequest, nResult);
  return false;
}

// Sends a single 32-bit value with no output (the Free requests).
bool SendHandle(const char *pRequest, const std::string &path, uint32_t nCode, uint32_t nValue) {
  Trace(TRACE, "Start VFH::%s, Value: 0x%08x", pRequest, nValue);
  SRecord record(4);
  record.Put(0, nValue);
  // No output buffer is given, so unlike in Exchange there is no returned size to check.
  return Succeeded(pRequest, BusOfPath(path).Request(path, nCode, record.Bytes, record.nSize, nullptr, 0, nullptr));
}

} // namespace

int InitializeRequest(const std::string &path) {
  Trace(TRACE, "Start VFH::InitializeRequest");
  int nResult = BusOfPath(path).Request(path, IOCTL_INITIALIZE, nullptr, 0, nullptr, 0, nullptr);
  Trace(TRACE, "End VFH::InitializeRequest, return: %i", nResult);
  return nResult;
}

// The address travels little-endian but the register value big-endian, so the value is assembled
// by hand instead of with Get. Answer bytes 80 00 00 01 give 0x80000001. On failure *pValue
// becomes 0, and a null pValue is accepted.
int ReadDWORD(const std::string &path, uint32_t nAddress, uint32_t *pValue) {
  Trace(TRACE, "Start VFH::ReadDWORD, Adress: 0x%08x", nAddress);
  SRecord record(REGISTER_SIZE);
  record.Put(0, nAddress);
  int nResult = Exchange(path, IOCTL_READ_DWORD, &record);
  uint32_t nValue = 0;
  if (nResult == 0) {
    // The data field holds the register in bus order, most significant byte first.
    nValue = static_cast<uint32_t>(record.Bytes[4]) << 24 | static_cast<uint32_t>(record.Bytes[5]) << 16 |
             static_cast<uint32_t>(record.Bytes[6]) << 8 | static_cast<uint32_t>(record.Bytes[7]);
  }
  if (pValue != nullptr)
    *pValue = nValue;
  if (nResult == 0)
    Trace(TRACE, "End VFH::ReadDWORD, OK Value: 0x%08x, return: 0", nValue);
  else
    Trace(ERROR, "End VFH::ReadDWORD, request failed, return: %i", nResult);
  return nResult;
}

int WriteDWORD(const std::string &path, uint32_t nAddress, uint32_t nValue) {
  Trace(TRACE, "Start VFH::WriteDWORD, Adress: 0x%08x, Value: 0x%08x", nAddress, nValue);
  SRecord record(REGISTER_SIZE);
  record.Put(0, nAddress);
  // Most significant byte first, the reverse of Put: 0x12345678 goes out as 12 34 56 78.
  record.Bytes[4] = static_cast<unsigned char>(nValue >> 24);
  record.Bytes[5] = static_cast<unsigned char>(nValue >> 16);
  record.Bytes[6] = static_cast<unsigned char>(nValue >> 8);
  record.Bytes[7] = static_cast<unsigned char>(nValue);
  // Exchange wants the whole record back for a write too, so a shorter answer fails with
  // SYSTEM_ERROR_IO_DEVICE.
  int nResult = Exchange(path, IOCTL_WRITE_DWORD, &record);
  if (nResult == 0)
    Trace(TRACE, "End VFH::WriteDWORD, OK return: 0");
  else
    Trace(ERROR, "End VFH::WriteDWORD, request failed, return: %i", nResult);
  return nResult;
}

bool GetDeviceSpec(const std::string &path, SDeviceSpec *pSpec) {
  Trace(TRACE, "Start VFH::GetDeviceSpec");
  SRecord record(DEVICE_SPEC_SIZE);
  int nResult = Exchange(path, IOCTL_GET_DEVICE_SPEC, &record);
  // The fields are copied before the result is judged, so they are meaningful only when the
  // function returns true.
  if (pSpec != nullptr) {
    pSpec->ulSpecification = record.Get(0);
    pSpec->ulVersion = record.Get(4);
  }
  return Succeeded("GetDeviceSpec", nResult);
}

bool GetMaxSpeed2VKS(const std::string &path, uint32_t nFlags, uint32_t *pSpeed) {
  Trace(TRACE, "Start VFH::GetMaxSpeed2VKS, Flags: %u", nFlags);
  SRecord record(MAX_SPEED_SIZE);
  record.Put(0, nFlags);
  record.Put(4, 0);
  int nResult = Exchange(path, IOCTL_GET_MAX_SPEED, &record);
  // The speed sits at bytes 264 to 267, so MAX_SPEED_SIZE must be at least 268.
  if (pSpeed != nullptr)
    *pSpeed = record.Get(264);
  return Succeeded("GetMaxSpeed2VKS", nResult);
}

bool QueryResources(const std::string &path, uint32_t nSpeed, uint32_t *pBytesPerFrameAvailable,
                    uint64_t *pChannelMask) {
  Trace(TRACE, "Start VFH::QueryResources, Speed: %u", nSpeed);
  SRecord record(QUERY_RESOURCES_SIZE);
  record.Put(0, nSpeed);
  int nResult = Exchange(path, IOCTL_QUERY_RESOURCES, &record);
  if (pBytesPerFrameAvailable != nullptr)
    *pBytesPerFrameAvailable = record.Get(4);
  if (pChannelMask != nullptr)
    *pChannelMask = record.Get64(8);
  return Succeeded("QueryResources", nResult);
}

bool AllocateBandwidth(const std::string &path, uint32_t nBytesPerFrame, uint32_t nSpeed, uint32_t *pBandwidthHandle) {
  Trace(TRACE, "Start VFH::AllocateBandwidth, BytesPerFrame: %u, Speed: %u", nBytesPerFrame, nSpeed);
  SRecord record(ALLOCATE_BANDWIDTH_SIZE);
  record.Put(0, nBytesPerFrame);
  record.Put(4, nSpeed);
  int nResult = Exchange(path, IOCTL_ALLOCATE_BANDWIDTH, &record);
  if (pBandwidthHandle != nullptr)
    *pBandwidthHandle = record.Get(8);
  return Succeeded("AllocateBandwidth", nResult);
}

// The answer carries its own channel number at offset 4, apart from the wanted one at offset 0,
// and the 64-bit mask at offset 8.
bool AllocateChannel(const std::string &path, uint32_t nChannelWanted, uint32_t *pChannelGranted,
                     uint64_t *pChannelMask) {
  Trace(TRACE, "Start VFH::AllocateChannel, Channel: %u", nChannelWanted);
  SRecord record(ALLOCATE_CHANNEL_SIZE);
  record.Put(0, nChannelWanted);
  int nResult = Exchange(path, IOCTL_ALLOCATE_CHANNEL, &record);
  if (pChannelGranted != nullptr)
    *pChannelGranted = record.Get(4);
  if (pChannelMask != nullptr)
    *pChannelMask = record.Get64(8);
  return Succeeded("AllocateChannel", nResult);
}

// The seven request fields fill bytes 0 to 27 in the order of SResourceRequest, and the handle
// comes back behind them at offset 28.
bool AllocateResources(const std::string &path, const SResourceRequest &request, uint32_t *pResourceHandle) {
  Trace(TRACE, "Start VFH::AllocateResources, Channel: %u, BytesPerPacket: %u, Buffers: %u", request.nChannel,
        request.nBytesPerPacket, request.nBufferCount);
  SRecord record(ALLOCATE_RESOURCES_SIZE);
  record.Put(0, request.nSpeed);
  record.Put(4, request.nFlags);
  record.Put(8, request.nChannel);
  record.Put(12, request.nBytesPerPacket);
  record.Put(16, request.nBufferCount);
  record.Put(20, request.nBufferSize);
  record.Put(24, request.nQuadletsToStrip);
  int nResult = Exchange(path, IOCTL_ALLOCATE_RESOURCES, &record);
  if (pResourceHandle != nullptr)
    *pResourceHandle = record.Get(28);
  return Succeeded("AllocateResources", nResult);
}

bool FreeBandwidth(const std::string &path, uint32_t nBandwidthHandle) {
  return SendHandle("FreeBandwidth", path, IOCTL_FREE_BANDWIDTH, nBandwidthHandle);
}

bool FreeChannel(const std::string &path, uint32_t nChannel) {
  return SendHandle("FreeChannel", path, IOCTL_FREE_CHANNEL, nChannel);
}

bool FreeResources(const std::string &path, uint32_t nResourceHandle) {
  return SendHandle("FreeResources", path, IOCTL_FREE_RESOURCES, nResourceHandle);
}

} // namespace driver
} // namespace vks
