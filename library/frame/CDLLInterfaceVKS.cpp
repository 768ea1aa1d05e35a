/*
 * Answers device operations with a not-available code until a connection type overrides them, and
 * carries out the shared ones itself. A profile handed out here is counted, given to the recorder
 * and then to the registered callbacks, all under m_ProfileLock. Setters that change how profiles
 * are sized, converted or delivered take the same lock, so another thread cannot change these in
 * the middle of a delivery. Saving and loading go to the recorder, which reads the settings back
 * through CRecordingView. The profile configuration needs a connected device, while callbacks, the
 * error message and the recorder limits can be set without one.
 */
#include "frame/CDLLInterfaceVKS.h"

#include <cstring>

#include "frame/CDeviceTable.h"
#include "frame/CallbackContext.h"
#include "platform/MessageWindow.h"
#include "profile/TimestampBlock.h"
#include "recording/CUtilizeFileIO.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// The base answer of an operation the connection type does not implement.
int NotAvailable(const char *pOperation) {
  Trace(TRACE_CMD, "End IFV::%s, not available, return: %i", pOperation, GENERAL_FUNCTION_NOT_AVAILABLE);
  return GENERAL_FUNCTION_NOT_AVAILABLE;
}

} // namespace

// The recorder is created while this object is still under construction: the fields declared after
// m_pVKSSave have no values yet, and virtual calls through the view would still get the base
// answers. Its constructor may therefore keep the reference but must not read settings through it.
CDLLInterfaceVKS::CDLLInterfaceVKS() : m_pVKSSave(new CUtilizeFileIO(m_RecordingView)) {}

// Posts to the one window stored by RegisterErrorMsg, with nCode as the last message parameter.
// Before a registration the window is null and the message number 0, and both are passed on as
// they are.
void CDLLInterfaceVKS::CRecordingView::PostErrorMessage(intptr_t nCode) {
  PostMessageTo(m_Owner.m_ErrorWnd, m_Owner.m_ErrorMsg, m_Owner.m_ErrorWParam, nCode);
}

// The derived part is already destroyed here, so virtual calls the recorder makes while it stops
// get the answers of this class. Without the explicit reset, the fields declared after m_pVKSSave
// would be destroyed before the recorder that reads them.
CDLLInterfaceVKS::~CDLLInterfaceVKS() {
  // The recorder stops a running recording in its own destructor; it goes
  // first because it refers back to this object.
  m_pVKSSave.reset();
}

// ---- base answers of the virtual interface ----

int CDLLInterfaceVKS::Disconnect() { return NotAvailable("Disconnect"); }
int CDLLInterfaceVKS::GetDeviceInterfaces(unsigned int *, int) { return NotAvailable("GetDeviceInterfaces"); }
int CDLLInterfaceVKS::SetDeviceInterface(unsigned int, int) { return NotAvailable("SetDeviceInterface"); }
int CDLLInterfaceVKS::GetResolution(unsigned int *) { return NotAvailable("GetResolution"); }
int CDLLInterfaceVKS::GetPacketSize(unsigned int *) { return NotAvailable("GetPacketSize"); }
int CDLLInterfaceVKS::GetBufferCount(int *) { return NotAvailable("GetBufferCount"); }
int CDLLInterfaceVKS::GetMainReflection(unsigned int *) { return NotAvailable("GetMainReflection"); }
int CDLLInterfaceVKS::GetMinMaxPacketSize(unsigned int *, unsigned int *) {
  return NotAvailable("GetMinMaxPacketSize");
}
int CDLLInterfaceVKS::TransferVideoStream(int, bool, unsigned int *, unsigned int *) {
  return NotAvailable("TransferVideoStream");
}
int CDLLInterfaceVKS::TransferProfiles(int, bool) { return NotAvailable("TransferProfiles"); }
int CDLLInterfaceVKS::GetProfile() { return NotAvailable("GetProfile"); }
int CDLLInterfaceVKS::GetActualProfile(unsigned char *, unsigned int, int, unsigned int *) {
  return NotAvailable("GetActualProfile");
}
int CDLLInterfaceVKS::SetResolution(unsigned int) { return NotAvailable("SetResolution"); }
int CDLLInterfaceVKS::SetPacketSize(unsigned int) { return NotAvailable("SetPacketSize"); }
int CDLLInterfaceVKS::SetBufferCount(int) { return NotAvailable("SetBufferCount"); }
int CDLLInterfaceVKS::GetPartialProfileUnitSize(unsigned int *, unsigned int *) {
  return NotAvailable("GetPartialProfileUnitSize");
}
int CDLLInterfaceVKS::GetPartialProfile(PartialProfile *) { return NotAvailable("GetPartialProfile"); }
int CDLLInterfaceVKS::SetPartialProfile(PartialProfile *) { return NotAvailable("SetPartialProfile"); }
// WouldWaitForReceiveThread takes only a result above 0 as a running transfer, so an override must
// keep error codes at 0 or below.
int CDLLInterfaceVKS::IsTransferingProfiles() { return NotAvailable("IsTransferingProfiles"); }
// SetProfileConfig and the recorder's view compare the result with 0, so any other value, an error
// code included, counts as serial. A connection type that is not serial has to return exactly 0.
int CDLLInterfaceVKS::IsSerial() { return NotAvailable("IsSerial"); }
int CDLLInterfaceVKS::IsFirewire() { return NotAvailable("IsFirewire"); }
int CDLLInterfaceVKS::WriteDWORD(uint32_t, uint32_t) { return NotAvailable("WriteDWORD"); }
int CDLLInterfaceVKS::ReadDWORD(uint32_t, uint32_t *) { return NotAvailable("ReadDWORD"); }
int CDLLInterfaceVKS::StartTransmissionAndCmmTrigger(unsigned int, int, unsigned int, const char *, int, unsigned int) {
  return NotAvailable("StartTransmissionAndCmmTrigger");
}
int CDLLInterfaceVKS::StopTransmissionAndCmmTrigger(bool, unsigned int) {
  return NotAvailable("StopTransmissionAndCmmTrigger");
}
int CDLLInterfaceVKS::MultiShot(unsigned int) { return NotAvailable("MultiShot"); }
int CDLLInterfaceVKS::SetProfileContainerSize(unsigned int, unsigned int) {
  return NotAvailable("SetProfileContainerSize");
}
int CDLLInterfaceVKS::GetMaxProfileContainerSize(unsigned int *, unsigned int *) {
  return NotAvailable("GetMaxProfileContainerSize");
}
int CDLLInterfaceVKS::GetProfileContainerSize(unsigned int *, unsigned int *) {
  return NotAvailable("GetProfileContainerSize");
}
// Unlike the answers above, these two report success without doing anything, so a connection type
// with no container size to keep up to date need not override them.
int CDLLInterfaceVKS::UpdateProfileContainerSize(uint32_t) { return GENERAL_FUNCTION_OK; }
int CDLLInterfaceVKS::CalculateNewContainerHight() { return GENERAL_FUNCTION_OK; }

// ---- connect steps ----

int CDLLInterfaceVKS::Connect() {
  // Each step must give a result above 0 or Connect stops there, keeping what earlier steps
  // stored. The name comes first because the versions and the scanner type are derived from it.
  Trace(TRACE_CMD, "Start IFV::Connect");
  // Clears the name of an earlier connection, so that no rest of a longer one stays behind a
  // shorter new name.
  std::memset(m_NameCache, 0, sizeof(m_NameCache));
  int nResult = GetDeviceName(m_NameCache, sizeof(m_NameCache), nullptr, 0);
  if (nResult <= 0)
    return IFV.Fail("Connect", "GetDeviceName failed", nResult);
  ParseVersionsFromName();
  nResult = GetFeatureFunctions();
  if (nResult <= 0)
    return IFV.Fail("Connect", "GetFeatureFunctions failed", nResult);
  nResult = ReadDWORD(FEATURE_FUNCTION_SERIAL, &m_SerialNumber);
  if (nResult <= 0)
    return IFV.Fail("Connect", "reading the serial number failed", nResult);
  // Rearrangement is optional: a failed read only leaves the flag false and does not fail the
  // connect. The upper 16 bits must be exactly 0x4000, so 0x40001234 sets the flag and 0x40011234
  // does not.
  uint32_t nInfo = 0;
  m_bRearrangementAvailable = ReadDWORD(ADDRESS_REARRANGEMENT_INFO, &nInfo) > 0 && (nInfo >> 16) == 0x4000;
  return IFV.Ok("Connect");
}

// ---- configuration ----

int CDLLInterfaceVKS::SetProfileConfig(int ProfileConfig) {
  Trace(TRACE_CMD, "Start IFV::SetProfileConfig, ProfileConfig: %i", ProfileConfig);
  if (!IsConnected())
    return IFV.Fail("SetProfileConfig", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if (m_bLoadingActive)
    return IFV.Fail("SetProfileConfig", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  if (m_bSavingActive)
    return IFV.Fail("SetProfileConfig", "saving active", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  // A serial connection takes only the two pure configurations; even PROFILE, which passes the
  // range check below, is refused here.
  if (IsSerial() != 0 && ProfileConfig != PURE_PROFILE && ProfileConfig != PURE_PROFILE_CSV)
    return IFV.Fail("SetProfileConfig", "profile config not supported", ERROR_SETTING_PROFILE_CONFIG);
  // A configuration without a layout would reach the receive path and the
  // recorder, which size every profile by it.
  if (ProfileConfig < PROFILE || ProfileConfig > PARTIAL_PROFILE)
    return IFV.Fail("SetProfileConfig", "unknown profile config", ERROR_SETTING_PROFILE_CONFIG);
  if (m_ProfileConfig == PARTIAL_PROFILE && ProfileConfig != PARTIAL_PROFILE) {
    // Leaving the partial configuration: the device transfers whole profiles again.
    PartialProfile whole = {0, 0, m_Resolution, 64};
    SetPartialProfile(&whole);
  }
  // The receive thread sizes and converts each profile by it.
  std::unique_lock<CCriticalSection> lock = LockProfileForCall();
  if (!lock.owns_lock())
    return IFV.Fail("SetProfileConfig", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  m_ProfileConfig = ProfileConfig;
  return IFV.Ok("SetProfileConfig");
}

// Reading is refused during a load but allowed during a save, when SetProfileConfig is refused.
// The pointer is checked last, so a null pointer on an unconnected device reports the missing
// connection.
int CDLLInterfaceVKS::GetProfileConfig(int *pProfileConfig) {
  Trace(TRACE_CMD, "Start IFV::GetProfileConfig, pProfileConfig: 0x%08lx", TraceAddress(pProfileConfig));
  if (!IsConnected())
    return IFV.Fail("GetProfileConfig", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if (m_bLoadingActive)
    return IFV.Fail("GetProfileConfig", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  if (pProfileConfig == nullptr)
    return IFV.Fail("GetProfileConfig", "pProfileConfig is NULL", ERROR_GENERAL_POINTER_MISSING);
  *pProfileConfig = m_ProfileConfig;
  return IFV.Ok("GetProfileConfig");
}

int CDLLInterfaceVKS::RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  Trace(TRACE_CMD, "Start IFV::RegisterErrorMsg, Msg: 0x%08x, hWnd: 0x%08lx, WParam: 0x%08lx", Msg, TraceAddress(hWnd),
        static_cast<unsigned long>(WParam));
  m_ErrorMsg = Msg;
  m_ErrorWnd = hWnd;
  m_ErrorWParam = WParam;
  return IFV.Ok("RegisterErrorMsg");
}

// The caller must test owns_lock() before it touches a guarded field, and must keep the returned
// object until the change is complete, since its destructor releases the lock.
std::unique_lock<CCriticalSection> CDLLInterfaceVKS::LockProfileForCall() { return LockForCall(m_ProfileLock, this); }

bool CDLLInterfaceVKS::WouldWaitForReceiveThread() {
  // On an ordinary thread there is no receiving device and the answer is false. In this device's
  // own callback it is true at once; in another device's callback it depends on whether this
  // device is transferring, which is only asked in that case.
  const CDLLInterfaceVKS *pReceiving = ReceivingDevice();
  return pReceiving != nullptr && (pReceiving == this || IsTransferingProfiles() > 0);
}

bool CDLLInterfaceVKS::IsOwnReceiveThread() const { return ReceivingDevice() == this; }

void CDLLInterfaceVKS::CallProfileCallbacks(const unsigned char *pData, unsigned int nSize, bool bSkipCdecl) {
  // Each callback is read just before its call: an earlier one may have
  // registered another.
  if (m_pLegacyCallback != nullptr)
    m_pLegacyCallback(pData, nSize);
  // The legacy callback above runs outside this library-wide lock, so legacy callbacks of
  // different devices can run at the same time.
  CCriticalSection &callbackLock = CDeviceTable::Instance().CallbackLock();
  {
    CLockGuard lock(callbackLock);
    if (m_pCallbackStdcall != nullptr)
      m_pCallbackStdcall(pData, nSize, m_pUserDataStdcall);
  }
  if (!bSkipCdecl) {
    // Taken anew instead of being held across both calls, so a callback of another device may run
    // between the stdcall and the cdecl one.
    CLockGuard lock(callbackLock);
    if (m_pCallbackCdecl != nullptr)
      m_pCallbackCdecl(pData, nSize, m_pUserDataCdecl);
  }
}

// The lock is held until the last callback returns, so a slow callback also holds up
// SetProfileConfig, SetMainReflection and RegisterCallback on other threads.
void CDLLInterfaceVKS::HandOutProfile(const unsigned char *pData, unsigned int nSize) {
  // The recorder first, then the callbacks as the IEEE 1394 receive thread
  // calls them; the profile lock keeps their registration still.
  CLockGuard lock(m_ProfileLock);
  // Null blocks raise only the number of received profiles; bus losses are not derived for
  // profiles handed out this way.
  CountReceivedProfile(nullptr, nullptr);
  m_pVKSSave->NewProfile(pData, nSize);
  CallProfileCallbacks(pData, nSize);
}

// Waits for the lock without the try that LockProfileForCall makes inside another device's
// callback, so it belongs on the device layer's own thread and not in such a callback.
void CDLLInterfaceVKS::SetResolutionFromDevice(unsigned int nResolution) {
  CLockGuard lock(m_ProfileLock);
  m_Resolution = nResolution;
}

// A null function ends the registration, because CallProfileCallbacks skips null. Waiting for the
// lock means that a call from an ordinary thread returns only after a delivery under way has
// finished with the old function.
int CDLLInterfaceVKS::RegisterCallback(ProfileCallback pVKSProfileCallback) {
  Trace(TRACE_CMD, "Start IFV::RegisterCallback, pVKSProfileCallback: 0x%08lx",
        TraceAddress(reinterpret_cast<const void *>(pVKSProfileCallback)));
  std::unique_lock<CCriticalSection> lock = LockProfileForCall();
  if (!lock.owns_lock())
    return IFV.Fail("RegisterCallback", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  m_pLegacyCallback = pVKSProfileCallback;
  return IFV.Ok("RegisterCallback");
}

// The two types have separate slots: registering one leaves the other in place, and with both set
// each profile goes to both. A null function empties only the slot of its own type.
int CDLLInterfaceVKS::RegisterCallback(int CallbackType, ProfileCallbackCdecl pVKSProfileCallback, void *pUserData) {
  Trace(TRACE_CMD, "Start IFV::RegisterCallback, CallbackType: %i, pVKSProfileCallback: 0x%08lx, pUserData: 0x%08lx",
        CallbackType, TraceAddress(reinterpret_cast<const void *>(pVKSProfileCallback)), TraceAddress(pUserData));
  std::unique_lock<CCriticalSection> lock = LockProfileForCall();
  if (!lock.owns_lock())
    return IFV.Fail("RegisterCallback", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  if (CallbackType == CALLBACK_TYPE_STDCALL) {
    // The one parameter carries functions of both conventions; a type 0
    // function is a ProfileCallbackStdcall the caller passed converted, so it
    // is converted back and only ever called as stdcall.
    m_pCallbackStdcall = reinterpret_cast<ProfileCallbackStdcall>(pVKSProfileCallback);
    // Stored under the same lock as the function, so a delivery on another thread cannot pair the
    // new function with the old user data.
    m_pUserDataStdcall = pUserData;
  } else if (CallbackType == CALLBACK_TYPE_CDECL) {
    m_pCallbackCdecl = pVKSProfileCallback;
    m_pUserDataCdecl = pUserData;
  } else {
    Trace(TRACE, "IFV::RegisterCallback, unknown callback type %i, nothing registered", CallbackType);
  }
  return IFV.Ok("RegisterCallback");
}

// The limit is kept by the recorder and not by the device, so neither this call nor SetMaxFileSize
// asks for a connection.
int CDLLInterfaceVKS::GetMaxFileSize(int *pMaxFileSize) {
  Trace(TRACE_CMD, "Start IFV::GetMaxFileSize, pMaxFileSize: 0x%08lx", TraceAddress(pMaxFileSize));
  if (pMaxFileSize == nullptr)
    return IFV.Fail("GetMaxFileSize", "pMaxFileSize is NULL", ERROR_GENERAL_POINTER_MISSING);
  m_pVKSSave->GetMaxFileSize(pMaxFileSize);
  return IFV.Ok("GetMaxFileSize");
}

int CDLLInterfaceVKS::SetMaxFileSize(int nMaxFileSize) {
  Trace(TRACE_CMD, "Start IFV::SetMaxFileSize, nMaxFileSize: %i", nMaxFileSize);
  m_pVKSSave->SetMaxFileSize(nMaxFileSize);
  return IFV.Ok("SetMaxFileSize");
}

int CDLLInterfaceVKS::SetRecordingMemory(unsigned int nMiB) {
  Trace(TRACE_CMD, "Start IFV::SetRecordingMemory, nMiB: %u", nMiB);
  if (nMiB == 0 || nMiB > VKS_RECORDING_MEMORY_MAX_MIB)
    return IFV.Fail("SetRecordingMemory", "outside 1 to VKS_RECORDING_MEMORY_MAX_MIB", ERROR_SETTING_BUFFER_COUNT);
  // Widened to 64 bits before the shift, as the byte count may not fit in 32: 4096 MiB is 2 to the
  // power of 32 bytes, which a 32-bit shift would turn into 0.
  m_pVKSSave->SetRingMemory(uint64_t{nMiB} << 20);
  return IFV.Ok("SetRecordingMemory");
}

// Undoes the shift of SetRecordingMemory: 64 MiB is kept as 67108864 bytes and comes back as 64. A
// size that is not a whole number of MiB is rounded down.
int CDLLInterfaceVKS::GetRecordingMemory(unsigned int *pMiB) {
  if (pMiB == nullptr)
    return IFV.Fail("GetRecordingMemory", "pMiB is NULL", ERROR_GENERAL_POINTER_MISSING);
  *pMiB = static_cast<unsigned int>(m_pVKSSave->RingMemory() >> 20);
  return IFV.Ok("GetRecordingMemory");
}

int CDLLInterfaceVKS::SetMainReflection(unsigned int Value) {
  Trace(TRACE_CMD, "Start IFV::SetMainReflection, Value: %u", Value);
  // Value is unsigned, so this one test limits it to 0 through 3.
  if (Value > 3)
    return IFV.Fail("SetMainReflection", "reflection too high", ERROR_SETTING_REFLECTION);
  // The receive thread converts each profile with it.
  std::unique_lock<CCriticalSection> lock = LockProfileForCall();
  if (!lock.owns_lock())
    return IFV.Fail("SetMainReflection", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  m_MainReflection = Value;
  return IFV.Ok("SetMainReflection");
}

int CDLLInterfaceVKS::SaveProfiles(const char *pFilename, int FileType) {
  Trace(TRACE_CMD, "Start IFV::SaveProfiles, pFilename: %s, FileType: %i", pFilename != nullptr ? pFilename : "NULL",
        FileType);
  // The resolution is the one in force at this call. A recorder result of 0 counts as a failure
  // here, whereas LoadProfiles accepts 0 as success.
  const int nResult = m_pVKSSave->SaveProfiles(pFilename, m_Resolution, FileType);
  return nResult > 0 ? IFV.Ok("SaveProfiles", nResult) : IFV.Fail("SaveProfiles", "recorder failed", nResult);
}

int CDLLInterfaceVKS::LoadProfiles(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig,
                                   int *pScannerType, unsigned int *pRearrengementProfile) {
  Trace(TRACE_CMD, "Start IFV::LoadProfiles, pFilename: %s", pFilename != nullptr ? pFilename : "NULL");
  const int nResult =
      m_pVKSSave->LoadProfiles(pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile);
  return nResult >= 0 ? IFV.Ok("LoadProfiles", nResult) : IFV.Fail("LoadProfiles", "recorder failed", nResult);
}

int CDLLInterfaceVKS::LoadProfilesGetPos(unsigned int *pActualPosition, unsigned int *pMaxPosition) {
  Trace(TRACE_CMD, "Start IFV::LoadProfilesGetPos");
  const int nResult = m_pVKSSave->LoadProfilesGetPos(pActualPosition, pMaxPosition);
  return nResult > 0 ? IFV.Ok("LoadProfilesGetPos", nResult)
                     : IFV.Fail("LoadProfilesGetPos", "recorder failed", nResult);
}

int CDLLInterfaceVKS::LoadProfilesSetPos(unsigned int nNewPosition) {
  Trace(TRACE_CMD, "Start IFV::LoadProfilesSetPos, nNewPosition: %u", nNewPosition);
  const int nResult = m_pVKSSave->LoadProfilesSetPos(nNewPosition);
  return nResult > 0 ? IFV.Ok("LoadProfilesSetPos", nResult)
                     : IFV.Fail("LoadProfilesSetPos", "recorder failed", nResult);
}

// The counts are read one after another and not as one snapshot, so during a transfer they may
// belong to slightly different moments.
int CDLLInterfaceVKS::GetStreamStatistics(VKSStreamStatistics *pStatistics) {
  if (pStatistics == nullptr)
    return IFV.Fail("GetStreamStatistics", "pStatistics is NULL", ERROR_GENERAL_POINTER_MISSING);
  const RecordingStatistics recording = m_pVKSSave->Statistics();
  pStatistics->ProfilesReceived = m_ProfilesReceived.load();
  pStatistics->ProfilesLostOnBus = m_ProfilesLostOnBus.load();
  pStatistics->ProfilesDroppedByRecorder = recording.nProfilesDropped;
  pStatistics->BytesWritten = recording.nBytesWritten;
  pStatistics->WriteFailures = recording.nWriteFailures;
  return GENERAL_FUNCTION_OK;
}

// Adds one for each call, however many profiles lie between the two blocks. Relaxed order is
// enough because the totals are plain numbers that publish no other data. The last counter and its
// flag are not atomic, so frames must be counted by one thread at a time.
void CDLLInterfaceVKS::CountReceivedProfile(const unsigned char *pFirstBlock, const unsigned char *pLastBlock) {
  m_ProfilesReceived.fetch_add(1, std::memory_order_relaxed);
  if (pFirstBlock == nullptr || pLastBlock == nullptr)
    return;
  // With 41 as the last counter, a frame starting at 42 gives a gap of 0. Across the wrap,
  // 0xFFFFFE followed by 1 gives 2, for the missing 0xFFFFFF and 0. A step back from 100 to 1
  // gives 0xFFFF9C, which is in the upper half of the range and is not counted.
  const uint32_t nFirst = TimestampProfileCounter(pFirstBlock);
  // The first frame after a reset has nothing to compare with and only sets the starting point.
  if (m_bBusCounterKnown) {
    // The counter has 24 bits and wraps.
    const uint32_t nGap = (nFirst - m_LastBusCounter - 1) & 0xFFFFFFu;
    // A counter that steps back (a scanner restarted its count) is no loss.
    if (nGap < 0x800000u)
      m_ProfilesLostOnBus.fetch_add(nGap, std::memory_order_relaxed);
  }
  // The last profile of the frame is the reference for the next one. After a container with
  // counters 10 to 19, a frame starting at 20 shows no loss; keeping 10 instead would report 9. It
  // is also stored after a step back, so counting goes on from the restarted count.
  m_LastBusCounter = TimestampProfileCounter(pLastBlock);
  m_bBusCounterKnown = true;
}

// Must not run while a frame is being counted, since the flag is a plain field.
void CDLLInterfaceVKS::ResetStreamCounts() {
  m_ProfilesReceived = 0;
  m_ProfilesLostOnBus = 0;
  // The old counter value can stay, because it is not read again until the next frame with blocks
  // has replaced it.
  m_bBusCounterKnown = false;
}

} // namespace vks
