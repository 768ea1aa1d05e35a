// The isochronous transfer half of the IEEE 1394 device layer: bus resources,
// the ring of receive buffers, handing out one completed frame at a time and
// tearing the transfer down again.
#include "base/TransferTypes.h"
#include "ieee1394/CVKS4100Firewire.h"
#include "trace/Trace.h"

#include "ieee1394/DriverRequests.h"
#include "ieee1394/TransferRequests.h"
#include "platform/bus/BusBackends.h"

namespace vks {

namespace {

constexpr int MIN_BUFFER_COUNT = 2;
constexpr int MAX_BUFFER_COUNT = 200;
constexpr uint32_t CHANNEL_REGISTER = 0xF0F0060Cu;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr uint32_t VIDEO_MODE_OFFSET = 0x604u;
constexpr uint32_t QUADLETS_TO_STRIP = 1;
// The driver answers every queued buffer within its receive time-out; a
// device that stays silent far longer than that is taken as broken.
constexpr uint32_t COMPLETION_WAIT_MS = 5000;
constexpr int SYSTEM_ERROR_TIMEOUT = 1460;

} // namespace

int CVKS4100Firewire::GetBufferCount(int *pValue) {
  Trace(TRACE, "Start VF::GetBufferCount, pValue: 0x%08lx", TraceAddress(pValue));
  if (!m_bInitialised)
    return VF.Fail("GetBufferCount", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (pValue == nullptr)
    return VF.Fail("GetBufferCount", "pointer missing", ERROR_GENERAL_POINTER_MISSING);
  *pValue = static_cast<int>(m_BufferCount);
  return VF.Ok("GetBufferCount");
}

int CVKS4100Firewire::SetBufferCount(int nValue) {
  Trace(TRACE, "Start VF::SetBufferCount, Value: %i", nValue);
  if (!m_bInitialised)
    return VF.Fail("SetBufferCount", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (IsTransferRunning())
    return VF.Fail("SetBufferCount", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (nValue < MIN_BUFFER_COUNT || nValue > MAX_BUFFER_COUNT)
    return VF.Fail("SetBufferCount", "buffer count out of range", ERROR_SETTING_BUFFER_COUNT);
  m_BufferCount = static_cast<uint32_t>(nValue);
  return VF.Ok("SetBufferCount");
}

CCriticalSection &CVKS4100Firewire::FrameLock() {
  CCriticalSection *pLock = m_pOwner != nullptr ? m_pOwner->ProfileLock() : nullptr;
  return pLock != nullptr ? *pLock : m_FrameLock;
}

int CVKS4100Firewire::AllocResources() {
  Trace(TRACE, "Start VF::AllocResources");
  uint32_t nBytesAvailable = 0;
  if (!driver::QueryResources(m_DevicePath, m_MaxSpeed, &nBytesAvailable, nullptr))
    return VF.Fail("AllocResources", "QueryResources failed", ERROR_GENERAL_DEVICE_BUSY);
  if (m_ActualBytesPerPacket > nBytesAvailable)
    return VF.Fail("AllocResources", "not enough bandwidth", ERROR_TRANSFER_PACKET_TOO_BIG);
  m_BandwidthHandle = 0;
  m_ResourceHandle = 0;
  m_Channel = -1;
  bool bOk = driver::AllocateBandwidth(m_DevicePath, m_ActualBytesPerPacket, m_MaxSpeed, &m_BandwidthHandle);
  uint32_t nChannel = 0;
  if (bOk) {
    // Each scanner asks for its member index, so two scanners get two channels.
    bOk = driver::AllocateChannel(m_DevicePath, m_MemberIndex, &nChannel, nullptr);
    if (bOk)
      m_Channel = static_cast<int32_t>(nChannel);
  }
  if (bOk) {
    const driver::SResourceRequest request{m_MaxSpeed,        driver::RESOURCE_FLAGS_RECEIVE_STRIP,
                                           nChannel,          m_ActualBytesPerPacket,
                                           m_BufferCount + 1, m_MaxBufferSize,
                                           QUADLETS_TO_STRIP};
    bOk = driver::AllocateResources(m_DevicePath, request, &m_ResourceHandle);
  }
  if (bOk)
    bOk = WriteDWORD(CHANNEL_REGISTER, nChannel << 28 | (m_MaxSpeed & ~1u) << 23) > 0;
  if (!bOk) {
    FreeResources();
    return VF.Fail("AllocResources", "allocation failed", ERROR_GENERAL_DEVICE_BUSY);
  }
  return VF.Ok("AllocResources");
}

bool CVKS4100Firewire::FreeResources() {
  Trace(TRACE, "Start VF::FreeResources");
  // Each resource taken is given back, even when giving back another one
  // failed: a channel or bandwidth left behind blocks every later start.
  bool bOk = true;
  if (m_ResourceHandle != 0) {
    if (!driver::FreeResources(m_DevicePath, m_ResourceHandle)) {
      Trace(ERROR, "VF::FreeResources, FreeResources failed, Handle: 0x%08x", m_ResourceHandle);
      bOk = false;
    }
    m_ResourceHandle = 0;
  }
  if (m_Channel >= 0) {
    if (!driver::FreeChannel(m_DevicePath, static_cast<uint32_t>(m_Channel))) {
      Trace(ERROR, "VF::FreeResources, FreeChannel failed, Channel: %i", m_Channel);
      bOk = false;
    }
    m_Channel = -1;
  }
  if (m_BandwidthHandle != 0) {
    if (!driver::FreeBandwidth(m_DevicePath, m_BandwidthHandle)) {
      Trace(ERROR, "VF::FreeResources, FreeBandwidth failed, Handle: 0x%08x", m_BandwidthHandle);
      bOk = false;
    }
    m_BandwidthHandle = 0;
  }
  if (!bOk)
    return VF.Fail("FreeResources", "not every resource was given back", 0) != 0;
  return VF.Ok("FreeResources") != 0;
}

int CVKS4100Firewire::StartTransferringProfiles(int nTransferType) {
  Trace(TRACE, "Start VF::StartTransferringProfiles, Type: %i", nTransferType);
  // A running transfer keeps its mode and its type.
  if (IsTransferRunning())
    return VF.Fail("StartTransferringProfiles", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (IsContainerTransfer(nTransferType))
    SetActualVideoMode(VIDEO_MODE_CONTAINER);
  m_TransferType = static_cast<uint32_t>(nTransferType);
  return StartIfInitialised("StartTransferringProfiles");
}

int CVKS4100Firewire::StartIfInitialised(const char *pOperation) {
  if (!m_bInitialised) {
    SetActualVideoMode(m_NormalMode);
    return VF.Fail(pOperation, "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  }
  return StartTransfer();
}

int CVKS4100Firewire::StartVideoStream(int nVideoType) {
  Trace(TRACE, "Start VF::StartVideoStream, Type: %i", nVideoType);
  if (nVideoType != 0 && nVideoType != 1)
    return VF.Fail("StartVideoStream", "no such video type", ERROR_FILE_INVALID_PROFILE_CONFIG);
  if (IsTransferRunning())
    return VF.Fail("StartVideoStream", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  SetActualVideoMode(nVideoType);
  m_VideoType = static_cast<uint32_t>(nVideoType);
  return StartIfInitialised("StartVideoStream");
}

int CVKS4100Firewire::StartTransfer() {
  Trace(TRACE, "Start VF::StartTransfer");
  CLockGuard lock(m_Lock);
  // Every frame is read whole from one receive buffer: a frame size of 0, or
  // one the buffers cannot hold, starts nothing.
  m_FrameBytes = GetActualProfileSize();
  if (m_FrameBytes == 0 || m_FrameBytes > m_MaxBufferSize || m_FrameBytes > static_cast<uint32_t>(INT32_MAX)) {
    Trace(ERROR, "VF::StartTransfer, frame size %u, buffer size %u", m_FrameBytes, m_MaxBufferSize);
    m_FrameBytes = 0;
    SetActualVideoMode(m_NormalMode);
    m_TransferType = m_VideoType = 255;
    return VF.Fail("StartTransfer", "the frame size does not fit the buffers", ERROR_TRANSFER_DRIVER_BUFFER);
  }
  int nResult = AllocResources();
  if (nResult != GENERAL_FUNCTION_OK) {
    SetActualVideoMode(m_NormalMode);
    m_TransferType = m_VideoType = 255;
    return VF.Fail("StartTransfer", "AllocResources failed", nResult);
  }
  const driver::SAttachRequest request =
      driver::MakeAttachRequest(m_ResourceHandle, m_MaxBufferSize, m_ActualBytesPerPacket);
  if (!m_Ring.Build(m_BufferCount, m_MaxBufferSize, request) || !m_TransferProfiles.Open(m_DevicePath)) {
    m_Ring.Clear();
    WriteDWORD(STREAM_REGISTER, 0);
    FreeResources();
    if (m_ActualMode != m_NormalMode)
      SetActualVideoMode(m_NormalMode);
    m_TransferType = m_VideoType = 255;
    return VF.Fail("StartTransfer", "no ring or no transfer path", ERROR_GENERAL_DEVICE_BUSY);
  }
  m_bTransferHandleOpen = true;
  // All nodes but the last are queued; the last is held as the read position.
  for (uint32_t i = 0; i + 1 < m_Ring.Count(); ++i) {
    BufferNode &node = m_Ring.Node(i);
    if (driver::AttachBuffer(m_TransferProfiles, node.Request, m_MaxBufferSize) != SYSTEM_ERROR_IO_PENDING)
      return AbandonStart(ERROR_TRANSFER_DRIVER_BUFFER);
    m_Ring.Queue(&node);
  }
  m_Ring.Hold(&m_Ring.Last());
  if (driver::StartListening(m_TransferProfiles, m_ResourceHandle) != 0)
    return AbandonStart(ERROR_GENERAL_DEVICE_BUSY);
  if (m_TransferType == CONTINUOUS_TRANSFER || m_TransferType == CONTINUOUS_CONTAINER_MODE || m_VideoType == 0 ||
      m_VideoType == 1) {
    // Without the stream no frame comes: a refused start is no transfer.
    nResult = WriteDWORD(STREAM_REGISTER, STREAM_ON);
    if (nResult <= 0)
      return AbandonStart(nResult);
  }
  return VF.Ok("StartTransfer");
}

int CVKS4100Firewire::AbandonStart(int nResult) {
  // Nothing of a start that failed stays behind: buffers, resources and the
  // video mode are given back at once.
  StopTransferringProfiles();
  return VF.Fail("StartTransfer", "the transfer could not be started", nResult);
}

int CVKS4100Firewire::GetNextProfile(uint32_t *pReceived) {
  BufferNode *pNode = m_Ring.Oldest();
  if (pNode == nullptr || !m_TransferProfiles.IsOpen())
    return VF.Fail("GetNextProfile", "no buffer queued", SYSTEM_ERROR_DEVICE_NOT_CONNECTED);
  // The driver fills its queued buffers in the order they were queued, so the
  // oldest one is the only one that can be complete.
  uint32_t nReceived = 0;
  int nResult =
      driver::CompleteBuffer(m_TransferProfiles, pNode->pData, m_MaxBufferSize, COMPLETION_WAIT_MS, &nReceived);
  if (nResult == SYSTEM_ERROR_IO_INCOMPLETE)
    nResult = SYSTEM_ERROR_TIMEOUT;
  if (nResult != 0 && nResult != SYSTEM_ERROR_SEM_TIMEOUT)
    return VF.Fail("GetNextProfile", "buffer failed", nResult);
  if (pReceived != nullptr)
    *pReceived = nReceived;
  // A frame cut short holds the rest of an older one behind its end: it is
  // not published.
  if (nResult == 0 && nReceived < m_FrameBytes)
    nResult = SYSTEM_ERROR_BAD_LENGTH;

  CLockGuard lock(FrameLock());
  m_Ring.TakeOldest();
  if (nResult != 0) {
    // No frame within the driver's time, or a short one: the same buffer
    // waits again.
    const int nAttach = driver::AttachBuffer(m_TransferProfiles, pNode->Request, m_MaxBufferSize);
    if (nAttach != SYSTEM_ERROR_IO_PENDING)
      return VF.Fail("GetNextProfile", "queueing again failed", nAttach);
    m_Ring.Queue(pNode);
    return nResult;
  }
  // The frame held so far goes back to the driver; the new one is published.
  BufferNode *pHeld = m_Ring.Held();
  const int nAttach = driver::AttachBuffer(m_TransferProfiles, pHeld->Request, m_MaxBufferSize);
  if (nAttach != SYSTEM_ERROR_IO_PENDING)
    return VF.Fail("GetNextProfile", "queueing again failed", nAttach);
  m_Ring.Queue(pHeld);
  m_Ring.Hold(pNode);
  m_pLatestFrame = pNode->pData;
  return 0;
}

bool CVKS4100Firewire::StopTransferringProfiles() {
  Trace(TRACE, "Start VF::StopTransferringProfiles");
  CLockGuard lock(m_Lock);
  if (!IsTransferRunning())
    return VF.Ok("StopTransferringProfiles", 0) != 0;
  m_TransferType = m_VideoType = 255;
  // Every queued buffer completes (a frame or a time-out) before reception stops.
  while (m_BufferCount > 1 && m_Ring.QueuedCount() > 0) {
    BufferNode *pNode = m_Ring.Oldest();
    const int nResult = driver::CompleteBuffer(m_TransferProfiles, pNode->pData, m_MaxBufferSize, COMPLETION_WAIT_MS);
    if (nResult == SYSTEM_ERROR_IO_INCOMPLETE || nResult == SYSTEM_ERROR_DEVICE_NOT_CONNECTED)
      break;
    m_Ring.TakeOldest();
  }
  // A device that is gone gets no StopListening.
  if (BusOfPath(m_DevicePath).IsPresent(m_DevicePath))
    driver::StopListening(m_TransferProfiles, m_ResourceHandle, m_Ring.QueuedCount());
  m_TransferProfiles.Close();
  {
    CLockGuard frameLock(FrameLock());
    m_pLatestFrame = nullptr;
    m_Ring.Clear();
  }
  m_bTransferHandleOpen = false;
  WriteDWORD(STREAM_REGISTER, 0);
  // The transfer is stopped even when a release failed; FreeResources has
  // reported that at ERROR.
  FreeResources();
  if (m_ActualMode != m_NormalMode) {
    m_ActualMode = m_NormalMode;
    driver::WriteDWORD(m_DevicePath, VIDEO_MODE_OFFSET, static_cast<uint32_t>(m_NormalMode) << 29);
    UpdateParameters();
  }
  return VF.Ok("StopTransferringProfiles") != 0;
}

} // namespace vks
