/*
 * VKS - driver library for laser line profile scanners.
 *
 * Every exported function returns a signed 32-bit result: 1 or more is
 * success, 0 means "not available" (or an unknown handle), a negative value
 * is one of the ERROR_ values below; s_TranslateErrorValue gives its text.
 */
#ifndef VKS_H
#define VKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions: meaningful on 32-bit Windows only, empty here. */
#ifndef VKS_STDCALL
#define VKS_STDCALL
#endif
#ifndef VKS_CDECL
#define VKS_CDECL
#endif

#if defined(VKS_BUILDING_LIBRARY)
#define VKS_API __attribute__((visibility("default")))
#else
#define VKS_API
#endif

/* ---- Types ------------------------------------------------------------ */

/* Opaque handle of one device object; never 0 while live. */
typedef void *DeviceHandle;

typedef struct PartialProfile {
  unsigned int StartPoint;     /* first point transferred */
  unsigned int StartPointData; /* first byte of each point's 64-byte record */
  unsigned int PointCount;     /* points transferred */
  unsigned int PointDataWidth; /* bytes transferred per point */
} PartialProfile;

/* Profile callbacks run on the device's receive thread. The bytes are valid
 * only during the call. Callbacks of type 0 and 1 of all devices never run at
 * the same time (they share one lock). A callback may call the library for its
 * own device (GetActualProfile, RegisterCallback, settings) and for other
 * devices, with these limits, each answered at once instead of waiting:
 *  - stopping a transfer (TransferProfiles or TransferVideoStream with false)
 *    and Disconnect of its own device, or of another device that is
 *    transferring, return ERROR_GENERAL_TRANSFER_ACTIVE: they would wait for a
 *    receive thread that cannot end while the callback runs;
 *  - DelDevice returns ERROR_GENERAL_TRANSFER_ACTIVE for every device;
 *  - GetActualProfile and RegisterCallback of another device return
 *    ERROR_GENERAL_DEVICE_BUSY while that device is handing out a profile of
 *    its own (its receive thread waits for the callback lock this callback
 *    holds); call again later. */

/* Legacy callback: profile bytes and their size. */
typedef void(VKS_STDCALL *ProfileCallback)(const unsigned char *pData, unsigned int nSize);
/* CALLBACK_TYPE_STDCALL callback: profile bytes, size, user data. */
typedef void(VKS_STDCALL *ProfileCallbackStdcall)(const unsigned char *pData, unsigned int nSize,
                                                 void *pUserData);
/* CALLBACK_TYPE_CDECL callback: profile bytes, size, user data. */
typedef void(VKS_CDECL *ProfileCallbackCdecl)(const unsigned char *pData, unsigned int nSize,
                                             void *pUserData);

/* The window that error notifications are posted to (see the message API). */
typedef struct VKSMessageWindow *VKSWindow;

/* ---- Results and error values ----------------------------------------- */

#define GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED 2
#define GENERAL_FUNCTION_OK 1
#define GENERAL_FUNCTION_NOT_AVAILABLE 0

#define ERROR_BUFFER_TOO_SMALL -1
#define ERROR_BUFFER_MISSING -2

#define ERROR_FILE_STOP_SAVING_FAILED -50
#define ERROR_FILE_SAVING_ACTIVE -51
#define ERROR_FILE_NO_LENGTH_POINTER -52
#define ERROR_FILE_NO_NAME_NO_FILE -53
#define ERROR_FILE_LOADING_STOPPED -54
#define ERROR_FILE_CANNOT_OPEN -55
#define ERROR_FILE_WRONG_HEADER -56
#define ERROR_FILE_POSITION_TOO_HIGH -57
#define ERROR_FILE_AVI_UNSUPPORTED -58
#define ERROR_FILE_NO_REARRANGEMENT_POINTER -59
#define ERROR_FILE_CONFIG_MISMATCH -60
#define ERROR_FILE_TRANSFER_NOT_ACTIVE -61

#define ERROR_TRANSFER_NO_SHOT_MODE -100
#define ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH -101
#define ERROR_TRANSFER_CANNOT_CONVERT -102
#define ERROR_TRANSFER_END_OF_FILE -103
#define ERROR_TRANSFER_NO_NEW_PROFILE -104
#define ERROR_TRANSFER_BUFFER_TOO_SMALL -105
#define ERROR_TRANSFER_NOT_STARTED -106
#define ERROR_TRANSFER_PACKET_TOO_BIG -107
#define ERROR_TRANSFER_DRIVER_BUFFER -108
#define ERROR_TRANSFER_REFLECTION_TOO_HIGH -110

#define ERROR_SETTING_BUFFER_COUNT -150
#define ERROR_SETTING_PACKET_SIZE -151
#define ERROR_SETTING_PROFILE_CONFIG -152
#define ERROR_SETTING_RESOLUTION -153
#define ERROR_SETTING_REFLECTION -154
#define ERROR_SETTING_FEATURE_ADDRESS -155
#define ERROR_SETTING_ARRAY_TOO_SMALL -156
#define ERROR_SETTING_CONTAINER_SIZE -157
#define ERROR_SETTING_CONTAINER_WIDTH -158
#define ERROR_SETTING_REARRANGEMENT -159

#define ERROR_RESULT_NO_PROFILE -200
#define ERROR_RESULT_NOT_DIVISIBLE -201
#define ERROR_RESULT_NOT_FOUND -202
#define ERROR_RESULT_BUFFER_TOO_SMALL -203
#define ERROR_RESULT_WRONG_SIZE -204

#define ERROR_SYSTEM_OS_TOO_OLD -250
#define ERROR_SYSTEM_ARRAY_TOO_SMALL -251
#define ERROR_SYSTEM_STILL_CONNECTED -252

#define ERROR_CONNECT_NO_DEVICE -300
#define ERROR_CONNECT_INTERFACE_UNAVAILABLE -301
#define ERROR_CONNECT_ID_IN_USE -302
#define ERROR_CONNECT_USED_BY_OTHER -303
#define ERROR_CONNECT_SERIAL_FAILED -304

#define ERROR_PARTIAL_NOT_PARTIAL_CONFIG -350
#define ERROR_PARTIAL_POINT_DATA_TOO_HIGH -351
#define ERROR_PARTIAL_POINT_COUNT_TOO_HIGH -352
#define ERROR_PARTIAL_ZERO -353
#define ERROR_PARTIAL_POINT_UNIT -354
#define ERROR_PARTIAL_DATA_UNIT -355

#define ERROR_CMM_ZERO_DIVISOR -400
#define ERROR_CMM_NO_PROFILES -401
#define ERROR_CMM_NOT_ENOUGH_TRIGGERED -402

#define ERROR_TRANSLATE_WRONG_VALUE -450
#define ERROR_TRANSLATE_STRING_TOO_SMALL -451

#define ERROR_GENERAL_WHILE_LOAD_PROFILE -1000
#define ERROR_GENERAL_NOT_CONNECTED -1001
#define ERROR_GENERAL_DEVICE_BUSY -1002
#define ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE -1003
#define ERROR_GENERAL_TRANSFER_ACTIVE -1004
#define ERROR_GENERAL_ADDRESS_ACCESS -1005
#define ERROR_GENERAL_POINTER_MISSING -1006
#define ERROR_GENERAL_WHILE_SAVE_PROFILE -1007

#define ERROR_FILE_INVALID_PROFILE_CONFIG -10000

/* lParam codes of the error notification message */
#define ERROR_NOTIFY_FIREWIRE 10
#define ERROR_STOPSAVING 100

/* ---- Profile configurations, transfers, modes, types ------------------- */

#define PROFILE 1
#define PURE_PROFILE 2
#define QUARTER_PROFILE 3
#define PURE_PROFILE_CSV 4
#define PARTIAL_PROFILE 5

#define CONTINUOUS_TRANSFER 0
#define SHOT_TRANSFER 1
#define CONTINUOUS_CONTAINER_MODE 2
#define SHOT_CONTAINER_MODE 3

/* Video mode of containers (modes 0 and 1 carry images, 2 to 6 profiles) */
#define VIDEO_MODE_CONTAINER 7

#define SCANNER_TYPE_25 0
#define SCANNER_TYPE_100 1

#define CALLBACK_TYPE_STDCALL 0
#define CALLBACK_TYPE_CDECL 1

#define FILE_TYPE_AVI 0
#define FILE_TYPE_VKS 1
#define FILE_TYPE_CSV 2
#define FILE_TYPE_BMP 3
#define FILE_TYPE_CSV_NEGATIVE_Z 4

/* ---- Register addresses ------------------------------------------------ */

#define FEATURE_FUNCTION_IDLETIME 0xF0F00800u
#define FEATURE_FUNCTION_EXPOSURE 0xF0F00804u
#define FEATURE_FUNCTION_REARRANGEMENT_PROFILE 0xF0F0080Cu
#define FEATURE_FUNCTION_THRESHOLD 0xF0F00810u
#define FEATURE_FUNCTION_SHUTTERTIME 0xF0F0081Cu
#define FEATURE_FUNCTION_ANALOGOUTPUTSMODES 0xF0F00820u
#define FEATURE_FUNCTION_LASERPOWER 0xF0F00824u
#define FEATURE_FUNCTION_ANALOGFREQUENCY 0xF0F00828u
#define FEATURE_FUNCTION_TRIGGER 0xF0F00830u
#define FEATURE_FUNCTION_MEASURINGFIELD 0xF0F00880u
#define FEATURE_FUNCTION_CMMTRIGGER 0xF0F00888u
#define FEATURE_FUNCTION_MAINTENANCEFUNCTIONS 0xF0F0088Cu
#define FEATURE_FUNCTION_SERIAL 0xF0000410u

#define ADDRESS_VENDOR_NAME 0xF0000454u
#define ADDRESS_DEVICE_NAME 0xF0000470u
#define ADDRESS_REARRANGEMENT_INFO 0xF0E00700u
#define ADDRESS_POST_PROCESSING 0xF0B00000u

/* ---- Trace levels ------------------------------------------------------ */

enum {
  TRACE = 0,
  TRACE_CMD = 10,
  WARNING = 20,
  NOTE = 30,
  ERROR = 40,
  FATAL = 50
};

/* ---- Exported functions ------------------------------------------------ */

/* One list of every operation, expanded once per family. Each entry is
 * X(result type, operation name, (parameters), (argument names)). */
#define VKS_FAMILY_OPERATIONS(X)                                                                 \
  X(DeviceHandle, CreateVKSFirewire, (void), ())                                                 \
  X(DeviceHandle, CreateVKSSerial, (void), ())                                                   \
  X(int, DelDevice, (DeviceHandle pVKS), (pVKS))                                                 \
  X(int, Connect, (DeviceHandle pVKS), (pVKS))                                                   \
  X(int, Disconnect, (DeviceHandle pVKS), (pVKS))                                                \
  X(int, GetDeviceInterfaces, (DeviceHandle pVKS, unsigned int *pInterfaces, int nSize),         \
    (pVKS, pInterfaces, nSize))                                                                  \
  X(int, SetDeviceInterface, (DeviceHandle pVKS, unsigned int nInterface, int nAdditional),      \
    (pVKS, nInterface, nAdditional))                                                             \
  X(int, GetDeviceName,                                                                          \
    (DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize, char *pVenName,               \
     unsigned int nVenNameSize),                                                                 \
    (pVKS, pDevName, nDevNameSize, pVenName, nVenNameSize))                                      \
  X(int, GetVKSVersions, (DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2),               \
    (pVKS, pDSP, pFPGA1, pFPGA2))                                                                \
  X(int, GetResolution, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))               \
  X(int, SetResolution, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))                  \
  X(int, GetResolutions, (DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize),          \
    (pVKS, pValue, nSize))                                                                       \
  X(int, GetPacketSize, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))               \
  X(int, SetPacketSize, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))                  \
  X(int, GetMinMaxPacketSize,                                                                    \
    (DeviceHandle pVKS, unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize),             \
    (pVKS, pMinPacketSize, pMaxPacketSize))                                                      \
  X(int, GetBufferCount, (DeviceHandle pVKS, int *pValue), (pVKS, pValue))                       \
  X(int, SetBufferCount, (DeviceHandle pVKS, int Value), (pVKS, Value))                          \
  X(int, GetProfileConfig, (DeviceHandle pVKS, int *pProfileConfig), (pVKS, pProfileConfig))     \
  X(int, SetProfileConfig, (DeviceHandle pVKS, int ProfileConfig), (pVKS, ProfileConfig))        \
  X(int, GetMainReflection, (DeviceHandle pVKS, unsigned int *pValue), (pVKS, pValue))           \
  X(int, SetMainReflection, (DeviceHandle pVKS, unsigned int Value), (pVKS, Value))              \
  X(int, GetFeature, (DeviceHandle pVKS, unsigned int Function, unsigned int *pValue),           \
    (pVKS, Function, pValue))                                                                    \
  X(int, SetFeature, (DeviceHandle pVKS, unsigned int Function, unsigned int Value),             \
    (pVKS, Function, Value))                                                                     \
  X(int, GetPartialProfileUnitSize,                                                              \
    (DeviceHandle pVKS, unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData),         \
    (pVKS, pUnitSizePoint, pUnitSizePointData))                                                  \
  X(int, GetPartialProfile, (DeviceHandle pVKS, PartialProfile *pPartialProfile),                \
    (pVKS, pPartialProfile))                                                                     \
  X(int, SetPartialProfile, (DeviceHandle pVKS, PartialProfile *pPartialProfile),                \
    (pVKS, pPartialProfile))                                                                     \
  X(int, GetProfileContainerSize, (DeviceHandle pVKS, unsigned int *pWidth, unsigned int *pHeight), \
    (pVKS, pWidth, pHeight))                                                                     \
  X(int, GetMaxProfileContainerSize,                                                             \
    (DeviceHandle pVKS, unsigned int *pMaxWidth, unsigned int *pMaxHeight),                      \
    (pVKS, pMaxWidth, pMaxHeight))                                                               \
  X(int, SetProfileContainerSize, (DeviceHandle pVKS, unsigned int nWidth, unsigned int nHeight), \
    (pVKS, nWidth, nHeight))                                                                     \
  X(int, IsFirewire, (DeviceHandle pVKS), (pVKS))                                                \
  X(int, IsSerial, (DeviceHandle pVKS), (pVKS))                                                  \
  X(int, IsTransferingProfiles, (DeviceHandle pVKS), (pVKS))                                     \
  X(int, TransferProfiles, (DeviceHandle pVKS, int TransferProfileType, int bEnable),            \
    (pVKS, TransferProfileType, bEnable))                                                        \
  X(int, TransferVideoStream,                                                                    \
    (DeviceHandle pVKS, int TransferVideoStream, int bEnable, unsigned int *pWidth,               \
     unsigned int *pHeight),                                                                     \
    (pVKS, TransferVideoStream, bEnable, pWidth, pHeight))                                       \
  X(int, MultiShot, (DeviceHandle pVKS, unsigned int nCount), (pVKS, nCount))                    \
  X(int, GetProfile, (DeviceHandle pVKS), (pVKS))                                                \
  X(int, GetActualProfile,                                                                       \
    (DeviceHandle pVKS, unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,          \
     int ProfileConfig, unsigned int *pLostProfiles),                                            \
    (pVKS, pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles))                    \
  X(int, RegisterCallback,                                                                       \
    (DeviceHandle pVKS, int CallbackType, ProfileCallbackCdecl pVKSProfileCallback,              \
     void *pUserData),                                                                           \
    (pVKS, CallbackType, pVKSProfileCallback, pUserData))                                        \
  X(int, RegisterErrorMsg,                                                                       \
    (DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam),                     \
    (pVKS, Msg, hWnd, WParam))                                                                   \
  X(int, GetMaxFileSize, (DeviceHandle pVKS, int *pMaxFileSize), (pVKS, pMaxFileSize))           \
  X(int, SetMaxFileSize, (DeviceHandle pVKS, int nMaxFileSize), (pVKS, nMaxFileSize))            \
  X(int, SaveProfiles, (DeviceHandle pVKS, const char *pFilename, int FileType),                 \
    (pVKS, pFilename, FileType))                                                                 \
  X(int, LoadProfiles,                                                                           \
    (DeviceHandle pVKS, const char *pFilename, PartialProfile *pPartialProfile,                  \
     int *pProfileConfig, int *pScannerType, unsigned int *pRearrengementProfile),               \
    (pVKS, pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile))     \
  X(int, LoadProfilesGetPos,                                                                     \
    (DeviceHandle pVKS, unsigned int *pActualPosition, unsigned int *pMaxPosition),              \
    (pVKS, pActualPosition, pMaxPosition))                                                       \
  X(int, LoadProfilesSetPos, (DeviceHandle pVKS, unsigned int nNewPosition),                     \
    (pVKS, nNewPosition))                                                                        \
  X(int, WritePostProcessingParameter,                                                           \
    (DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize), (pVKS, pParameter, nSize)) \
  X(int, ReadPostProcessingParameter,                                                            \
    (DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize), (pVKS, pParameter, nSize)) \
  X(int, StartTransmissionAndCmmTrigger,                                                         \
    (DeviceHandle pVKS, unsigned int cmmTrigger, int TransferProfileType,                        \
     unsigned int nProfilesForerun, const char *pFilename, int FileType, unsigned int nTimeout), \
    (pVKS, cmmTrigger, TransferProfileType, nProfilesForerun, pFilename, FileType, nTimeout))    \
  X(int, StopTransmissionAndCmmTrigger,                                                          \
    (DeviceHandle pVKS, int bCmmTriggerPolarity, unsigned int nTimeout),                         \
    (pVKS, bCmmTriggerPolarity, nTimeout))                                                       \
  X(int, ConvertProfile2Values,                                                                  \
    (DeviceHandle pVKS, const unsigned char *pProfile, int nResolution, int ProfileConfig,      \
     int ScannerType, unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,        \
     unsigned short *pMaximum, unsigned short *pThreshold, double *pX, double *pZ,               \
     unsigned int *pM0, unsigned int *pM1),                                                      \
    (pVKS, pProfile, nResolution, ProfileConfig, ScannerType, nReflection, bConvertToMM, pWidth, \
     pMaximum, pThreshold, pX, pZ, pM0, pM1))                                                    \
  X(int, ConvertPartProfile2Values,                                                              \
    (DeviceHandle pVKS, const unsigned char *pProfile, PartialProfile *pPartialProfile,         \
     int ScannerType, unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,        \
     unsigned short *pMaximum, unsigned short *pThreshold, double *pX, double *pZ,               \
     unsigned int *pM0, unsigned int *pM1),                                                      \
    (pVKS, pProfile, pPartialProfile, ScannerType, nReflection, bConvertToMM, pWidth, pMaximum,  \
     pThreshold, pX, pZ, pM0, pM1))                                                              \
  X(int, ConvertProfile2ModuleResult,                                                            \
    (DeviceHandle pVKS, const unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,   \
     unsigned char *pModuleResultBuffer, unsigned int nResultBufferSize,                         \
     PartialProfile *pPartialProfile),                                                           \
    (pVKS, pProfileBuffer, nProfileBufferSize, pModuleResultBuffer, nResultBufferSize,           \
     pPartialProfile))                                                                           \
  X(int, TranslateErrorValue, (DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize), \
    (pVKS, nErrorValue, pString, nStringSize))                                                   \
  X(int, Timestamp2TimeAndCount,                                                                 \
    (const unsigned char *pTimestamp, double *pTimeShutterOpen, double *pTimeShutterClose,      \
     unsigned int *pProfileCount),                                                               \
    (pTimestamp, pTimeShutterOpen, pTimeShutterClose, pProfileCount))                            \
  X(int, Timestamp2CmmTriggerAndInCounter,                                                       \
    (const unsigned char *pTimestamp, unsigned int *pInCounter, unsigned int *pCmmTrigger,      \
     unsigned int *pCmmActive, unsigned int *pCmmCount),                                         \
    (pTimestamp, pInCounter, pCmmTrigger, pCmmActive, pCmmCount))

#define VKS_DECLARE_S(type, name, params, args) VKS_API type VKS_STDCALL s_##name params;
#define VKS_DECLARE_C(type, name, params, args) VKS_API type VKS_CDECL c_##name params;
VKS_FAMILY_OPERATIONS(VKS_DECLARE_S)
VKS_FAMILY_OPERATIONS(VKS_DECLARE_C)
#undef VKS_DECLARE_S
#undef VKS_DECLARE_C

/* Plain names that are the c_ implementations themselves. */
VKS_API DeviceHandle VKS_CDECL CreateVKSFirewire_2(void);
VKS_API DeviceHandle VKS_CDECL CreateVKSSerial_2(void);
VKS_API int VKS_CDECL GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize);
VKS_API int VKS_CDECL Disconnect(DeviceHandle pVKS);
VKS_API int VKS_CDECL ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter,
                                                  unsigned int nSize);
VKS_API int VKS_CDECL Timestamp2TimeAndCount(const unsigned char *pTimestamp,
                                             double *pTimeShutterOpen, double *pTimeShutterClose,
                                             unsigned int *pProfileCount);

/* ---- Message windows ----------------------------------------------------
 * A message window stands for the window that s_RegisterErrorMsg names: the
 * library posts (message, wParam, lParam) to it without waiting, the caller
 * reads the messages in the order they were posted. */
typedef struct VKSMessage {
  unsigned int Msg;
  uintptr_t WParam;
  intptr_t LParam;
} VKSMessage;

/* A new message window; NULL when there is no memory for it. */
VKS_API VKSWindow VKS_CreateMessageWindow(void);
/* Deletes the window and drops its messages; threads waiting in
 * VKS_GetMessage on it return at once. A NULL, unknown or already deleted
 * window is left alone. */
VKS_API void VKS_DeleteMessageWindow(VKSWindow hWnd);
/* Takes the oldest message, waiting up to nTimeoutMs; 1 when one was taken,
 * 0 on time-out, ERROR_GENERAL_POINTER_MISSING for a missing argument or a
 * window that is not live (never created, or deleted, also while waiting). */
VKS_API int VKS_GetMessage(VKSWindow hWnd, VKSMessage *pMessage, unsigned int nTimeoutMs);

/* ---- Stream statistics --------------------------------------------------
 * Received and lost-on-bus count from the start of the current or last
 * transfer; lost frames are gaps in the 24-bit profile counter of the
 * TimestampBlock (frames without one, such as video images, count as
 * received only). Dropped, bytes and failures count from the start of the
 * current or last recording: ProfilesDroppedByRecorder are profiles the
 * recorder received but did not store (the save thread was still writing
 * when a write buffer was full, or a write failed), BytesWritten the record
 * bytes stored in the file (the header not counted), WriteFailures the
 * failed or short writes and failed file creations. */
typedef struct VKSStreamStatistics {
  uint64_t ProfilesReceived;
  uint64_t ProfilesLostOnBus;
  uint64_t ProfilesDroppedByRecorder;
  uint64_t BytesWritten;
  uint32_t WriteFailures;
} VKSStreamStatistics;

/* 1 when the statistics were stored, ERROR_GENERAL_POINTER_MISSING for a
 * missing pStatistics, 0 for a handle that is not live. */
VKS_API int VKS_GetStreamStatistics(DeviceHandle pVKS, VKSStreamStatistics *pStatistics);

#ifdef __cplusplus
}
#endif

#endif /* VKS_H */
