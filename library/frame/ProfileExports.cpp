// Exports of the profile conversions and timestamps. The conversions need a
// live handle but no device state, except the module-result window, which
// defaults to the device's partial profile. An exception gives the general
// failure.
#include "VKS.h"
#include "frame/CDeviceTable.h"
#include "frame/ExportBoundary.h"
#include "profile/ModuleResult.h"
#include "profile/ProfileValues.h"
#include "profile/Timestamp.h"

using vks::CDeviceTable;
using vks::EXPORT_GENERAL_FAILURE;
using vks::ExportCall;

extern "C" {

// Lets C callers run the profile and timestamp conversions, with the actual work done in the
// profile library. The profile exports first check that the handle is in the device table, then
// pass the caller's buffers on and return the conversion's result unchanged. Two of them use the
// device only as this check, while the module-result export also reads its window and resolution.
// The timestamp exports take no handle and so work without a device.
VKS_API int VKS_STDCALL s_ConvertProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile, int nResolution,
                                                int ProfileConfig, int ScannerType, unsigned int nReflection,
                                                int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,
                                                unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0,
                                                unsigned int *pM1) {
  return ExportCall(__func__, EXPORT_GENERAL_FAILURE, [&] {
    // The reference found is discarded at once; only its presence counts, since resolution,
    // configuration and scanner type come from the caller.
    if (!CDeviceTable::Instance().Find(pVKS))
      return GENERAL_FUNCTION_NOT_AVAILABLE;
    return vks::ConvertProfile2Values(pProfile, nResolution, ProfileConfig, ScannerType, nReflection, bConvertToMM,
                                      pWidth, pMaximum, pThreshold, pX, pZ, pM0, pM1);
  });
}

VKS_API int VKS_STDCALL s_ConvertPartProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile,
                                                    PartialProfile *pPartialProfile, int ScannerType,
                                                    unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,
                                                    unsigned short *pMaximum, unsigned short *pThreshold, double *pX,
                                                    double *pZ, unsigned int *pM0, unsigned int *pM1) {
  return ExportCall(__func__, EXPORT_GENERAL_FAILURE, [&] {
    // A missing window is reported even before the handle is looked at.
    if (pPartialProfile == nullptr)
      return ERROR_GENERAL_POINTER_MISSING;
    // Reached only with a window present, so a call with both a null window and an unknown handle
    // reports the missing pointer.
    if (!CDeviceTable::Instance().Find(pVKS))
      return GENERAL_FUNCTION_NOT_AVAILABLE;
    // Takes no resolution argument, unlike the full-profile conversion; the window is passed in
    // its place.
    return vks::ConvertPartProfile2Values(pProfile, pPartialProfile, ScannerType, nReflection, bConvertToMM, pWidth,
                                          pMaximum, pThreshold, pX, pZ, pM0, pM1);
  });
}

VKS_API int VKS_STDCALL s_ConvertProfile2ModuleResult(DeviceHandle pVKS, const unsigned char *pProfileBuffer,
                                                      unsigned int nProfileBufferSize,
                                                      unsigned char *pModuleResultBuffer,
                                                      unsigned int nResultBufferSize, PartialProfile *pPartialProfile) {
  return ExportCall(__func__, EXPORT_GENERAL_FAILURE, [&] {
    // Held in a named variable for the whole call, because pWindow may point into the device
    // object.
    vks::DeviceRef pDevice = CDeviceTable::Instance().Find(pVKS);
    if (!pDevice)
      return GENERAL_FUNCTION_NOT_AVAILABLE;
    // Only a null pointer selects the device's window; one supplied by the caller is used even if
    // its fields are zero. This must follow the handle check, as it may dereference pDevice.
    const PartialProfile *pWindow = pPartialProfile != nullptr ? pPartialProfile : &pDevice->PartialProfileWindow();
    // The resolution is the device's current one even when the caller supplies the window, so a
    // stored profile taken at another resolution is still processed with the device's value.
    return vks::ConvertProfile2ModuleResult(pProfileBuffer, nProfileBufferSize, pModuleResultBuffer, nResultBufferSize,
                                            pWindow, pDevice->Resolution());
  });
}

VKS_API int VKS_STDCALL s_Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                                 double *pTimeShutterClose, unsigned int *pProfileCount) {
  return ExportCall(__func__, EXPORT_GENERAL_FAILURE, [&] {
    return vks::Timestamp2TimeAndCount(pTimestamp, pTimeShutterOpen, pTimeShutterClose, pProfileCount);
  });
}

// Writes its flags as unsigned int, so callers must provide full-width variables, unlike with the
// legacy export of similar name.
VKS_API int VKS_STDCALL s_Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                                           unsigned int *pCmmTrigger, unsigned int *pCmmActive,
                                                           unsigned int *pCmmCount) {
  return ExportCall(__func__, EXPORT_GENERAL_FAILURE, [&] {
    return vks::Timestamp2CmmTriggerAndInCounter(pTimestamp, pInCounter, pCmmTrigger, pCmmActive, pCmmCount);
  });
}

} // extern "C"
