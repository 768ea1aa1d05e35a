// The legacy plain-name family: caller-cleans-up functions that look their
// handle up like the s_ family, call one operation and mostly report true
// when it returned 1 or more. A handle not in the table gives false or 0, an
// exception false or the legacy code of a busy device.
#include "frame/LegacyExports.h"

#include "VKS_legacy.h"
#include "frame/DeviceCall.h"
#include "platform/MessageBox.h"
#include "profile/Timestamp.h"

namespace vks::legacy {

namespace {

// Serves the old boolean and small-integer calling convention on top of the device object. Most
// exports pass their handle through ON_DEVICE or ON_LEGACY, which run one operation on the device
// found for it; the raw result is then narrowed by Bool, clamped at 0 or translated through one of
// the code tables. Operations that need several calls, an inverted bit or a substituted argument
// are functions in vks::legacy, which take the device itself and leave the handle to the export.
// Nothing is kept here between calls: the tables are constant and the state belongs to the device.
struct CodeMapping {
  int nResult;
  int nLegacy;
};

// The legacy code of nResult, or nOther when the table does not list it.
template <size_t N> int MapResult(const CodeMapping (&table)[N], int nResult, int nOther) {
  // N is deduced from the array, so a table can grow without a count to maintain. The first match
  // wins, so a result listed twice takes the earlier code.
  for (const CodeMapping &entry : table)
    if (entry.nResult == nResult)
      return entry.nLegacy;
  // The caller's nOther decides what an unlisted result means: passing nResult keeps it as it is,
  // passing 1 folds it into the plain success value.
  return nOther;
}

// Used with the result itself as fallback, so ERROR_PARTIAL_ZERO becomes -5 while an unlisted
// result keeps its own number. Adding an entry therefore changes what existing callers receive for
// that error.
const CodeMapping kPartialProfileCodes[] = {
    {ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE, -1},
    {ERROR_PARTIAL_NOT_PARTIAL_CONFIG, -2},
    {ERROR_PARTIAL_POINT_DATA_TOO_HIGH, -3},
    {ERROR_PARTIAL_POINT_COUNT_TOO_HIGH, -4},
    {ERROR_PARTIAL_ZERO, -5},
    {ERROR_PARTIAL_POINT_UNIT, -6},
    {ERROR_PARTIAL_DATA_UNIT, -7},
};
// No entry gives -2. Unlisted results, positive ones included, pass through ModuleResultCode
// unchanged.
const CodeMapping kModuleResultCodes[] = {
    {ERROR_RESULT_NO_PROFILE, -1},       {ERROR_RESULT_NOT_DIVISIBLE, -3}, {ERROR_RESULT_NOT_FOUND, -4},
    {ERROR_RESULT_BUFFER_TOO_SMALL, -5}, {ERROR_RESULT_WRONG_SIZE, -6},
};
// The codes are particular to this call: a busy device is -2 here but -1 in kStopCmmCodes, so the
// two tables can't be merged.
const CodeMapping kStartCmmCodes[] = {
    {ERROR_CMM_ZERO_DIVISOR, -1},
    {ERROR_GENERAL_DEVICE_BUSY, -2},
    {ERROR_CMM_NO_PROFILES, -3},
    {ERROR_CMM_NOT_ENOUGH_TRIGGERED, -4},
};
// Has no -2, and shares only the -3 for missing profiles with the start table.
const CodeMapping kStopCmmCodes[] = {
    {ERROR_GENERAL_DEVICE_BUSY, -1},
    {ERROR_CMM_NO_PROFILES, -3},
};

// Equals 1 << 25. The register bit and the legacy flag have opposite senses, so GetTrigger and
// SetTrigger must both invert it to stay consistent with each other.
constexpr uint32_t kTriggerBit = 0x02000000;

} // namespace

// Only an exact 1 is replaced. Zero and negative values go to the device as they are; no range
// check happens here.
int SetBufferCount(CDLLInterfaceVKS &device, int Value) { return device.SetBufferCount(Value == 1 ? 2 : Value); }

// Uses *pValue twice: first as the destination of the whole register, then for the flag that
// replaces it. A register of 0x02000005 has the bit set and gives 0; 0x00000005 gives 1.
int GetTrigger(CDLLInterfaceVKS &device, unsigned int *pValue) {
  const int nResult = device.GetFeature(FEATURE_FUNCTION_TRIGGER, pValue);
  // Converts only after a successful read, because otherwise *pValue need not hold a register
  // value to test.
  if (nResult >= 1)
    *pValue = (*pValue & kTriggerBit) == 0 ? 1 : 0;
  // The result of the read is returned, not the flag; the export narrows it to a boolean.
  return nResult;
}

// Reads the register, changes one bit and writes it back, so the other bits survive. From
// 0x02000005, a bValue of 1 writes 0x00000005 and a bValue of 0 writes 0x02000005.
int SetTrigger(CDLLInterfaceVKS &device, unsigned int bValue) {
  uint32_t nValue = 0;
  const int nResult = device.GetFeature(FEATURE_FUNCTION_TRIGGER, &nValue);
  // Without a successful read nValue is no sound base, and writing it could wipe the register's
  // other bits.
  if (nResult < 1)
    return nResult;
  // Clearing first makes the outcome independent of the old state; the bit is then set only for a
  // bValue of 0. Any nonzero bValue counts as on, not just 1.
  nValue &= ~kTriggerBit;
  if (bValue == 0)
    nValue |= kTriggerBit;
  // The caller gets the result of the write; the successful read before it leaves no trace in the
  // return value.
  return device.SetFeature(FEATURE_FUNCTION_TRIGGER, nValue);
}

// bEnable matters only on the IEEE 1394 path, where any nonzero value starts the transfer. On the
// other path it is ignored, so a call with 0 still asks for a profile.
int GetProfile(CDLLInterfaceVKS &device, int bEnable) {
  if (device.IsFirewire() == 1)
    return device.TransferProfiles(CONTINUOUS_TRANSFER, bEnable != 0);
  return device.GetProfile();
}

int GetActualProfile(CDLLInterfaceVKS &device, unsigned char *pBuffer, unsigned int nBufferSize, int ProfileConfig,
                     unsigned int *pLostProfiles) {
  // The raw result is kept so that end of file can be recognised before the return below flattens
  // it.
  const int nResult = device.GetActualProfile(pBuffer, nBufferSize, ProfileConfig, pLostProfiles);
  // Legacy callers read until they get 0; the recording is closed for them.
  if (nResult == ERROR_TRANSFER_END_OF_FILE)
    device.LoadProfiles(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Zero and negative results all come back as 0, so a caller can't tell an error from a missing
  // profile. A positive result keeps its value.
  return nResult > 0 ? nResult : 0;
}

int LoadProfiles(CDLLInterfaceVKS &device, const char *pFilename, unsigned int *pPointCount,
                 PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType) {
  // Stands in when the caller passes no window, because the point count is delivered through this
  // structure. LoadProfiles and pPointCount therefore work even for exports that have no window
  // parameter.
  PartialProfile internal = {0, 0, 0, 0};
  PartialProfile *pPartial = pPartialProfile != nullptr ? pPartialProfile : &internal;
  // Receives a value that the legacy signature has no place for; it is dropped on return.
  unsigned int nRearrangement = 0;
  const int nResult = device.LoadProfiles(pFilename, pPartial, pProfileConfig, pScannerType, &nRearrangement);
  // *pPointCount is written only on success, so after a failure the caller's variable keeps its
  // old content.
  if (nResult >= 1 && pPointCount != nullptr)
    *pPointCount = pPartial->PointCount;
  return nResult;
}

int SetPartialProfile(CDLLInterfaceVKS &device, unsigned int StartPoint, unsigned int StartPointData,
                      unsigned int PointCount, unsigned int PointDataWidth) {
  // Filled by position, so the four values must stay in the field order of PartialProfile.
  PartialProfile partial = {StartPoint, StartPointData, PointCount, PointDataWidth};
  const int nResult = device.SetPartialProfile(&partial);
  // The second nResult is the fallback: success and unlisted errors reach the caller with their
  // own numbers.
  return MapResult(kPartialProfileCodes, nResult, nResult);
}

// Fixes the transfer type to continuous and the file type to FILE_TYPE_VKS, since legacy callers
// can choose neither. pFilename is null when the call comes from the export without a file name.
int StartTransmissionAndCmmTrigger(CDLLInterfaceVKS &device, unsigned int cmmTrigger, unsigned int nProfilesForerun,
                                   const char *pFilename, unsigned int nTimeout) {
  const int nResult = device.StartTransmissionAndCmmTrigger(cmmTrigger, CONTINUOUS_TRANSFER, nProfilesForerun,
                                                            pFilename, FILE_TYPE_VKS, nTimeout);
  // Results outside the table come back as 1, whatever their value. For example,
  // ERROR_CMM_NO_PROFILES gives -3, while a result of 2 gives 1.
  return MapResult(kStartCmmCodes, nResult, 1);
}

// Any nonzero polarity is turned into true before it reaches the device.
int StopTransmissionAndCmmTrigger(CDLLInterfaceVKS &device, int bCmmTriggerPolarity, unsigned int nTimeout) {
  const int nResult = device.StopTransmissionAndCmmTrigger(bCmmTriggerPolarity != 0, nTimeout);
  // The same fallback of 1 as for the start, but with the stop table, so a busy device gives -1
  // here.
  return MapResult(kStopCmmCodes, nResult, 1);
}

// Takes a finished result instead of a device, because its export calls an s_ function that does
// the handle lookup itself. ERROR_RESULT_NOT_FOUND becomes -4, for example.
int ModuleResultCode(int nResult) { return MapResult(kModuleResultCodes, nResult, nResult); }

} // namespace vks::legacy

namespace {

// The comparison matters: a plain conversion could turn a negative error code into a nonzero,
// hence true, value. A result of 2 gives 1; 0 and -5 give 0.
VKSBool Bool(int nResult) { return nResult >= 1 ? 1 : 0; }

// Both creation exports end here with a null handle, so a handle for the other functions has to
// come from elsewhere.
DeviceHandle RefuseLegacyCreation() {
  vks::ShowMessageBox("You must recompile the programm to use the new VKS.dll format!", "Error");
  return nullptr;
}

// GetLargePictures and SetLargePictures: the feature is gone.
VKSBool NoLargePictures() { return 0; }

} // namespace

// A boolean export that calls one device operation.
#define LEGACY_BOOL(handle, call) Bool(ON_DEVICE(handle, call))
// An export that calls one of the legacy operations above.
#define ON_LEGACY(handle, function, ...)                                                                               \
  ::vks::OnDevice(__func__, handle,                                                                                    \
                  [&](::vks::CDLLInterfaceVKS &device) { return vks::legacy::function(device, __VA_ARGS__); })

extern "C" {

// ---- creation and deletion ----

VKS_API DeviceHandle VKS_CDECL CreateVKSFirewire(void) {
  // The typed null is the value for an exception, so a failure while showing the message looks the
  // same to the caller as the refusal itself.
  return vks::ExportCall(__func__, DeviceHandle{nullptr}, RefuseLegacyCreation);
}
VKS_API DeviceHandle VKS_CDECL CreateVKSSerial(void) {
  return vks::ExportCall(__func__, DeviceHandle{nullptr}, RefuseLegacyCreation);
}
// Passes the handle on unresolved, so both families delete a device through the same function.
VKS_API VKSBool VKS_CDECL DelDevice(DeviceHandle pVKS) { return Bool(s_DelDevice(pVKS)); }

// ---- connection ----

VKS_API VKSBool VKS_CDECL Connect(DeviceHandle pVKS) { return LEGACY_BOOL(pVKS, Connect()); }
VKS_API VKSBool VKS_CDECL IsFirewire(DeviceHandle pVKS) { return LEGACY_BOOL(pVKS, IsFirewire()); }
VKS_API VKSBool VKS_CDECL IsSerial(DeviceHandle pVKS) { return LEGACY_BOOL(pVKS, IsSerial()); }
VKS_API VKSBool VKS_CDECL IsTransferingProfiles(DeviceHandle pVKS) {
  return LEGACY_BOOL(pVKS, IsTransferingProfiles());
}
// Keeps a positive result as a number instead of narrowing it to a boolean; errors and an unknown
// handle both read as 0.
VKS_API int VKS_CDECL GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize) {
  const int nResult = ON_DEVICE(pVKS, GetDeviceInterfaces(pInterfaces, nSize));
  return nResult > 0 ? nResult : 0;
}
// The result is dropped because the legacy signature returns nothing. A caller notices neither a
// refused interface nor an unknown handle here.
VKS_API void VKS_CDECL SetDeviceInterface(DeviceHandle pVKS, unsigned int nInterface, int nAdditional) {
  ON_DEVICE(pVKS, SetDeviceInterface(nInterface, nAdditional));
}

// ---- identity ----

VKS_API VKSBool VKS_CDECL GetDeviceName(DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize) {
  // One device operation delivers both names; the null pointer and size 0 mark the vendor name as
  // not wanted.
  return LEGACY_BOOL(pVKS, GetDeviceName(pDevName, nDevNameSize, nullptr, 0));
}
VKS_API VKSBool VKS_CDECL GetDeviceVendorName(DeviceHandle pVKS, char *pVenName, unsigned int nVenNameSize) {
  // The mirror image of GetDeviceName: here the device name is the half left out.
  return LEGACY_BOOL(pVKS, GetDeviceName(nullptr, 0, pVenName, nVenNameSize));
}
VKS_API VKSBool VKS_CDECL GetSerialNr(DeviceHandle pVKS, unsigned int *pValue) {
  return LEGACY_BOOL(pVKS, GetFeature(FEATURE_FUNCTION_SERIAL, pValue));
}
VKS_API VKSBool VKS_CDECL GetVKSVersions(DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2) {
  return LEGACY_BOOL(pVKS, GetVKSVersions(pDSP, pFPGA1, pFPGA2));
}

// ---- configuration ----

VKS_API VKSBool VKS_CDECL GetResolution(DeviceHandle pVKS, unsigned int *pValue) {
  return LEGACY_BOOL(pVKS, GetResolution(pValue));
}
VKS_API VKSBool VKS_CDECL SetResolution(DeviceHandle pVKS, unsigned int Value) {
  return LEGACY_BOOL(pVKS, SetResolution(Value));
}
VKS_API VKSBool VKS_CDECL GetPacketSize(DeviceHandle pVKS, unsigned int *pValue) {
  return LEGACY_BOOL(pVKS, GetPacketSize(pValue));
}
VKS_API VKSBool VKS_CDECL SetPacketSize(DeviceHandle pVKS, unsigned int Value) {
  return LEGACY_BOOL(pVKS, SetPacketSize(Value));
}
VKS_API VKSBool VKS_CDECL GetMinMaxPacketSize(DeviceHandle pVKS, unsigned int *pMinPacketSize,
                                              unsigned int *pMaxPacketSize) {
  return LEGACY_BOOL(pVKS, GetMinMaxPacketSize(pMinPacketSize, pMaxPacketSize));
}
VKS_API VKSBool VKS_CDECL GetBufferCount(DeviceHandle pVKS, int *pValue) {
  return LEGACY_BOOL(pVKS, GetBufferCount(pValue));
}
VKS_API VKSBool VKS_CDECL SetBufferCount(DeviceHandle pVKS, int Value) {
  // Goes through ON_LEGACY so that the replacement of 1 applies. The macro qualifies the name with
  // vks::legacy, which keeps the call from resolving to this export of the same name.
  return Bool(ON_LEGACY(pVKS, SetBufferCount, Value));
}
VKS_API VKSBool VKS_CDECL GetProfileConfig(DeviceHandle pVKS, int *pValue) {
  return LEGACY_BOOL(pVKS, GetProfileConfig(pValue));
}
VKS_API VKSBool VKS_CDECL SetProfileConfig(DeviceHandle pVKS, int Value) {
  return LEGACY_BOOL(pVKS, SetProfileConfig(Value));
}
VKS_API VKSBool VKS_CDECL SetMaxFileSize(DeviceHandle pVKS, int Value) {
  return LEGACY_BOOL(pVKS, SetMaxFileSize(Value));
}
VKS_API VKSBool VKS_CDECL GetMainPeak(DeviceHandle pVKS, unsigned int *pValue) {
  return LEGACY_BOOL(pVKS, GetMainReflection(pValue));
}
VKS_API VKSBool VKS_CDECL SetMainPeak(DeviceHandle pVKS, unsigned int Value) {
  return LEGACY_BOOL(pVKS, SetMainReflection(Value));
}
VKS_API VKSBool VKS_CDECL GetPartialProfileUnitSize(DeviceHandle pVKS, unsigned int *pUnitSizePoint,
                                                    unsigned int *pUnitSizePointData) {
  return LEGACY_BOOL(pVKS, GetPartialProfileUnitSize(pUnitSizePoint, pUnitSizePointData));
}
VKS_API int VKS_CDECL SetPartialProfile(DeviceHandle pVKS, unsigned int StartPoint, unsigned int StartPointData,
                                        unsigned int PointCount, unsigned int PointDataWidth) {
  // Returned without Bool, since that would flatten the codes -1 to -7 to 0. An unknown handle
  // gives 0 and so stays distinct from them.
  return ON_LEGACY(pVKS, SetPartialProfile, StartPoint, StartPointData, PointCount, PointDataWidth);
}

// ---- feature registers ----

#define LEGACY_FEATURE(Name, Address)                                                                                  \
  VKS_API VKSBool VKS_CDECL Get##Name(DeviceHandle pVKS, unsigned int *pValue) {                                       \
    return LEGACY_BOOL(pVKS, GetFeature(Address, pValue));                                                             \
  }                                                                                                                    \
  VKS_API VKSBool VKS_CDECL Set##Name(DeviceHandle pVKS, unsigned int Value) {                                         \
    return LEGACY_BOOL(pVKS, SetFeature(Address, Value));                                                              \
  }
// Each line defines a getter and a setter for one register; this one makes GetLaserPower and
// SetLaserPower. Values pass unmodified and a setter writes the whole register. Trigger_2 shares
// its register with GetTrigger and SetTrigger but skips their bit handling: a register of
// 0x02000000 reads as 0x02000000 through GetTrigger_2 and as 0 through GetTrigger.
LEGACY_FEATURE(LaserPower, FEATURE_FUNCTION_LASERPOWER)
LEGACY_FEATURE(MeasuringField, FEATURE_FUNCTION_MEASURINGFIELD)
LEGACY_FEATURE(Shutter, FEATURE_FUNCTION_SHUTTERTIME)
LEGACY_FEATURE(DeadTime, FEATURE_FUNCTION_IDLETIME)
LEGACY_FEATURE(Exposure, FEATURE_FUNCTION_EXPOSURE)
LEGACY_FEATURE(Threshold, FEATURE_FUNCTION_THRESHOLD)
LEGACY_FEATURE(VideoMonitor, FEATURE_FUNCTION_MAINTENANCEFUNCTIONS)
LEGACY_FEATURE(AnalogFrequency, FEATURE_FUNCTION_ANALOGFREQUENCY)
LEGACY_FEATURE(AnalogOutputsModes, FEATURE_FUNCTION_ANALOGOUTPUTSMODES)
LEGACY_FEATURE(CMMTrigger, FEATURE_FUNCTION_CMMTRIGGER)
LEGACY_FEATURE(Trigger_2, FEATURE_FUNCTION_TRIGGER)
#undef LEGACY_FEATURE

VKS_API VKSBool VKS_CDECL GetTrigger(DeviceHandle pVKS, unsigned int *pValue) {
  return Bool(ON_LEGACY(pVKS, GetTrigger, pValue));
}
VKS_API VKSBool VKS_CDECL SetTrigger(DeviceHandle pVKS, unsigned int bValue) {
  return Bool(ON_LEGACY(pVKS, SetTrigger, bValue));
}
// The handle isn't looked up and the output value isn't written, so the caller's variable stays as
// it was.
VKS_API VKSBool VKS_CDECL GetLargePictures(DeviceHandle, unsigned int *) { return NoLargePictures(); }
VKS_API VKSBool VKS_CDECL SetLargePictures(DeviceHandle, unsigned int) { return NoLargePictures(); }
VKS_API VKSBool VKS_CDECL WritePostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter,
                                                       unsigned int nSize) {
  return LEGACY_BOOL(pVKS, WritePostProcessingParameter(pParameter, nSize));
}

// ---- transfers ----

VKS_API VKSBool VKS_CDECL GetProfile(DeviceHandle pVKS, int bEnable) {
  return Bool(ON_LEGACY(pVKS, GetProfile, bEnable));
}
VKS_API VKSBool VKS_CDECL EnableShots(DeviceHandle pVKS, int bEnable) {
  return LEGACY_BOOL(pVKS, TransferProfiles(SHOT_TRANSFER, bEnable != 0));
}
VKS_API VKSBool VKS_CDECL OneShot(DeviceHandle pVKS) { return LEGACY_BOOL(pVKS, MultiShot(1)); }
VKS_API VKSBool VKS_CDECL MultiShot(DeviceHandle pVKS, unsigned int nCount) {
  return LEGACY_BOOL(pVKS, MultiShot(nCount));
}
VKS_API int VKS_CDECL GetActualProfile(DeviceHandle pVKS, unsigned char *pBuffer, unsigned int nBufferSize,
                                       int ProfileConfig) {
  // Null for the lost-profile count, which this older signature can't return; GetActualProfile_2
  // passes the caller's pointer instead.
  return ON_LEGACY(pVKS, GetActualProfile, pBuffer, nBufferSize, ProfileConfig, nullptr);
}
VKS_API int VKS_CDECL GetActualProfile_2(DeviceHandle pVKS, unsigned char *pBuffer, unsigned int nBufferSize,
                                         int ProfileConfig, unsigned int *pLostProfiles) {
  return ON_LEGACY(pVKS, GetActualProfile, pBuffer, nBufferSize, ProfileConfig, pLostProfiles);
}
VKS_API VKSBool VKS_CDECL RegisterCallback(DeviceHandle pVKS, ProfileCallback pCallback) {
  return LEGACY_BOOL(pVKS, RegisterCallback(pCallback));
}
// CALLBACK_TYPE_STDCALL must accompany the cast pointer, because after the cast the type no longer
// shows the real calling convention. On 32-bit x86, calling a function with the wrong convention
// unbalances the stack.
VKS_API VKSBool VKS_CDECL RegisterCallback_2(DeviceHandle pVKS, ProfileCallbackStdcall pCallback, void *pUserData) {
  // The interface object keeps both callback types under one pointer type.
  return LEGACY_BOOL(
      pVKS, RegisterCallback(CALLBACK_TYPE_STDCALL, reinterpret_cast<ProfileCallbackCdecl>(pCallback), pUserData));
}
VKS_API VKSBool VKS_CDECL RegisterErrorMsg(DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  return LEGACY_BOOL(pVKS, RegisterErrorMsg(Msg, hWnd, WParam));
}
VKS_API int VKS_CDECL StartTransmissionAndCmmTrigger(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                     unsigned int nProfilesForerun, unsigned int nTimeout) {
  // The null takes the place of the file name that only the _2 variant accepts.
  return ON_LEGACY(pVKS, StartTransmissionAndCmmTrigger, cmmTrigger, nProfilesForerun, nullptr, nTimeout);
}
VKS_API int VKS_CDECL StartTransmissionAndCmmTrigger_2(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                       unsigned int nProfilesForerun, const char *pFilename,
                                                       unsigned int nTimeout) {
  return ON_LEGACY(pVKS, StartTransmissionAndCmmTrigger, cmmTrigger, nProfilesForerun, pFilename, nTimeout);
}
VKS_API int VKS_CDECL StopTransmissionAndCmmTrigger(DeviceHandle pVKS, int bCmmTriggerPolarity, unsigned int nTimeout) {
  return ON_LEGACY(pVKS, StopTransmissionAndCmmTrigger, bCmmTriggerPolarity, nTimeout);
}

// ---- recording and playback ----

VKS_API VKSBool VKS_CDECL SaveProfiles(DeviceHandle pVKS, const char *pFilename) {
  return LEGACY_BOOL(pVKS, SaveProfiles(pFilename, FILE_TYPE_VKS));
}
VKS_API VKSBool VKS_CDECL LoadProfiles(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                       int *pProfileConfig) {
  // The three LoadProfiles exports share one operation and differ in which outputs they leave
  // null; here the window and the scanner type are missing.
  return Bool(ON_LEGACY(pVKS, LoadProfiles, pFilename, pPointCount, nullptr, pProfileConfig, nullptr));
}
VKS_API VKSBool VKS_CDECL LoadProfiles_2(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                         PartialProfile *pPartialProfile, int *pProfileConfig) {
  return Bool(ON_LEGACY(pVKS, LoadProfiles, pFilename, pPointCount, pPartialProfile, pProfileConfig, nullptr));
}
VKS_API VKSBool VKS_CDECL LoadProfiles_3(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                         PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType) {
  return Bool(ON_LEGACY(pVKS, LoadProfiles, pFilename, pPointCount, pPartialProfile, pProfileConfig, pScannerType));
}

// ---- conversions ----

VKS_API int VKS_CDECL ConvertProfile2ModuleResult(DeviceHandle pVKS, const unsigned char *pProfileBuffer,
                                                  unsigned int nProfileBufferSize, unsigned char *pModuleResultBuffer,
                                                  unsigned int nResultBufferSize, PartialProfile *pPartialProfile) {
  // An unknown handle gives 0, which the table leaves unchanged.
  return vks::legacy::ModuleResultCode(s_ConvertProfile2ModuleResult(
      pVKS, pProfileBuffer, nProfileBufferSize, pModuleResultBuffer, nResultBufferSize, pPartialProfile));
}
VKS_API double VKS_CDECL Timestamp2Double(const unsigned char *pCycleTime) {
  // The vks:: qualifier is essential: inside this function the bare name would find the export
  // itself and recurse.
  return vks::ExportCall(__func__, 0.0, [&] { return vks::Timestamp2Double(pCycleTime); });
}
// The two flags are VKSBool here but unsigned int in the s_ export, so the pointers can't simply
// be handed to the same function; a separate legacy variant writes them.
VKS_API VKSBool VKS_CDECL Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                                           VKSBool *pCmmTrigger, VKSBool *pCmmActive,
                                                           unsigned int *pCmmCount) {
  return vks::ExportCall(__func__, VKSBool{0}, [&] {
    return Bool(
        vks::LegacyTimestamp2CmmTriggerAndInCounter(pTimestamp, pInCounter, pCmmTrigger, pCmmActive, pCmmCount));
  });
}

} // extern "C"
