/*
 * Drives an IEEE 1394 device for the acquisition interface by checking the object's state, passing
 * the call to the device layer m_VKS4100 and tracing the outcome. Results above 0 mean success;
 * the checks on device calls treat 0 and negative values as failure. SetDeviceInterface picks the
 * device, Connect opens it and sets a first resolution, and Disconnect stops the receive loop
 * before closing the device layer. The flags for loading, saving and a running receive loop decide
 * which calls are refused. Resolution, partial profile and transfer types are shared with the
 * receive thread, which is why some writes take m_ProfileLock.
 */
#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "base/TransferTypes.h"

#include <cstring>

#include "trace/Trace.h"

namespace vks {

namespace {

// Register of the first table entry, mode 2. The following modes lie 0x100 apart, so mode 6 is
// read at 0xF0E00600.
constexpr uint32_t MAX_IMAGE_SIZE_MODE2 = 0xF0E00200u;
// Used when not even the mode 2 register can be read. The low 16 bits of an entry are the
// resolution: 0x00400100 gives 0x100, that is 256, and the next two give 512 and 1024. A 0 marks
// an unused entry.
constexpr uint32_t DEFAULT_RESOLUTIONS[5] = {0x00400100u, 0x00400200u, 0x00400400u, 0, 0};
// Limits the wait in Disconnect to 10 seconds; the join in the destructor has no limit.
constexpr uint32_t CLOSE_WAIT_MS = 10000;

} // namespace

CUtilizeVKS4100Firewire::CUtilizeVKS4100Firewire() : m_pCloseEvent(new CEvent(true, true)) {
  m_BufferSize = 100;
  m_TransferProfileType = NO_TRANSFER;
  m_TransferVideoType = NO_TRANSFER;
  m_DataSize = 0;
}

// Disconnect comes first because it clears the loop flag; joining a thread whose loop was still
// told to run could block forever.
CUtilizeVKS4100Firewire::~CUtilizeVKS4100Firewire() {
  if (IsConnected())
    Disconnect();
  // The receive thread uses this object to its last step: wait for it to end
  // rather than for a fixed time.
  JoinReceiveThread();
}

// Does nothing when no thread was started or it has already been joined, since join would throw on
// such a thread object.
void CUtilizeVKS4100Firewire::JoinReceiveThread() {
  if (!m_ReceiveThread.joinable())
    return;
  // A thread never waits for itself (the join would throw).
  if (m_ReceiveThread.get_id() == std::this_thread::get_id()) {
    Trace(ERROR, "UVF::JoinReceiveThread, called on the receive thread");
    return;
  }
  m_ReceiveThread.join();
}

int CUtilizeVKS4100Firewire::IsFirewire() {
  Trace(TRACE_CMD, "End UVF::IsFirewire, OK return: 1");
  return 1;
}

// Fills the table from the device, one register per mode, and stops at the first read that fails.
// A failure at mode 2 loads the defaults; a later one, say at mode 4, keeps the entries for modes
// 2 and 3 and leaves the rest of the table as it was.
void CUtilizeVKS4100Firewire::ReadResolutionTable() {
  for (int nMode = 2; nMode <= 6; ++nMode) {
    uint32_t nEntry = 0;
    if (m_VKS4100.ReadDWORD(MAX_IMAGE_SIZE_MODE2 + 0x100u * (nMode - 2), &nEntry) <= 0) {
      if (nMode == 2)
        std::memcpy(m_ResolutionTable, DEFAULT_RESOLUTIONS, sizeof(m_ResolutionTable));
      // Returns on a failure at any mode, so later registers are not tried once one is missing.
      return;
    }
    m_ResolutionTable[nMode - 2] = nEntry;
  }
}

// Opens the device chosen by SetDeviceInterface. Failures up to InitializeVKS return directly, as
// the object does not count as connected yet; later ones go through Disconnect to undo the
// opening.
int CUtilizeVKS4100Firewire::Connect() {
  Trace(TRACE_CMD, "Start UVF::Connect");
  if (IsConnected())
    return UVF.Fail("Connect", "already connected", ERROR_CONNECT_ID_IN_USE);
  if (m_VKS4100.GetVKSCount() < 1)
    return UVF.Fail("Connect", "no device", ERROR_CONNECT_NO_DEVICE);
  int nResult = m_VKS4100.SelectVKS(m_DeviceInterface);
  if (nResult <= 0)
    return UVF.Fail("Connect", "SelectVKS failed", nResult);
  nResult = m_VKS4100.InitializeVKS(this);
  if (nResult <= 0)
    return UVF.Fail("Connect", "InitializeVKS failed", nResult);
  // Must be set before the remaining steps, because Disconnect, which cleans up after them,
  // refuses to work on an object that is not connected.
  m_bConnected = 1;
  ReadResolutionTable();
  nResult = CDLLInterfaceVKS::Connect();
  if (nResult <= 0) {
    Disconnect();
    return UVF.Fail("Connect", "connect steps failed", nResult);
  }
  // Needs the table read above. With the default table this sets 0x00400100 & 0xFFFF = 256 points.
  nResult = SetResolution(m_ResolutionTable[0] & 0xFFFFu);
  if (nResult <= 0) {
    Disconnect();
    return UVF.Fail("Connect", "SetResolution failed", nResult);
  }
  return UVF.Ok("Connect");
}

// Ends reception first, then resets the shared state, and closes the device layer last, so that
// the receive thread has its chance to finish while the device is still open.
int CUtilizeVKS4100Firewire::Disconnect() {
  Trace(TRACE_CMD, "Start UVF::Disconnect");
  // A profile callback runs on the receive thread, so waiting here for that thread would mean
  // waiting for itself. The call is refused before any state changes.
  if (WouldWaitForReceiveThread())
    return UVF.Fail("Disconnect", "called from a profile callback", ERROR_GENERAL_TRANSFER_ACTIVE);
  // Cleared even when the object turns out not to be connected, so names of an earlier device are
  // not kept.
  std::memset(m_NameCache, 0, sizeof(m_NameCache));
  if (!IsConnected())
    return UVF.Fail("Disconnect", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  m_bConnected = 0;
  // Has to be cleared before the wait below, since it is the sign for the receive loop to end. A
  // timeout is only traced and the closing goes on.
  m_bReceiveLoopRunning = false;
  if (!m_pCloseEvent->Wait(CLOSE_WAIT_MS))
    Trace(ERROR, "UVF::Disconnect, the receive thread did not end within %u ms", CLOSE_WAIT_MS);
  {
    // A receive thread that outlived the wait still reads them.
    CLockGuard lock(m_ProfileLock);
    m_TransferVideoType = NO_TRANSFER;
    m_TransferProfileType = NO_TRANSFER;
  }
  m_bTransferActive = false;
  // Shots still requested are cancelled before DeinitializeVKS, while the device layer is still
  // open.
  if (m_bShotsRequested)
    CancelPendingShots();
  m_VKS4100.DeinitializeVKS();
  // Enumerates again and falls back to device 0 in the device layer. m_DeviceInterface keeps the
  // caller's choice, so the next Connect selects that device again.
  m_VKS4100.GetVKSCount();
  m_VKS4100.SelectVKS(0);
  return UVF.Ok("Disconnect");
}

// Interfaces are plain indexes from 0. At most nSize of them are written, but the full count is
// returned: with 3 devices and nSize 2, the array gets 0 and 1 and the result is 3. A count of 0
// is a successful result.
int CUtilizeVKS4100Firewire::GetDeviceInterfaces(unsigned int *pInterfaces, int nSize) {
  Trace(TRACE_CMD, "Start UVF::GetDeviceInterfaces, pInterfaces: 0x%08lx, nSize: %i", TraceAddress(pInterfaces), nSize);
  if (pInterfaces == nullptr)
    return UVF.Fail("GetDeviceInterfaces", "pInterfaces is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (IsConnected())
    return UVF.Fail("GetDeviceInterfaces", "still connected", ERROR_SYSTEM_STILL_CONNECTED);
  const int nCount = m_VKS4100.GetVKSCount();
  for (int i = 0; i < nCount && i < nSize; ++i)
    pInterfaces[i] = static_cast<unsigned int>(i);
  if (nCount < 0)
    return UVF.Fail("GetDeviceInterfaces", "enumeration failed", nCount);
  return UVF.Ok("GetDeviceInterfaces", nCount);
}

// Only stores the number; whether such a device exists shows when Connect selects it. nAdditional
// is traced and otherwise not used.
int CUtilizeVKS4100Firewire::SetDeviceInterface(unsigned int nInterface, int nAdditional) {
  Trace(TRACE_CMD, "Start UVF::SetDeviceInterface, nInterface: %u, nAdditional: %i", nInterface, nAdditional);
  if (IsConnected())
    return UVF.Fail("SetDeviceInterface", "still connected", ERROR_SYSTEM_STILL_CONNECTED);
  m_DeviceInterface = static_cast<int>(nInterface);
  return UVF.Ok("SetDeviceInterface");
}

// Also brings the object in line with the device. If the device reports 512 while m_Resolution is
// 256, m_Resolution becomes 512 and the partial profile is reset to start at point 0 with 512
// points; its point data fields stay as they are.
int CUtilizeVKS4100Firewire::GetResolution(unsigned int *pValue) {
  Trace(TRACE_CMD, "Start UVF::GetResolution, pValue: 0x%08lx", TraceAddress(pValue));
  if (pValue == nullptr)
    return UVF.Fail("GetResolution", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return UVF.Fail("GetResolution", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  int nResult = m_VKS4100.GetResolution(pValue);
  if (nResult <= 0)
    return UVF.Fail("GetResolution", "device layer failed", nResult);
  if (*pValue != m_Resolution) {
    // The receive thread reads the resolution for every profile.
    CLockGuard lock(m_ProfileLock);
    Trace(TRACE, "UVF::GetResolution, Switch intern res from %i to %i", static_cast<int>(m_Resolution),
          static_cast<int>(*pValue));
    m_Resolution = *pValue;
    m_PartialProfile.StartPoint = 0;
    m_PartialProfile.PointCount = *pValue;
  }
  return UVF.Ok("GetResolution");
}

// Refused while the receive loop runs, because that thread reads the resolution for every profile,
// and while saving. m_Resolution changes only after the device has accepted the value, so a failed
// call leaves it as it was.
int CUtilizeVKS4100Firewire::SetResolution(unsigned int Value) {
  Trace(TRACE_CMD, "Start UVF::SetResolution, Value: %u", Value);
  if (m_bReceiveLoopRunning || m_bLoadingActive)
    return UVF.Fail("SetResolution", "transfer or loading active", ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  if (m_bSavingActive)
    return UVF.Fail("SetResolution", "saving active", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  int nResult = m_VKS4100.SetResolution(Value);
  if (nResult <= 0)
    return UVF.Fail("SetResolution", "device layer failed", nResult);
  m_Resolution = Value;
  return UVF.Ok("SetResolution");
}

int CUtilizeVKS4100Firewire::GetBufferCount(int *pValue) {
  Trace(TRACE_CMD, "Start UVF::GetBufferCount, pValue: 0x%08lx", TraceAddress(pValue));
  if (pValue == nullptr)
    return UVF.Fail("GetBufferCount", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return UVF.Fail("GetBufferCount", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  return UVF.Ok("GetBufferCount", m_VKS4100.GetBufferCount(pValue));
}

int CUtilizeVKS4100Firewire::SetBufferCount(int Value) {
  Trace(TRACE_CMD, "Start UVF::SetBufferCount, Value: %i", Value);
  return UVF.Ok("SetBufferCount", m_VKS4100.SetBufferCount(Value));
}

// More than a read: the container height is recalculated from here as well, and the result of that
// calculation is what the caller gets.
int CUtilizeVKS4100Firewire::GetPacketSize(unsigned int *pValue) {
  Trace(TRACE_CMD, "Start UVF::GetPacketSize, pValue: 0x%08lx", TraceAddress(pValue));
  if (pValue == nullptr)
    return UVF.Fail("GetPacketSize", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return UVF.Fail("GetPacketSize", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  int nResult = m_VKS4100.GetActualPacketSize(pValue);
  if (nResult <= 0)
    return UVF.Fail("GetPacketSize", "device layer failed", nResult);
  return UVF.Ok("GetPacketSize", CalculateNewContainerHight());
}

int CUtilizeVKS4100Firewire::SetPacketSize(unsigned int Value) {
  Trace(TRACE_CMD, "Start UVF::SetPacketSize, Value: %u", Value);
  if (m_bLoadingActive)
    return UVF.Fail("SetPacketSize", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  // The old size is read before writing so that the container height is recalculated only when the
  // size really changes.
  unsigned int nOld = 0;
  int nResult = m_VKS4100.GetActualPacketSize(&nOld);
  if (nResult <= 0)
    return UVF.Fail("SetPacketSize", "reading the packet size failed", nResult);
  nResult = m_VKS4100.SetActualPacketSize(Value);
  if (nResult <= 0)
    return UVF.Fail("SetPacketSize", "device layer failed", nResult);
  return UVF.Ok("SetPacketSize", Value != nOld ? CalculateNewContainerHight() : GENERAL_FUNCTION_OK);
}

int CUtilizeVKS4100Firewire::GetMinMaxPacketSize(unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize) {
  Trace(TRACE_CMD, "Start UVF::GetMinMaxPacketSize, pMinPacketSize: 0x%08lx, pMaxPacketSize: 0x%08lx",
        TraceAddress(pMinPacketSize), TraceAddress(pMaxPacketSize));
  int nResult = m_VKS4100.GetMinMaxPacketSize(pMinPacketSize, pMaxPacketSize);
  if (nResult <= 0)
    return UVF.Fail("GetMinMaxPacketSize", "device layer failed", nResult);
  return UVF.Ok("GetMinMaxPacketSize", nResult);
}

// Answered from the stored member without asking the device.
int CUtilizeVKS4100Firewire::GetMainReflection(unsigned int *pValue) {
  Trace(TRACE_CMD, "Start UVF::GetMainReflection, pValue: 0x%08lx", TraceAddress(pValue));
  if (pValue == nullptr)
    return UVF.Fail("GetMainReflection", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return UVF.Fail("GetMainReflection", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  *pValue = m_MainReflection;
  return UVF.Ok("GetMainReflection");
}

// The device layer gets the same message target, but only after the base class has accepted it.
// Its own result is not looked at.
int CUtilizeVKS4100Firewire::RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  Trace(TRACE_CMD, "Start UVF::RegisterErrorMsg, Msg: 0x%08x, hWnd: 0x%08lx", Msg, TraceAddress(hWnd));
  int nResult = CDLLInterfaceVKS::RegisterErrorMsg(Msg, hWnd, WParam);
  if (nResult <= 0)
    return UVF.Fail("RegisterErrorMsg", "base failed", nResult);
  m_VKS4100.RegisterErrorMsg(Msg, hWnd, WParam);
  return UVF.Ok("RegisterErrorMsg");
}

int CUtilizeVKS4100Firewire::GetPartialProfileUnitSize(unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData) {
  Trace(TRACE_CMD, "Start UVF::GetPartialProfileUnitSize");
  if (m_bLoadingActive)
    return UVF.Fail("GetPartialProfileUnitSize", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  int nResult = m_VKS4100.GetPartialProfileUnitSize(pUnitSizePoint, pUnitSizePointData);
  if (nResult <= 0)
    return UVF.Fail("GetPartialProfileUnitSize", "device layer failed", nResult);
  return UVF.Ok("GetPartialProfileUnitSize");
}

// Refused during transfer, loading and saving, as it changes the profile layout.
int CUtilizeVKS4100Firewire::SetPartialProfile(PartialProfile *pPartialProfile) {
  Trace(TRACE_CMD, "Start UVF::SetPartialProfile, pPartialProfile: 0x%08lx", TraceAddress(pPartialProfile));
  if (pPartialProfile == nullptr)
    return UVF.Fail("SetPartialProfile", "pPartialProfile is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive || m_bReceiveLoopRunning)
    return UVF.Fail("SetPartialProfile", "transfer or loading active", ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  if (m_bSavingActive)
    return UVF.Fail("SetPartialProfile", "saving active", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  int nResult = m_VKS4100.SetPartialProfile(pPartialProfile);
  if (nResult <= 0)
    return UVF.Fail("SetPartialProfile", "device layer failed", nResult);
  // From here on the resolution is the number of points in the partial profile: a PointCount of
  // 128 makes m_Resolution 128. Both members are set only after the device layer has accepted the
  // profile.
  m_Resolution = pPartialProfile->PointCount;
  m_PointDataWidth = pPartialProfile->PointDataWidth;
  return UVF.Ok("SetPartialProfile", nResult);
}

// Copies the stored partial profile without a device access, so it also works while a recording is
// loaded.
int CUtilizeVKS4100Firewire::GetPartialProfile(PartialProfile *pPartialProfile) {
  Trace(TRACE_CMD, "Start UVF::GetPartialProfile, pPartialProfile: 0x%08lx", TraceAddress(pPartialProfile));
  if (pPartialProfile == nullptr)
    return UVF.Fail("GetPartialProfile", "pPartialProfile is NULL", ERROR_GENERAL_POINTER_MISSING);
  *pPartialProfile = m_PartialProfile;
  return UVF.Ok("GetPartialProfile");
}

// Reports the loop flag, not the thread itself. Disconnect clears the flag before its wait, so 0
// can be returned while the thread is still finishing.
int CUtilizeVKS4100Firewire::IsTransferingProfiles() {
  const int nRunning = m_bReceiveLoopRunning ? 1 : 0;
  Trace(TRACE_CMD, "End UVF::IsTransferingProfiles, return: %i", nRunning);
  return nRunning;
}

// Refused while a recording is loaded. ReadResolutionTable bypasses this check by calling the
// device layer directly.
int CUtilizeVKS4100Firewire::ReadDWORD(uint32_t Adress, uint32_t *pValue) {
  Trace(TRACE_CMD, "Start UVF::ReadDWORD, Adress: 0x%08x", Adress);
  if (m_bLoadingActive)
    return UVF.Fail("ReadDWORD", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  int nResult = m_VKS4100.ReadDWORD(Adress, pValue);
  if (nResult <= 0)
    return UVF.Fail("ReadDWORD", "device layer failed", nResult);
  return UVF.Ok("ReadDWORD", nResult);
}

int CUtilizeVKS4100Firewire::WriteDWORD(uint32_t Adress, uint32_t Value) {
  Trace(TRACE_CMD, "Start UVF::WriteDWORD, Adress: 0x%08x, Value: 0x%08x", Adress, Value);
  if (m_bLoadingActive)
    return UVF.Fail("WriteDWORD", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  int nResult = m_VKS4100.WriteDWORD(Adress, Value);
  if (nResult <= 0)
    return UVF.Fail("WriteDWORD", "device layer failed", nResult);
  return UVF.Ok("WriteDWORD", nResult);
}

} // namespace vks
