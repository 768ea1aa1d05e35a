// The s_ family: every export looks its handle up and calls the device
// object; an unknown handle gives 0 and calls nothing, an exception gives
// the general failure. The c_ family and the
// plain names forward to these (CdeclExports.cpp).
#include "VKS.h"
#include "frame/CDeviceTable.h"
#include "frame/DeviceCall.h"
#include "frame/ErrorTranslation.h"

using vks::CDeviceTable;
using vks::CDLLInterfaceVKS;
using vks::ExportCall;
using vks::OnDevice;

extern "C" {

// DeviceHandle{nullptr} fixes the result type of ExportCall; a bare nullptr would deduce its own
// type. The caller gets null both when Create runs out of memory and when an exception ends here,
// and the exports built on OnDevice answer a null handle with 0.
VKS_API DeviceHandle VKS_STDCALL s_CreateVKSFirewire(void) {
  return ExportCall(__func__, DeviceHandle{nullptr}, [] { return CDeviceTable::Instance().CreateFirewire(); });
}
VKS_API DeviceHandle VKS_STDCALL s_CreateVKSSerial(void) {
  return ExportCall(__func__, DeviceHandle{nullptr}, [] { return CDeviceTable::Instance().CreateSerial(); });
}
// Does not go through OnDevice: the reference OnDevice holds would itself count as a call in
// progress, and Delete would wait for it until its limit of 60 s. The result is 1 also when the
// table is already empty, whatever the handle. EXPORT_GENERAL_FAILURE has the same value as the
// busy result of a deletion that timed out.
VKS_API int VKS_STDCALL s_DelDevice(DeviceHandle pVKS) {
  return ExportCall(__func__, vks::EXPORT_GENERAL_FAILURE, [&] { return CDeviceTable::Instance().Delete(pVKS); });
}

// The device reference taken by ON_DEVICE lives until Connect returns, so an s_DelDevice on
// another thread waits for this call before it destroys the object. The macro expands __func__ in
// this function, so the trace of an exception names this export.
VKS_API int VKS_STDCALL s_Connect(DeviceHandle pVKS) { return ON_DEVICE(pVKS, Connect()); }
// Leaves the handle in the table, so later calls still find the device object until s_DelDevice
// removes it.
VKS_API int VKS_STDCALL s_Disconnect(DeviceHandle pVKS) { return ON_DEVICE(pVKS, Disconnect()); }
VKS_API int VKS_STDCALL s_GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize) {
  return ON_DEVICE(pVKS, GetDeviceInterfaces(pInterfaces, nSize));
}
VKS_API int VKS_STDCALL s_SetDeviceInterface(DeviceHandle pVKS, unsigned int nInterface, int nAdditional) {
  return ON_DEVICE(pVKS, SetDeviceInterface(nInterface, nAdditional));
}
// Either buffer may be null and is then skipped. The device name is filled before the vendor name
// is read, so a failure may leave pDevName already written.
VKS_API int VKS_STDCALL s_GetDeviceName(DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize, char *pVenName,
                                        unsigned int nVenNameSize) {
  return ON_DEVICE(pVKS, GetDeviceName(pDevName, nDevNameSize, pVenName, nVenNameSize));
}
VKS_API int VKS_STDCALL s_GetVKSVersions(DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2) {
  return ON_DEVICE(pVKS, GetVKSVersions(pDSP, pFPGA1, pFPGA2));
}
// Pointers are passed on untested at this layer, so a device method has to check its own, as
// GetFeature does with pValue.
VKS_API int VKS_STDCALL s_GetResolution(DeviceHandle pVKS, unsigned int *pValue) {
  return ON_DEVICE(pVKS, GetResolution(pValue));
}
VKS_API int VKS_STDCALL s_SetResolution(DeviceHandle pVKS, unsigned int Value) {
  return ON_DEVICE(pVKS, SetResolution(Value));
}
// On success the result is the number of entries written, not a plain 1. A handle not in the table
// gives 0, the same as a table without a matching resolution.
VKS_API int VKS_STDCALL s_GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize) {
  return ON_DEVICE(pVKS, GetResolutions(pValue, nSize));
}
VKS_API int VKS_STDCALL s_GetPacketSize(DeviceHandle pVKS, unsigned int *pValue) {
  return ON_DEVICE(pVKS, GetPacketSize(pValue));
}
VKS_API int VKS_STDCALL s_SetPacketSize(DeviceHandle pVKS, unsigned int Value) {
  return ON_DEVICE(pVKS, SetPacketSize(Value));
}
VKS_API int VKS_STDCALL s_GetMinMaxPacketSize(DeviceHandle pVKS, unsigned int *pMinPacketSize,
                                              unsigned int *pMaxPacketSize) {
  return ON_DEVICE(pVKS, GetMinMaxPacketSize(pMinPacketSize, pMaxPacketSize));
}
VKS_API int VKS_STDCALL s_GetBufferCount(DeviceHandle pVKS, int *pValue) {
  return ON_DEVICE(pVKS, GetBufferCount(pValue));
}
VKS_API int VKS_STDCALL s_SetBufferCount(DeviceHandle pVKS, int Value) {
  return ON_DEVICE(pVKS, SetBufferCount(Value));
}
VKS_API int VKS_STDCALL s_GetProfileConfig(DeviceHandle pVKS, int *pProfileConfig) {
  return ON_DEVICE(pVKS, GetProfileConfig(pProfileConfig));
}
VKS_API int VKS_STDCALL s_SetProfileConfig(DeviceHandle pVKS, int ProfileConfig) {
  return ON_DEVICE(pVKS, SetProfileConfig(ProfileConfig));
}
VKS_API int VKS_STDCALL s_GetMainReflection(DeviceHandle pVKS, unsigned int *pValue) {
  return ON_DEVICE(pVKS, GetMainReflection(pValue));
}
VKS_API int VKS_STDCALL s_SetMainReflection(DeviceHandle pVKS, unsigned int Value) {
  return ON_DEVICE(pVKS, SetMainReflection(Value));
}
// For FEATURE_FUNCTION_REARRANGEMENT_PROFILE the result can come from the container height
// calculation, so a caller should test for a value above 0 and not for exactly 1.
VKS_API int VKS_STDCALL s_GetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int *pValue) {
  return ON_DEVICE(pVKS, GetFeature(Function, pValue));
}
VKS_API int VKS_STDCALL s_SetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int Value) {
  return ON_DEVICE(pVKS, SetFeature(Function, Value));
}
VKS_API int VKS_STDCALL s_GetPartialProfileUnitSize(DeviceHandle pVKS, unsigned int *pUnitSizePoint,
                                                    unsigned int *pUnitSizePointData) {
  return ON_DEVICE(pVKS, GetPartialProfileUnitSize(pUnitSizePoint, pUnitSizePointData));
}
VKS_API int VKS_STDCALL s_GetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile) {
  return ON_DEVICE(pVKS, GetPartialProfile(pPartialProfile));
}
VKS_API int VKS_STDCALL s_SetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile) {
  return ON_DEVICE(pVKS, SetPartialProfile(pPartialProfile));
}
VKS_API int VKS_STDCALL s_GetProfileContainerSize(DeviceHandle pVKS, unsigned int *pWidth, unsigned int *pHeight) {
  return ON_DEVICE(pVKS, GetProfileContainerSize(pWidth, pHeight));
}
VKS_API int VKS_STDCALL s_GetMaxProfileContainerSize(DeviceHandle pVKS, unsigned int *pMaxWidth,
                                                     unsigned int *pMaxHeight) {
  return ON_DEVICE(pVKS, GetMaxProfileContainerSize(pMaxWidth, pMaxHeight));
}
VKS_API int VKS_STDCALL s_SetProfileContainerSize(DeviceHandle pVKS, unsigned int nWidth, unsigned int nHeight) {
  return ON_DEVICE(pVKS, SetProfileContainerSize(nWidth, nHeight));
}
// A handle not in the table also gives 0, so a 0 does not prove that the device is a serial one.
VKS_API int VKS_STDCALL s_IsFirewire(DeviceHandle pVKS) { return ON_DEVICE(pVKS, IsFirewire()); }
VKS_API int VKS_STDCALL s_IsSerial(DeviceHandle pVKS) { return ON_DEVICE(pVKS, IsSerial()); }
VKS_API int VKS_STDCALL s_IsTransferingProfiles(DeviceHandle pVKS) { return ON_DEVICE(pVKS, IsTransferingProfiles()); }
// The C interface passes the switch as an int; comparing with 0 makes any other value, such as 2
// or -1, count as true.
VKS_API int VKS_STDCALL s_TransferProfiles(DeviceHandle pVKS, int TransferProfileType, int bEnable) {
  return ON_DEVICE(pVKS, TransferProfiles(TransferProfileType, bEnable != 0));
}
VKS_API int VKS_STDCALL s_TransferVideoStream(DeviceHandle pVKS, int TransferVideoStream, int bEnable,
                                              unsigned int *pWidth, unsigned int *pHeight) {
  return ON_DEVICE(pVKS, TransferVideoStream(TransferVideoStream, bEnable != 0, pWidth, pHeight));
}
VKS_API int VKS_STDCALL s_MultiShot(DeviceHandle pVKS, unsigned int nCount) {
  return ON_DEVICE(pVKS, MultiShot(nCount));
}
VKS_API int VKS_STDCALL s_GetProfile(DeviceHandle pVKS) { return ON_DEVICE(pVKS, GetProfile()); }
VKS_API int VKS_STDCALL s_GetActualProfile(DeviceHandle pVKS, unsigned char *pProfileBuffer,
                                           unsigned int nProfileBufferSize, int ProfileConfig,
                                           unsigned int *pLostProfiles) {
  return ON_DEVICE(pVKS, GetActualProfile(pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles));
}
// The callback has the cdecl type in this stdcall family too, since both families share one
// parameter list and c_RegisterCallback passes its arguments on unchanged. Inside a profile
// callback s_DelDevice is refused with ERROR_GENERAL_TRANSFER_ACTIVE, so a callback cannot delete
// the device that calls it.
VKS_API int VKS_STDCALL s_RegisterCallback(DeviceHandle pVKS, int CallbackType,
                                           ProfileCallbackCdecl pVKSProfileCallback, void *pUserData) {
  return ON_DEVICE(pVKS, RegisterCallback(CallbackType, pVKSProfileCallback, pUserData));
}
VKS_API int VKS_STDCALL s_RegisterErrorMsg(DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  return ON_DEVICE(pVKS, RegisterErrorMsg(Msg, hWnd, WParam));
}
VKS_API int VKS_STDCALL s_GetMaxFileSize(DeviceHandle pVKS, int *pMaxFileSize) {
  return ON_DEVICE(pVKS, GetMaxFileSize(pMaxFileSize));
}
VKS_API int VKS_STDCALL s_SetMaxFileSize(DeviceHandle pVKS, int nMaxFileSize) {
  return ON_DEVICE(pVKS, SetMaxFileSize(nMaxFileSize));
}
VKS_API int VKS_STDCALL s_SaveProfiles(DeviceHandle pVKS, const char *pFilename, int FileType) {
  return ON_DEVICE(pVKS, SaveProfiles(pFilename, FileType));
}
VKS_API int VKS_STDCALL s_LoadProfiles(DeviceHandle pVKS, const char *pFilename, PartialProfile *pPartialProfile,
                                       int *pProfileConfig, int *pScannerType, unsigned int *pRearrengementProfile) {
  return ON_DEVICE(pVKS, LoadProfiles(pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile));
}
VKS_API int VKS_STDCALL s_LoadProfilesGetPos(DeviceHandle pVKS, unsigned int *pActualPosition,
                                             unsigned int *pMaxPosition) {
  return ON_DEVICE(pVKS, LoadProfilesGetPos(pActualPosition, pMaxPosition));
}
VKS_API int VKS_STDCALL s_LoadProfilesSetPos(DeviceHandle pVKS, unsigned int nNewPosition) {
  return ON_DEVICE(pVKS, LoadProfilesSetPos(nNewPosition));
}
// Returns how many words were written: with nSize 10 and a failure at index 4 the result is 4, not
// an error code. A 0 therefore covers an unknown handle, a zero nSize and a failure at the first
// word.
VKS_API int VKS_STDCALL s_WritePostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter,
                                                       unsigned int nSize) {
  return ON_DEVICE(pVKS, WritePostProcessingParameter(pParameter, nSize));
}
// Counts like the write. Elements of pParameter from the returned count on are not filled, so a
// caller may use only that many.
VKS_API int VKS_STDCALL s_ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize) {
  return ON_DEVICE(pVKS, ReadPostProcessingParameter(pParameter, nSize));
}
VKS_API int VKS_STDCALL s_StartTransmissionAndCmmTrigger(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                         int TransferProfileType, unsigned int nProfilesForerun,
                                                         const char *pFilename, int FileType, unsigned int nTimeout) {
  return ON_DEVICE(pVKS, StartTransmissionAndCmmTrigger(cmmTrigger, TransferProfileType, nProfilesForerun, pFilename,
                                                        FileType, nTimeout));
}
// bCmmTriggerPolarity becomes a bool like the bEnable arguments: 0 is false and any other value is
// true.
VKS_API int VKS_STDCALL s_StopTransmissionAndCmmTrigger(DeviceHandle pVKS, int bCmmTriggerPolarity,
                                                        unsigned int nTimeout) {
  return ON_DEVICE(pVKS, StopTransmissionAndCmmTrigger(bCmmTriggerPolarity != 0, nTimeout));
}
// Uses OnDevice directly because the translation is a free function that needs a live handle but
// nothing from the device. With an unknown handle the result is 0 and pString stays untouched; on
// success it is the length with the terminating zero, so even an empty text gives 1.
VKS_API int VKS_STDCALL s_TranslateErrorValue(DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize) {
  return OnDevice(__func__, pVKS,
                  [&](CDLLInterfaceVKS &) { return vks::TranslateErrorValue(nErrorValue, pString, nStringSize); });
}

// Extension: the counts of the current or last transfer and recording.
VKS_API int VKS_GetStreamStatistics(DeviceHandle pVKS, VKSStreamStatistics *pStatistics) {
  return ON_DEVICE(pVKS, GetStreamStatistics(pStatistics));
}

// Extension: the scanner type the millimetre conversions need.
VKS_API int VKS_GetScannerType(DeviceHandle pVKS, int *pScannerType) {
  // Succeeds only while a scanner is connected; the type kept from an earlier connection is not
  // handed out.
  return ON_DEVICE(pVKS, GetScannerType(pScannerType));
}

// Extension: the memory of the write buffers of the next streamed save.
VKS_API int VKS_SetRecordingMemory(DeviceHandle pVKS, unsigned int nMiB) {
  return ON_DEVICE(pVKS, SetRecordingMemory(nMiB));
}
VKS_API int VKS_GetRecordingMemory(DeviceHandle pVKS, unsigned int *pMiB) {
  return ON_DEVICE(pVKS, GetRecordingMemory(pMiB));
}

} // extern "C"
