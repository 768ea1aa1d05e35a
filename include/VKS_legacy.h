/*
 * VKS - the older plain-name interface, kept for existing callers.
 *
 * These functions take the same handles as the s_ and c_ families (see
 * VKS.h) and use the caller-cleans-up convention (VKS_CDECL). Most of them
 * return a VKSBool: true when the underlying operation returned 1 or more;
 * error values are not passed on, except by the four functions that return
 * small result codes (SetPartialProfile, ConvertProfile2ModuleResult,
 * StartTransmissionAndCmmTrigger(_2), StopTransmissionAndCmmTrigger). A
 * handle that is not live gives false or 0 and does nothing.
 *
 * The plain names CreateVKSFirewire_2, CreateVKSSerial_2, GetResolutions,
 * Disconnect, ReadPostProcessingParameter and Timestamp2TimeAndCount belong
 * to this interface as well; they are declared in VKS.h.
 */
#ifndef VKS_LEGACY_H
#define VKS_LEGACY_H

#include "VKS.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One byte: 1 for true, 0 for false (the size of a C++ bool). */
typedef unsigned char VKSBool;

/* ---- Creation and deletion --------------------------------------------- */

/* Create nothing: they tell the user to rebuild against the new interface
 * (CreateVKSFirewire_2 / CreateVKSSerial_2) and return 0. */
VKS_API DeviceHandle VKS_CDECL CreateVKSFirewire(void);
VKS_API DeviceHandle VKS_CDECL CreateVKSSerial(void);
VKS_API VKSBool VKS_CDECL DelDevice(DeviceHandle pVKS);

/* ---- Connection --------------------------------------------------------- */

VKS_API VKSBool VKS_CDECL Connect(DeviceHandle pVKS);
VKS_API VKSBool VKS_CDECL IsFirewire(DeviceHandle pVKS);
VKS_API VKSBool VKS_CDECL IsSerial(DeviceHandle pVKS);
VKS_API VKSBool VKS_CDECL IsTransferingProfiles(DeviceHandle pVKS);
/* The number of interfaces when positive, else 0. */
VKS_API int VKS_CDECL GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize);
VKS_API void VKS_CDECL SetDeviceInterface(DeviceHandle pVKS, unsigned int nInterface, int nAdditional);

/* ---- Identity ------------------------------------------------------------ */

VKS_API VKSBool VKS_CDECL GetDeviceName(DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize);
VKS_API VKSBool VKS_CDECL GetDeviceVendorName(DeviceHandle pVKS, char *pVenName, unsigned int nVenNameSize);
VKS_API VKSBool VKS_CDECL GetSerialNr(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL GetVKSVersions(DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2);

/* ---- Configuration ------------------------------------------------------- */

VKS_API VKSBool VKS_CDECL GetResolution(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetResolution(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetPacketSize(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetPacketSize(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetMinMaxPacketSize(DeviceHandle pVKS, unsigned int *pMinPacketSize,
                                              unsigned int *pMaxPacketSize);
VKS_API VKSBool VKS_CDECL GetBufferCount(DeviceHandle pVKS, int *pValue);
/* A Value of 1 asks for 2 buffers. */
VKS_API VKSBool VKS_CDECL SetBufferCount(DeviceHandle pVKS, int Value);
VKS_API VKSBool VKS_CDECL GetProfileConfig(DeviceHandle pVKS, int *pValue);
VKS_API VKSBool VKS_CDECL SetProfileConfig(DeviceHandle pVKS, int Value);
VKS_API VKSBool VKS_CDECL SetMaxFileSize(DeviceHandle pVKS, int Value);
/* The main reflection. */
VKS_API VKSBool VKS_CDECL GetMainPeak(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetMainPeak(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetPartialProfileUnitSize(DeviceHandle pVKS, unsigned int *pUnitSizePoint,
                                                    unsigned int *pUnitSizePointData);
/* Result codes: 1 or more success, 0 unknown handle or not available,
 * -1 load or transfer active, -2 not the partial configuration, -3 point
 * data too high, -4 point count too high, -5 zero, -6 point unit, -7 data
 * unit; other error values unchanged. */
VKS_API int VKS_CDECL SetPartialProfile(DeviceHandle pVKS, unsigned int StartPoint, unsigned int StartPointData,
                                        unsigned int PointCount, unsigned int PointDataWidth);

/* ---- Feature registers ---------------------------------------------------- */

VKS_API VKSBool VKS_CDECL GetLaserPower(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetLaserPower(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetMeasuringField(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetMeasuringField(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetShutter(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetShutter(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetDeadTime(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetDeadTime(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetExposure(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetExposure(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetThreshold(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetThreshold(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetVideoMonitor(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetVideoMonitor(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetAnalogFrequency(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetAnalogFrequency(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetAnalogOutputsModes(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetAnalogOutputsModes(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL GetCMMTrigger(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetCMMTrigger(DeviceHandle pVKS, unsigned int Value);
/* *pValue becomes 1 when the trigger bit (bit 25) is clear, 0 when set. */
VKS_API VKSBool VKS_CDECL GetTrigger(DeviceHandle pVKS, unsigned int *pValue);
/* Clears the trigger bit when bValue is nonzero, sets it when 0. */
VKS_API VKSBool VKS_CDECL SetTrigger(DeviceHandle pVKS, unsigned int bValue);
/* The trigger register value itself. */
VKS_API VKSBool VKS_CDECL GetTrigger_2(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetTrigger_2(DeviceHandle pVKS, unsigned int Value);
/* Do nothing and return false. */
VKS_API VKSBool VKS_CDECL GetLargePictures(DeviceHandle pVKS, unsigned int *pValue);
VKS_API VKSBool VKS_CDECL SetLargePictures(DeviceHandle pVKS, unsigned int Value);
VKS_API VKSBool VKS_CDECL WritePostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);

/* ---- Transfers ------------------------------------------------------------- */

/* IEEE 1394: starts (bEnable nonzero) or stops the continuous transfer;
 * serial: requests one profile. */
VKS_API VKSBool VKS_CDECL GetProfile(DeviceHandle pVKS, int bEnable);
/* Starts or stops the shot transfer. */
VKS_API VKSBool VKS_CDECL EnableShots(DeviceHandle pVKS, int bEnable);
VKS_API VKSBool VKS_CDECL OneShot(DeviceHandle pVKS);
VKS_API VKSBool VKS_CDECL MultiShot(DeviceHandle pVKS, unsigned int nCount);
/* The profile's size in bytes, or 0 for no profile or any error. At the end
 * of a loaded recording the loading is ended. */
VKS_API int VKS_CDECL GetActualProfile(DeviceHandle pVKS, unsigned char *pBuffer, unsigned int nBufferSize,
                                       int ProfileConfig);
VKS_API int VKS_CDECL GetActualProfile_2(DeviceHandle pVKS, unsigned char *pBuffer, unsigned int nBufferSize,
                                         int ProfileConfig, unsigned int *pLostProfiles);
VKS_API VKSBool VKS_CDECL RegisterCallback(DeviceHandle pVKS, ProfileCallback pCallback);
/* Registers a CALLBACK_TYPE_STDCALL callback. */
VKS_API VKSBool VKS_CDECL RegisterCallback_2(DeviceHandle pVKS, ProfileCallbackStdcall pCallback, void *pUserData);
VKS_API VKSBool VKS_CDECL RegisterErrorMsg(DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);
/* Result codes: 1 started (or any other outcome), 0 unknown handle, -1 zero
 * divisor, -2 device busy, -3 no profiles, -4 not enough triggered. */
VKS_API int VKS_CDECL StartTransmissionAndCmmTrigger(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                     unsigned int nProfilesForerun, unsigned int nTimeout);
VKS_API int VKS_CDECL StartTransmissionAndCmmTrigger_2(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                       unsigned int nProfilesForerun, const char *pFilename,
                                                       unsigned int nTimeout);
/* Result codes: 1 stopped (or any other outcome), 0 unknown handle, -1
 * device busy, -3 no profiles. */
VKS_API int VKS_CDECL StopTransmissionAndCmmTrigger(DeviceHandle pVKS, int bCmmTriggerPolarity, unsigned int nTimeout);

/* ---- Recording and playback ------------------------------------------------- */

/* Starts a FILE_TYPE_VKS recording, or stops it when pFilename is NULL. */
VKS_API VKSBool VKS_CDECL SaveProfiles(DeviceHandle pVKS, const char *pFilename);
/* Loads a recording (or ends the loading when pFilename is NULL); on success
 * *pPointCount, when given, is the recording's point count. */
VKS_API VKSBool VKS_CDECL LoadProfiles(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                       int *pProfileConfig);
VKS_API VKSBool VKS_CDECL LoadProfiles_2(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                         PartialProfile *pPartialProfile, int *pProfileConfig);
VKS_API VKSBool VKS_CDECL LoadProfiles_3(DeviceHandle pVKS, const char *pFilename, unsigned int *pPointCount,
                                         PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType);

/* ---- Conversions -------------------------------------------------------------- */

/* Result codes: the number of result bytes, 0 unknown handle, -1 no
 * profile, -3 not divisible, -4 not found, -5 buffer too small, -6 wrong
 * size; other error values unchanged. */
VKS_API int VKS_CDECL ConvertProfile2ModuleResult(DeviceHandle pVKS, const unsigned char *pProfileBuffer,
                                                  unsigned int nProfileBufferSize, unsigned char *pModuleResultBuffer,
                                                  unsigned int nResultBufferSize, PartialProfile *pPartialProfile);
/* Seconds of the big-endian cycle-time value at pCycleTime; 0.0 when NULL. */
VKS_API double VKS_CDECL Timestamp2Double(const unsigned char *pCycleTime);
/* The CMM flags as one byte each; returns the CMM active flag (0 when
 * pTimestamp is NULL). */
VKS_API VKSBool VKS_CDECL Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                                           VKSBool *pCmmTrigger, VKSBool *pCmmActive,
                                                           unsigned int *pCmmCount);

#ifdef __cplusplus
}
#endif

#endif /* VKS_LEGACY_H */
