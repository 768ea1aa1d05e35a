// Profile transfers and video streams of the IEEE 1394 acquisition object:
// starting and stopping them, the start of the receive thread, polling for
// the latest profile and shot requests.
#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "base/TransferTypes.h"
#include "trace/Trace.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "profile/ProfileConfigConversion.h"
#include "recording/CUtilizeFileIO.h"

namespace vks {

namespace {

// A write of a shot count combined with MULTI_SHOT to this register requests shots; a write of 0
// cancels those still pending.
constexpr uint32_t SHOT_REGISTER = 0xF0F0061Cu;
constexpr uint32_t MULTI_SHOT = 0x40000000u;
// The limit keeps a count within the low 16 bits, so that it cannot run into the MULTI_SHOT bit it
// is combined with.
constexpr unsigned int MAX_SHOT_COUNT = 65535;
constexpr uint32_t START_WAIT_MS = 1000;
constexpr uint32_t DISABLE_WAIT_MS = 20000;

bool IsShotType(int nType) { return nType == SHOT_TRANSFER || nType == SHOT_CONTAINER_MODE; }

} // namespace

// Checks the state, sets the loop flag and the type, then leaves the work to EnableProfileTransfer
// or DisableTransfer. A successful start returns the frame size in bytes, a successful stop
// GENERAL_FUNCTION_OK.
int CUtilizeVKS4100Firewire::TransferProfiles(int TransferProfileType, bool bEnable) {
  Trace(TRACE_CMD, "Start UVF::TransferProfiles, TransferProfileType: %i, bEnable: %i", TransferProfileType,
        bEnable ? 1 : 0);
  // A start joins the previous receive thread and a stop waits for the event that thread sets at
  // its end. On the receive thread itself either would wait for its own caller.
  if (bEnable ? IsOwnReceiveThread() : WouldWaitForReceiveThread())
    return UVF.Fail("TransferProfiles", "called from a profile callback", ERROR_GENERAL_TRANSFER_ACTIVE);
  m_bImageTransfer = false;
  if (bEnable && m_bTransferActive)
    return UVF.Fail("TransferProfiles", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (m_bLoadingActive)
    return UVF.Fail("TransferProfiles", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  // During a recording only the recorded profile transfer type may start; a saved type of
  // NO_TRANSFER leaves the choice open. A recorded video stream rules out every profile transfer.
  if (bEnable && m_bSavingActive &&
      ((m_SavedTransferProfileType != TransferProfileType && m_SavedTransferProfileType != NO_TRANSFER) ||
       m_SavedTransferVideoType != NO_TRANSFER))
    return UVF.Fail("TransferProfiles", "recording of another transfer", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  // Set before the thread exists, because ReciveData tests the flag on entering its loop. On a
  // stop, clearing it here is what lets the loop end before DisableTransfer waits for it.
  m_bReceiveLoopRunning = bEnable;
  {
    CLockGuard lock(m_ProfileLock);
    // Also written on a stop: DisableTransfer decides by this value whether shots must be flushed,
    // so the caller has to pass the type of the running transfer.
    m_TransferProfileType = TransferProfileType;
  }
  const int nResult = bEnable ? EnableProfileTransfer(TransferProfileType) : DisableTransfer();
  if (nResult <= 0)
    return UVF.Fail("TransferProfiles", bEnable ? "enable failed" : "disable failed", nResult);
  return UVF.Ok("TransferProfiles", nResult);
}

int CUtilizeVKS4100Firewire::EnableProfileTransfer(int TransferProfileType) {
  if (IsContainerTransfer(TransferProfileType)) {
    // The packet size has to be settled before the device layer starts. On failure nothing is
    // running yet, so only the loop flag is taken back.
    const int nResult = CalculateNewPacketSize();
    if (nResult <= 0) {
      m_bReceiveLoopRunning = false;
      return nResult;
    }
  }
  const int nResult = m_VKS4100.StartTransferringProfiles(TransferProfileType);
  if (nResult != GENERAL_FUNCTION_OK) {
    // Nothing runs: the flag must not tell otherwise.
    m_bReceiveLoopRunning = false;
    RestoreSavedPacketSize();
    m_bTransferActive = false;
    return nResult;
  }
  // The frame size and the row size below must be in place before StartReceiveThread, since the
  // receive thread sizes and counts frames by them.
  m_DataSize = m_VKS4100.FrameBytes();
  // Kept apart from m_TransferProfileType, which the stopping call overwrites before
  // DisableTransfer runs.
  m_bShotsRequested = IsShotType(TransferProfileType);
  // Stays 0 if the container size cannot be read; CountFrame then counts without timestamps and
  // CountShortFrame takes a short frame as one profile.
  m_ContainerRowBytes = 0;
  if (IsContainerTransfer(TransferProfileType)) {
    unsigned int nWidth = 0, nHeight = 0;
    if (m_VKS4100.GetProfileSize(VIDEO_MODE_CONTAINER, &nWidth, &nHeight) > 0)
      m_ContainerRowBytes = nWidth;
  }
  StartReceiveThread();
  m_bTransferActive = true;
  return static_cast<int>(m_DataSize);
}

// The video counterpart of TransferProfiles, with the same order of checks, flag, type and start
// or stop. pWidth and pHeight may be null and are written only by a successful start.
int CUtilizeVKS4100Firewire::TransferVideoStream(int TransferVideoStream, bool bEnable, unsigned int *pWidth,
                                                 unsigned int *pHeight) {
  Trace(TRACE_CMD, "Start UVF::TransferVideoStream, TransferVideoStream: %i, bEnable: %i", TransferVideoStream,
        bEnable ? 1 : 0);
  if (bEnable ? IsOwnReceiveThread() : WouldWaitForReceiveThread())
    return UVF.Fail("TransferVideoStream", "called from a profile callback", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (bEnable && m_bTransferActive)
    return UVF.Fail("TransferVideoStream", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (m_bLoadingActive)
    return UVF.Fail("TransferVideoStream", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  if (bEnable && m_bSavingActive &&
      (m_SavedTransferProfileType != NO_TRANSFER ||
       (m_SavedTransferVideoType != TransferVideoStream && m_SavedTransferVideoType != NO_TRANSFER)))
    return UVF.Fail("TransferVideoStream", "recording of another transfer", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  m_bReceiveLoopRunning = bEnable;
  {
    CLockGuard lock(m_ProfileLock);
    m_TransferVideoType = TransferVideoStream;
  }
  const int nResult = bEnable ? EnableVideoStream(TransferVideoStream, pWidth, pHeight) : DisableTransfer();
  if (nResult <= 0)
    return UVF.Fail("TransferVideoStream", bEnable ? "enable failed" : "disable failed", nResult);
  return UVF.Ok("TransferVideoStream", nResult);
}

// The image size is asked for only once the stream runs, so a failure there has to stop a live
// transfer again.
int CUtilizeVKS4100Firewire::EnableVideoStream(int TransferVideoStream, unsigned int *pWidth, unsigned int *pHeight) {
  int nResult = m_VKS4100.StartVideoStream(TransferVideoStream);
  if (nResult != GENERAL_FUNCTION_OK) {
    m_bImageTransfer = false;
    m_bReceiveLoopRunning = false;
    RestoreSavedPacketSize();
    m_bTransferActive = false;
    return nResult;
  }
  // Must precede StartReceiveThread, which derives m_bFramesCarryTimestamps from it; ReciveData
  // also reads it just once, at its start, to treat frames as whole images.
  m_bImageTransfer = true;
  m_DataSize = m_VKS4100.FrameBytes();
  StartReceiveThread();
  m_bTransferActive = true;
  unsigned int nWidth = 0, nHeight = 0;
  nResult = m_VKS4100.GetMaxProfileSize(TransferVideoStream == 1 ? 1 : 0, &nWidth, &nHeight);
  if (nResult <= 0) {
    // DisableTransfer does not clear the flag itself; left set, the loop would go on and the wait
    // for its end could run to the full 20000 ms.
    m_bReceiveLoopRunning = false;
    DisableTransfer();
    return nResult;
  }
  m_pVKSSave->SetVideoModeSize(nWidth, nHeight);
  if (pWidth != nullptr)
    *pWidth = nWidth;
  if (pHeight != nullptr)
    *pHeight = nHeight;
  return static_cast<int>(m_DataSize);
}

// Resets the state shared with the receive thread while no such thread runs, then starts it and
// waits up to START_WAIT_MS until its conversion buffer is allocated. A missing start signal is
// only traced.
void CUtilizeVKS4100Firewire::StartReceiveThread() {
  Trace(TRACE, "Start UVF::StartReceiveThread");
  // A thread of an earlier transfer has signalled its end; it is gone once joined.
  JoinReceiveThread();
  // The thread gets its own shared reference, so the event outlives the reset below even if the
  // wait times out first.
  m_pStartSignal = std::make_shared<CEvent>(false, false);
  {
    CLockGuard lock(m_ProfileLock);
    m_bNewProfile = false;
    // DeliverFrame adds one per frame, so the first frame brings the counter to 0 lost; after
    // three unread frames it stands at 2.
    m_ProfileCounter = -1;
  }
  // A signal left from an earlier transfer would make the next stop believe this thread had
  // already ended.
  m_pCloseEvent->Reset();
  ResetStreamCounts();
  m_bFramesCarryTimestamps = !m_bImageTransfer;
  try {
    m_ReceiveThread = std::thread(&CUtilizeVKS4100Firewire::ReciveData, this, m_pStartSignal);
  } catch (const std::system_error &) {
    // Without a thread nobody stops the device layer's transfer.
    Trace(ERROR, "UVF::StartReceiveThread, the receive thread cannot be started");
    m_bReceiveLoopRunning = false;
    m_VKS4100.StopTransferringProfiles();
    // Stands in for the signal the thread would give at its end, so that a later DisableTransfer
    // does not wait for it.
    m_pCloseEvent->Set();
  }
  if (!m_pStartSignal->Wait(START_WAIT_MS))
    Trace(WARNING, "UVF::StartReceiveThread, no start signal within %u ms", START_WAIT_MS);
  m_pStartSignal.reset();
}

// Expects m_bReceiveLoopRunning to be cleared already. The receive thread stops the device layer's
// transfer itself on leaving its loop; this method makes sure it can leave, waits for it and then
// resets the state.
int CUtilizeVKS4100Firewire::DisableTransfer() {
  Trace(TRACE, "Start UVF::DisableTransfer");
  CallbackFields saved;
  m_bImageTransfer = false;
  const bool bShots = IsShotType(m_TransferProfileType) && m_bTransferActive;
  if (bShots) {
    // Shots fill every queued buffer, so that the receive thread can end;
    // neither the callbacks nor the recorder see them, and they are not
    // counted received.
    {
      CLockGuard lock(m_ProfileLock);
      m_bFlushingShots = true;
    }
    saved = ClearCallbacks();
    int nBuffers = 0;
    int nResult = m_VKS4100.GetBufferCount(&nBuffers);
    // One shot per queued buffer: with 8 buffers, 8 is requested. MultiShot refuses without an
    // active transfer, so m_bTransferActive may be cleared only after this call.
    if (nResult > 0)
      nResult = MultiShot(static_cast<unsigned int>(nBuffers));
    if (nResult <= 0) {
      RestoreCallbacks(saved);
      CLockGuard lock(m_ProfileLock);
      m_bFlushingShots = false;
      m_TransferProfileType = m_TransferVideoType = NO_TRANSFER;
      return nResult;
    }
  }
  m_bTransferActive = false;
  // A timeout is traced and the clean-up goes on regardless.
  if (!m_pCloseEvent->Wait(DISABLE_WAIT_MS))
    Trace(ERROR, "UVF::DisableTransfer, the receive thread did not end within %u ms", DISABLE_WAIT_MS);
  if (m_bShotsRequested)
    CancelPendingShots();
  // The callbacks return only after the wait, so that they get none of the flushed shots.
  if (bShots)
    RestoreCallbacks(saved);
  {
    CLockGuard lock(m_ProfileLock);
    m_bFlushingShots = false;
    m_TransferProfileType = m_TransferVideoType = NO_TRANSFER;
  }
  RestoreSavedPacketSize();
  return GENERAL_FUNCTION_OK;
}

void CUtilizeVKS4100Firewire::CancelPendingShots() {
  m_bShotsRequested = false;
  // Shots asked for and not taken (the stop's own flush among them) would
  // reach the next shot transfer, of this process or another, before it asks
  // for any: a write without the shot bits cancels them.
  const int nResult = m_VKS4100.WriteDWORD(SHOT_REGISTER, 0);
  if (nResult <= 0)
    Trace(WARNING, "UVF::DisableTransfer, pending shots not cancelled: %i", nResult);
}

// The lock lets a frame being delivered finish first. The user data pointers are copied but left
// in place; without a callback they have no use.
CallbackFields CUtilizeVKS4100Firewire::ClearCallbacks() {
  CLockGuard lock(m_ProfileLock);
  const CallbackFields fields{m_pLegacyCallback, m_pCallbackStdcall, m_pCallbackCdecl, m_pUserDataStdcall,
                              m_pUserDataCdecl};
  m_pLegacyCallback = nullptr;
  m_pCallbackStdcall = nullptr;
  m_pCallbackCdecl = nullptr;
  return fields;
}

void CUtilizeVKS4100Firewire::RestoreCallbacks(const CallbackFields &fields) {
  CLockGuard lock(m_ProfileLock);
  m_pLegacyCallback = fields.pLegacy;
  m_pCallbackStdcall = fields.pStdcall;
  m_pCallbackCdecl = fields.pCdecl;
  m_pUserDataStdcall = fields.pUserDataStdcall;
  m_pUserDataCdecl = fields.pUserDataCdecl;
}

// -1 means that no packet size is saved, so repeated calls and transfers that changed nothing
// leave the device alone.
void CUtilizeVKS4100Firewire::RestoreSavedPacketSize() {
  if (m_SavedPacketSize == -1)
    return;
  m_VKS4100.SetActualPacketSize(static_cast<unsigned int>(m_SavedPacketSize));
  m_SavedPacketSize = -1;
}

int CUtilizeVKS4100Firewire::MultiShot(unsigned int nCount) {
  Trace(TRACE_CMD, "Start UVF::MultiShot, nCount: %u", nCount);
  if (nCount > MAX_SHOT_COUNT)
    return UVF.Fail("MultiShot", "count too high", ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH);
  if (!m_bTransferActive || m_TransferProfileType == CONTINUOUS_TRANSFER ||
      m_TransferProfileType == CONTINUOUS_CONTAINER_MODE)
    return UVF.Fail("MultiShot", "no shot transfer", ERROR_TRANSFER_NO_SHOT_MODE);
  // For 25 shots the value written is 0x40000019.
  return UVF.Ok("MultiShot", WriteDWORD(SHOT_REGISTER, nCount | MULTI_SHOT));
}

// Hands out the latest frame, converted to ProfileConfig, at most once; during playback the
// request goes to the recorder object instead. Returns the converted size, or an error if no frame
// has come since the last call.
int CUtilizeVKS4100Firewire::GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                              int ProfileConfig, unsigned int *pLostProfiles) {
  Trace(TRACE_CMD, "Start UVF::GetActualProfile, pProfileBuffer: 0x%08lx, nProfileBufferSize: %u, ProfileConfig: %i",
        TraceAddress(pProfileBuffer), nProfileBufferSize, ProfileConfig);
  if (pProfileBuffer == nullptr)
    return UVF.Fail("GetActualProfile", "pProfileBuffer is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive) {
    const int nResult = m_pVKSSave->GetActualProfile(pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles);
    return nResult > 0 ? UVF.Ok("GetActualProfile", nResult) : UVF.Fail("GetActualProfile", "playback", nResult);
  }
  if (!m_bTransferActive)
    return UVF.Fail("GetActualProfile", "transfer not started", ERROR_TRANSFER_NOT_STARTED);
  // If the lock is not obtained the caller is told that the device is busy.
  std::unique_lock<CCriticalSection> lock = LockProfileForCall();
  if (!lock.owns_lock())
    return UVF.Fail("GetActualProfile", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  if (IsContainerTransfer(m_TransferProfileType) && ProfileConfig != PROFILE)
    return UVF.Fail("GetActualProfile", "containers are not converted", ERROR_TRANSFER_CANNOT_CONVERT);
  const unsigned char *pFrame = m_VKS4100.LatestFrame();
  if (!m_bNewProfile || pFrame == nullptr) {
    Trace(WARNING, "UVF::GetActualProfile, no new profile");
    std::this_thread::yield();
    return UVF.Fail("GetActualProfile", "no new profile", ERROR_TRANSFER_NO_NEW_PROFILE);
  }
  if (pLostProfiles != nullptr)
    *pLostProfiles = static_cast<unsigned int>(m_ProfileCounter);
  // The frame counts as taken before it is converted: after a failed conversion the next call
  // needs a new frame.
  m_ProfileCounter = -1;
  m_bNewProfile = false;
  // Only partial profiles arrive in their own layout; for other configurations the frame is a full
  // PROFILE and is reduced here.
  const int SourceConfig = m_ProfileConfig == PARTIAL_PROFILE ? PARTIAL_PROFILE : PROFILE;
  int nResult;
  {
    // Taken after the profile lock, the same order as in DeliverFrame; the reverse order could
    // deadlock with the receive thread.
    CLockGuard conversion(m_ConversionLock);
    // Never beyond the frame's buffer.
    const unsigned int nFrameSize = std::min<unsigned int>(m_DataSize, m_VKS4100.MaxBufferSize());
    nResult = ConvertProfileConfig(pProfileBuffer, nProfileBufferSize, pFrame, nFrameSize, SourceConfig, ProfileConfig,
                                   m_MainReflection, m_Resolution);
  }
  std::this_thread::yield();
  if (nResult <= 0)
    return UVF.Fail("GetActualProfile", "conversion failed", nResult);
  return UVF.Ok("GetActualProfile", nResult);
}

} // namespace vks
