// Enumeration, selection, claim and register access of the IEEE 1394 device
// layer.
#include "ieee1394/CVKS4100Firewire.h"
#include "trace/Trace.h"

#include "ieee1394/DriverRequests.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/MessageWindow.h"
#include "platform/bus/BusBackends.h"

namespace vks {

namespace {

// The vendor text that every scanner's interface path carries.
constexpr char VENDOR_TEXT[] = "kestrel-photon";
// The first try counts as well, so a register that times out throughout is accessed five times
// with four pauses between.
constexpr int REGISTER_ATTEMPTS = 5;
constexpr uint32_t TIMEOUT_PAUSE_MS = 10;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;

} // namespace

CVKS4100Firewire::CVKS4100Firewire() { Trace(TRACE, "Start VF::CVKS4100Firewire"); }

// StopTransferringProfiles returns at once when no transfer runs. Otherwise it hands buffers,
// channel and bandwidth back while the members that hold them still exist.
CVKS4100Firewire::~CVKS4100Firewire() {
  Trace(TRACE, "Start VF::~CVKS4100Firewire");
  StopTransferringProfiles();
}

// Fills two lists in step: entry i of m_PathList is a scanner's path, entry i of m_MemberList its
// position among all listed interfaces. If only the second and third of three interfaces carry the
// vendor text, the members are 1 and 2 and the result is 2. The indices SelectVKS takes refer to
// the latest call.
int CVKS4100Firewire::GetVKSCount() {
  Trace(TRACE, "Start VF::GetVKSCount");
  // Both lists are emptied before the listing, so after a failed one SelectVKS refuses whatever
  // index it gets.
  m_PathList.clear();
  m_MemberList.clear();
  std::vector<std::string> interfaces;
  const EBusListing listing = SelectedBus().Enumerate(&interfaces);
  if (listing == EBusListing::SystemLacksEnumeration) {
    ShowMessageBox("Only Win2000 or above are supportet for firewire connections!", "Error");
    return VF.Fail("GetVKSCount", "the system cannot list the device interfaces", ERROR_SYSTEM_OS_TOO_OLD);
  }
  if (listing != EBusListing::Listed)
    return VF.Fail("GetVKSCount", "cannot list the device interfaces", ERROR_SYSTEM_ARRAY_TOO_SMALL);
  for (size_t nMember = 0; nMember < interfaces.size(); ++nMember) {
    if (interfaces[nMember].find(VENDOR_TEXT) == std::string::npos)
      continue;
    m_PathList.push_back(interfaces[nMember]);
    // The position counts foreign interfaces too. AllocResources later uses it as the channel to
    // ask for.
    m_MemberList.push_back(static_cast<int>(nMember));
  }
  return VF.Ok("GetVKSCount", static_cast<int>(m_PathList.size()));
}

// Takes the new path on trial, asks the device for its specification and version, and goes back to
// the old selection if either does not fit. Success drops the claim, so InitializeVKS must follow
// before registers can be accessed.
int CVKS4100Firewire::SelectVKS(int nIndex) {
  Trace(TRACE, "Start VF::SelectVKS, Index: %i", nIndex);
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_PathList.size())
    return VF.Fail("SelectVKS", "no such interface", ERROR_CONNECT_INTERFACE_UNAVAILABLE);
  const std::string previousPath = m_DevicePath;
  const uint32_t nPreviousMember = m_MemberIndex;
  m_DevicePath = m_PathList[static_cast<size_t>(nIndex)];
  m_MemberIndex = static_cast<uint32_t>(m_MemberList[static_cast<size_t>(nIndex)]);

  driver::SDeviceSpec spec{0, 0};
  const bool bAnswered = driver::GetDeviceSpec(m_DevicePath, &spec);
  const bool bScanner = spec.ulSpecification == driver::IIDC_SPECIFICATION &&
                        spec.ulVersion >= driver::IIDC_LOWEST_VERSION && spec.ulVersion <= driver::IIDC_HIGHEST_VERSION;
  if (!bAnswered || !bScanner) {
    // A device that cannot be used does not replace the selection.
    m_DevicePath = previousPath;
    m_MemberIndex = nPreviousMember;
    // A silent device is told apart from one that answers with a foreign specification, since its
    // zeroed spec would fail the scanner test as well.
    if (!bAnswered)
      return VF.Fail("SelectVKS", "device does not answer", ERROR_GENERAL_DEVICE_BUSY);
    Trace(ERROR, "VF::SelectVKS, unit 0x%06x version 0x%06x", spec.ulSpecification, spec.ulVersion);
    return VF.Fail("SelectVKS", "not a scanner", ERROR_CONNECT_INTERFACE_UNAVAILABLE);
  }
  // A device selected anew is not claimed yet.
  m_DeviceLock.Release();
  // ReadDWORD and WriteDWORD refuse to work until InitializeVKS has claimed the new device.
  m_bInitialised = false;
  return VF.Ok("SelectVKS");
}

// The claim comes before the first request to the device, and a failed speed query gives it back
// so that others can use the scanner.
int CVKS4100Firewire::InitializeVKS(CVKS4100FirewireOwner *pOwner) {
  Trace(TRACE, "Start VF::InitializeVKS, pOwner: 0x%08lx", TraceAddress(pOwner));
  if (pOwner == nullptr)
    return VF.Fail("InitializeVKS", "no owner", ERROR_GENERAL_POINTER_MISSING);
  m_pOwner = pOwner;
  if (IsTransferRunning())
    return VF.Fail("InitializeVKS", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (!m_DeviceLock.Claim(m_DevicePath))
    return VF.Fail("InitializeVKS", "device used by other", ERROR_CONNECT_USED_BY_OTHER);
  driver::InitializeRequest(m_DevicePath);
  uint32_t nSpeed[2] = {0, 0};
  if (!driver::GetMaxSpeed2VKS(m_DevicePath, 0, &nSpeed[0]) || !driver::GetMaxSpeed2VKS(m_DevicePath, 1, &nSpeed[1])) {
    m_DeviceLock.Release();
    return VF.Fail("InitializeVKS", "speed query failed", ERROR_GENERAL_DEVICE_BUSY);
  }
  // The lower of the two answers is kept, so 2 and 1 give 1. AllocResources uses it for bandwidth,
  // channel register and receive resources.
  m_MaxSpeed = nSpeed[0] < nSpeed[1] ? nSpeed[0] : nSpeed[1];
  // This has to be set before the write below, because WriteDWORD refuses while it is false.
  m_bInitialised = true;
  // A client that ended without stopping its transfer leaves the scanner
  // streaming, and a streaming scanner refuses its video mode, channel and
  // sizes. The stream goes off first; should that fail, the steps that
  // follow report the refusal.
  if (WriteDWORD(STREAM_REGISTER, 0) <= 0)
    Trace(ERROR, "VF::InitializeVKS, the stream could not be switched off");
  return VF.Ok("InitializeVKS");
}

int CVKS4100Firewire::DeinitializeVKS() {
  Trace(TRACE, "Start VF::DeinitializeVKS");
  if (!m_bInitialised)
    return VF.Fail("DeinitializeVKS", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  // Stopping comes first: it writes the stream register through WriteDWORD, which needs
  // m_bInitialised, and it accesses the device, which needs the claim.
  StopTransferringProfiles();
  m_DeviceLock.Release();
  // Without its claim the device must not be accessed any more.
  m_bInitialised = false;
  return VF.Ok("DeinitializeVKS");
}

// The caller's value is written only when the read succeeds.
int CVKS4100Firewire::ReadDWORD(uint32_t Adress, uint32_t *pValue) {
  Trace(TRACE, "Start VF::ReadDWORD, Adress: 0x%08x", Adress);
  if (!m_bInitialised)
    return VF.Fail("ReadDWORD", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (pValue == nullptr)
    return VF.Fail("ReadDWORD", "no value pointer", ERROR_GENERAL_POINTER_MISSING);
  return AccessRegister("ReadDWORD", Adress, pValue, 0);
}

int CVKS4100Firewire::WriteDWORD(uint32_t Adress, uint32_t Value) {
  Trace(TRACE, "Start VF::WriteDWORD, Adress: 0x%08x, Value: 0x%08x", Adress, Value);
  if (!m_bInitialised)
    return VF.Fail("WriteDWORD", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  // The null pointer is what makes AccessRegister write instead of read.
  return AccessRegister("WriteDWORD", Adress, nullptr, Value);
}

// Up to five attempts; a time-out of the driver pauses and tries again, any
// other error ends at once. The fifth failure is posted to the error window.
int CVKS4100Firewire::AccessRegister(const char *pOperation, uint32_t Adress, uint32_t *pValue, uint32_t nWriteValue) {
  for (int nAttempt = 1;; ++nAttempt) {
    uint32_t nValue = 0;
    const int nResult = pValue != nullptr ? driver::ReadDWORD(m_DevicePath, Adress, &nValue)
                                          : driver::WriteDWORD(m_DevicePath, Adress, nWriteValue);
    if (nResult == 0) {
      if (pValue != nullptr)
        *pValue = nValue;
      return VF.Ok(pOperation);
    }
    // This test stands before the one for the kind of error. Four time-outs followed by a
    // different error therefore still notify the window and return ERROR_GENERAL_DEVICE_BUSY,
    // while the same error on an earlier attempt returns ERROR_GENERAL_ADDRESS_ACCESS without a
    // message.
    if (nAttempt == REGISTER_ATTEMPTS) {
      PostMessageTo(m_ErrorWnd, m_ErrorMsg, m_ErrorWParam, ERROR_NOTIFY_FIREWIRE);
      return VF.Fail(pOperation, "five attempts failed", ERROR_GENERAL_DEVICE_BUSY);
    }
    if (nResult != SYSTEM_ERROR_SEM_TIMEOUT)
      return VF.Fail(pOperation, "register access failed", ERROR_GENERAL_ADDRESS_ACCESS);
    Sleep(TIMEOUT_PAUSE_MS);
  }
}

// A new registration replaces the previous one and applies from the next access that fails five
// times.
int CVKS4100Firewire::RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  Trace(TRACE, "Start VF::RegisterErrorMsg, Msg: 0x%08x, hWnd: 0x%08lx, WParam: 0x%08lx", Msg, TraceAddress(hWnd),
        static_cast<unsigned long>(WParam));
  m_ErrorMsg = Msg;
  m_ErrorWnd = hWnd;
  m_ErrorWParam = WParam;
  return VF.Ok("RegisterErrorMsg");
}

} // namespace vks
