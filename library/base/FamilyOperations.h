#pragma once
// Every operation of the s_ and c_ families as one list, for the code that
// handles all of them alike: the c_ definitions and the check that VKS.h
// declares each with this type (CdeclExports.cpp), Benchgrab's table of
// run-time bound functions and the test of the exported names. VKS.h itself
// declares each function plainly.
#include "VKS.h"

// X(result type, operation name, (parameters), (argument names)), one entry
// per operation; the parameters are exactly those of the declarations in VKS.h.
#define VKS_FAMILY_OPERATIONS(X)                                                                                       \
  X(DeviceHandle, CreateVKSFirewire, (void), ())                                                                       \
  X(DeviceHandle, CreateVKSSerial, (void), ())                                                                         \
  X(int, DelDevice, (DeviceHandle pVKS), (pVKS))                                                                       \
  X(int, Connect, (DeviceHandle pVKS), (pVKS))                                                                         \
  X(int, Disconnect, (DeviceHandle pVKS), (pVKS))                                                                      \
  X(int, GetDeviceInterfaces, (DeviceHandle pVKS, unsigned int *pInterfaces, int nSize), (pVKS, pInterfaces, nSize))   \
  X(int, SetDeviceInterface, (DeviceHandle pVKS, unsigned int nInterface, int nAdditional),                            \
    (pVKS, nInterface, nAdditional))                                                                                   \
  X(int, GetDeviceName,                                                                                                \
    (DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize, char *pVenName, unsigned int nVenNameSize),         \
    (pVKS, pDevName, nDevNameSize, pVenName, nVenNameSize))                                                            \
  X(int, GetVKSVersions, (DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2), (pVKS, pDSP, pFPGA1, pFPGA2))       \
  X(int, GetResolution, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))                                     \
  X(int, SetResolution, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))                                        \
  X(int, GetResolutions, (DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize), (pVKS, pValue, nSize))         \
  X(int, GetPacketSize, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))                                     \
  X(int, SetPacketSize, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))                                        \
  X(int, GetMinMaxPacketSize, (DeviceHandle pVKS, unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize),         \
    (pVKS, pMinPacketSize, pMaxPacketSize))                                                                            \
  X(int, GetBufferCount, (DeviceHandle pVKS, int *pValue), (pVKS, pValue))                                             \
  X(int, SetBufferCount, (DeviceHandle pVKS, int Value), (pVKS, Value))                                                \
  X(int, GetProfileConfig, (DeviceHandle pVKS, int *pProfileConfig), (pVKS, pProfileConfig))                           \
  X(int, SetProfileConfig, (DeviceHandle pVKS, int ProfileConfig), (pVKS, ProfileConfig))                              \
  X(int, GetMainReflection, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))                                 \
  X(int, SetMainReflection, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))                                    \
  X(int, GetFeature, (DeviceHandle pVKS, unsigned int Function, unsigned int *pValue), (pVKS, Function, pValue))       \
  X(int, SetFeature, (DeviceHandle pVKS, unsigned int Function, unsigned int Value), (pVKS, Function, Value))          \
  X(int, GetPartialProfileUnitSize,                                                                                    \
    (DeviceHandle pVKS, unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData),                               \
    (pVKS, pUnitSizePoint, pUnitSizePointData))                                                                        \
  X(int, GetPartialProfile, (DeviceHandle pVKS, PartialProfile * pPartialProfile), (pVKS, pPartialProfile))            \
  X(int, SetPartialProfile, (DeviceHandle pVKS, PartialProfile * pPartialProfile), (pVKS, pPartialProfile))            \
  X(int, GetProfileContainerSize, (DeviceHandle pVKS, unsigned int *pWidth, unsigned int *pHeight),                    \
    (pVKS, pWidth, pHeight))                                                                                           \
  X(int, GetMaxProfileContainerSize, (DeviceHandle pVKS, unsigned int *pMaxWidth, unsigned int *pMaxHeight),           \
    (pVKS, pMaxWidth, pMaxHeight))                                                                                     \
  X(int, SetProfileContainerSize, (DeviceHandle pVKS, unsigned int nWidth, unsigned int nHeight),                      \
    (pVKS, nWidth, nHeight))                                                                                           \
  X(int, IsFirewire, (DeviceHandle pVKS), (pVKS))                                                                      \
  X(int, IsSerial, (DeviceHandle pVKS), (pVKS))                                                                        \
  X(int, IsTransferingProfiles, (DeviceHandle pVKS), (pVKS))                                                           \
  X(int, TransferProfiles, (DeviceHandle pVKS, int TransferProfileType, int bEnable),                                  \
    (pVKS, TransferProfileType, bEnable))                                                                              \
  X(int, TransferVideoStream,                                                                                          \
    (DeviceHandle pVKS, int TransferVideoStream, int bEnable, unsigned int *pWidth, unsigned int *pHeight),            \
    (pVKS, TransferVideoStream, bEnable, pWidth, pHeight))                                                             \
  X(int, MultiShot, (DeviceHandle pVKS, unsigned int nCount), (pVKS, nCount))                                          \
  X(int, GetProfile, (DeviceHandle pVKS), (pVKS))                                                                      \
  X(int, GetActualProfile,                                                                                             \
    (DeviceHandle pVKS, unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,             \
     unsigned int *pLostProfiles),                                                                                     \
    (pVKS, pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles))                                          \
  X(int, RegisterCallback,                                                                                             \
    (DeviceHandle pVKS, int CallbackType, ProfileCallbackCdecl pVKSProfileCallback, void *pUserData),                  \
    (pVKS, CallbackType, pVKSProfileCallback, pUserData))                                                              \
  X(int, RegisterErrorMsg, (DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam),                    \
    (pVKS, Msg, hWnd, WParam))                                                                                         \
  X(int, GetMaxFileSize, (DeviceHandle pVKS, int *pMaxFileSize), (pVKS, pMaxFileSize))                                 \
  X(int, SetMaxFileSize, (DeviceHandle pVKS, int nMaxFileSize), (pVKS, nMaxFileSize))                                  \
  X(int, SaveProfiles, (DeviceHandle pVKS, const char *pFilename, int FileType), (pVKS, pFilename, FileType))          \
  X(int, LoadProfiles,                                                                                                 \
    (DeviceHandle pVKS, const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig,                   \
     int *pScannerType, unsigned int *pRearrengementProfile),                                                          \
    (pVKS, pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile))                           \
  X(int, LoadProfilesGetPos, (DeviceHandle pVKS, unsigned int *pActualPosition, unsigned int *pMaxPosition),           \
    (pVKS, pActualPosition, pMaxPosition))                                                                             \
  X(int, LoadProfilesSetPos, (DeviceHandle pVKS, unsigned int nNewPosition), (pVKS, nNewPosition))                     \
  X(int, WritePostProcessingParameter, (DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize),              \
    (pVKS, pParameter, nSize))                                                                                         \
  X(int, ReadPostProcessingParameter, (DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize),               \
    (pVKS, pParameter, nSize))                                                                                         \
  X(int, StartTransmissionAndCmmTrigger,                                                                               \
    (DeviceHandle pVKS, unsigned int cmmTrigger, int TransferProfileType, unsigned int nProfilesForerun,               \
     const char *pFilename, int FileType, unsigned int nTimeout),                                                      \
    (pVKS, cmmTrigger, TransferProfileType, nProfilesForerun, pFilename, FileType, nTimeout))                          \
  X(int, StopTransmissionAndCmmTrigger, (DeviceHandle pVKS, int bCmmTriggerPolarity, unsigned int nTimeout),           \
    (pVKS, bCmmTriggerPolarity, nTimeout))                                                                             \
  X(int, ConvertProfile2Values,                                                                                        \
    (DeviceHandle pVKS, const unsigned char *pProfile, int nResolution, int ProfileConfig, int ScannerType,            \
     unsigned int nReflection, int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,                     \
     unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0, unsigned int *pM1),                        \
    (pVKS, pProfile, nResolution, ProfileConfig, ScannerType, nReflection, bConvertToMM, pWidth, pMaximum, pThreshold, \
     pX, pZ, pM0, pM1))                                                                                                \
  X(int, ConvertPartProfile2Values,                                                                                    \
    (DeviceHandle pVKS, const unsigned char *pProfile, PartialProfile *pPartialProfile, int ScannerType,               \
     unsigned int nReflection, int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,                     \
     unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0, unsigned int *pM1),                        \
    (pVKS, pProfile, pPartialProfile, ScannerType, nReflection, bConvertToMM, pWidth, pMaximum, pThreshold, pX, pZ,    \
     pM0, pM1))                                                                                                        \
  X(int, ConvertProfile2ModuleResult,                                                                                  \
    (DeviceHandle pVKS, const unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,                          \
     unsigned char *pModuleResultBuffer, unsigned int nResultBufferSize, PartialProfile *pPartialProfile),             \
    (pVKS, pProfileBuffer, nProfileBufferSize, pModuleResultBuffer, nResultBufferSize, pPartialProfile))               \
  X(int, TranslateErrorValue, (DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize),                    \
    (pVKS, nErrorValue, pString, nStringSize))                                                                         \
  X(int, Timestamp2TimeAndCount,                                                                                       \
    (const unsigned char *pTimestamp, double *pTimeShutterOpen, double *pTimeShutterClose,                             \
     unsigned int *pProfileCount),                                                                                     \
    (pTimestamp, pTimeShutterOpen, pTimeShutterClose, pProfileCount))                                                  \
  X(int, Timestamp2CmmTriggerAndInCounter,                                                                             \
    (const unsigned char *pTimestamp, unsigned int *pInCounter, unsigned int *pCmmTrigger, unsigned int *pCmmActive,   \
     unsigned int *pCmmCount),                                                                                         \
    (pTimestamp, pInCounter, pCmmTrigger, pCmmActive, pCmmCount))
