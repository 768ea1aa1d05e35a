/*
 * VKS - driver library for laser line profile scanners.
 *
 * Overview: create a device object for a connection type
 * (s_CreateVKSFirewire or s_CreateVKSSerial), choose a scanner
 * (s_GetDeviceInterfaces, s_SetDeviceInterface), s_Connect, set the profile
 * configuration and resolution, start a transfer (s_TransferProfiles) and
 * take profiles by callback (s_RegisterCallback) or by polling
 * (s_GetActualProfile); s_ConvertProfile2Values gives X and Z in
 * millimetres, s_SaveProfiles records the stream and s_LoadProfiles plays a
 * recording back. End with s_Disconnect and s_DelDevice. The c_ family
 * takes the same arguments with the cdecl convention.
 *
 * Every exported function returns a signed 32-bit result: 1 or more is
 * success, 0 means "not available" (or an unknown handle), a negative value
 * is one of the ERROR_ values below; s_TranslateErrorValue gives its text.
 *
 * Every constant has a VKS_ name (VKS_PURE_PROFILE, VKS_ERROR_...) and,
 * unless VKS_NO_SHORT_NAMES is defined before this header is included, the
 * same name without the prefix as well (PURE_PROFILE, ERROR_...).
 *
 * A minimal caller (link with -lVKS): one profile of the first scanner on
 * the IEEE 1394 bus, its first point in millimetres.
 *
 *   #include <stdio.h>
 *   #include "VKS.h"
 *
 *   int main(void) {
 *     static unsigned char profile[4 * 4096 + 16];
 *     static double x[4096], z[4096];
 *     unsigned int points = 0;
 *     int type = VKS_SCANNER_TYPE_100, size = 0, tries;
 *     DeviceHandle h = s_CreateVKSFirewire();
 *     if (h == NULL || s_Connect(h) < 1 || s_SetProfileConfig(h, VKS_PURE_PROFILE) < 1 ||
 *         s_GetResolution(h, &points) < 1 || VKS_GetScannerType(h, &type) < 1 ||
 *         s_TransferProfiles(h, VKS_CONTINUOUS_TRANSFER, 1) < 1) {
 *       fprintf(stderr, "no scanner to stream from\n");
 *     } else {
 *       // Polling: a real caller sleeps between the tries or registers a callback.
 *       for (tries = 0; tries < 1000000; ++tries)
 *         if ((size = s_GetActualProfile(h, profile, sizeof profile, VKS_PURE_PROFILE, NULL)) > 0)
 *           break;
 *       s_TransferProfiles(h, VKS_CONTINUOUS_TRANSFER, 0);
 *       if (size > 0 && s_ConvertProfile2Values(h, profile, (int)points, VKS_PURE_PROFILE, type, 0, 1, NULL,
 *                                               NULL, NULL, x, z, NULL, NULL) > 0)
 *         printf("first point: X %.3f mm, Z %.3f mm\n", x[0], z[0]);
 *     }
 *     s_Disconnect(h);
 *     s_DelDevice(h);
 *     return size > 0 ? 0 : 1;
 *   }
 */
#ifndef VKS_H
#define VKS_H

#include <stdint.h>

/* The version of this header and of the library it belongs to. */
#define VKS_VERSION_MAJOR 1
#define VKS_VERSION_MINOR 0
#define VKS_VERSION_PATCH 0
/* One number that grows with every version: 10000 * major + 100 * minor + patch. */
#define VKS_VERSION (VKS_VERSION_MAJOR * 10000 + VKS_VERSION_MINOR * 100 + VKS_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions. They differ only on 32-bit Windows: there the s_ family
 * and the stdcall callbacks remove their own arguments from the stack (stdcall),
 * the c_ and legacy families leave that to the caller (cdecl). Everywhere else
 * both are the one convention of the platform. */
#if defined(_WIN32) && !defined(_WIN64)
#ifndef VKS_STDCALL
#define VKS_STDCALL __stdcall
#endif
#ifndef VKS_CDECL
#define VKS_CDECL __cdecl
#endif
#endif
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
typedef void(VKS_STDCALL *ProfileCallbackStdcall)(const unsigned char *pData, unsigned int nSize, void *pUserData);
/* CALLBACK_TYPE_CDECL callback: profile bytes, size, user data. */
typedef void(VKS_CDECL *ProfileCallbackCdecl)(const unsigned char *pData, unsigned int nSize, void *pUserData);

/* The window that error notifications are posted to (see the message API). */
typedef struct VKSMessageWindow *VKSWindow;

/* ---- Results and error values ----------------------------------------- */

#define VKS_GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED 2
#define VKS_GENERAL_FUNCTION_OK 1
#define VKS_GENERAL_FUNCTION_NOT_AVAILABLE 0

#define VKS_ERROR_BUFFER_TOO_SMALL -1
#define VKS_ERROR_BUFFER_MISSING -2

#define VKS_ERROR_FILE_STOP_SAVING_FAILED -50
#define VKS_ERROR_FILE_SAVING_ACTIVE -51
#define VKS_ERROR_FILE_NO_LENGTH_POINTER -52
#define VKS_ERROR_FILE_NO_NAME_NO_FILE -53
#define VKS_ERROR_FILE_LOADING_STOPPED -54
#define VKS_ERROR_FILE_CANNOT_OPEN -55
#define VKS_ERROR_FILE_WRONG_HEADER -56
#define VKS_ERROR_FILE_POSITION_TOO_HIGH -57
#define VKS_ERROR_FILE_AVI_UNSUPPORTED -58
#define VKS_ERROR_FILE_NO_REARRANGEMENT_POINTER -59
#define VKS_ERROR_FILE_CONFIG_MISMATCH -60
#define VKS_ERROR_FILE_TRANSFER_NOT_ACTIVE -61

#define VKS_ERROR_TRANSFER_NO_SHOT_MODE -100
#define VKS_ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH -101
#define VKS_ERROR_TRANSFER_CANNOT_CONVERT -102
#define VKS_ERROR_TRANSFER_END_OF_FILE -103
#define VKS_ERROR_TRANSFER_NO_NEW_PROFILE -104
#define VKS_ERROR_TRANSFER_BUFFER_TOO_SMALL -105
#define VKS_ERROR_TRANSFER_NOT_STARTED -106
#define VKS_ERROR_TRANSFER_PACKET_TOO_BIG -107
#define VKS_ERROR_TRANSFER_DRIVER_BUFFER -108
#define VKS_ERROR_TRANSFER_REFLECTION_TOO_HIGH -110

#define VKS_ERROR_SETTING_BUFFER_COUNT -150
#define VKS_ERROR_SETTING_PACKET_SIZE -151
#define VKS_ERROR_SETTING_PROFILE_CONFIG -152
#define VKS_ERROR_SETTING_RESOLUTION -153
#define VKS_ERROR_SETTING_REFLECTION -154
#define VKS_ERROR_SETTING_FEATURE_ADDRESS -155
#define VKS_ERROR_SETTING_ARRAY_TOO_SMALL -156
#define VKS_ERROR_SETTING_CONTAINER_SIZE -157
#define VKS_ERROR_SETTING_CONTAINER_WIDTH -158
#define VKS_ERROR_SETTING_REARRANGEMENT -159

#define VKS_ERROR_RESULT_NO_PROFILE -200
#define VKS_ERROR_RESULT_NOT_DIVISIBLE -201
#define VKS_ERROR_RESULT_NOT_FOUND -202
#define VKS_ERROR_RESULT_BUFFER_TOO_SMALL -203
#define VKS_ERROR_RESULT_WRONG_SIZE -204

#define VKS_ERROR_SYSTEM_OS_TOO_OLD -250
#define VKS_ERROR_SYSTEM_ARRAY_TOO_SMALL -251
#define VKS_ERROR_SYSTEM_STILL_CONNECTED -252

#define VKS_ERROR_CONNECT_NO_DEVICE -300
#define VKS_ERROR_CONNECT_INTERFACE_UNAVAILABLE -301
#define VKS_ERROR_CONNECT_ID_IN_USE -302
#define VKS_ERROR_CONNECT_USED_BY_OTHER -303
#define VKS_ERROR_CONNECT_SERIAL_FAILED -304

#define VKS_ERROR_PARTIAL_NOT_PARTIAL_CONFIG -350
#define VKS_ERROR_PARTIAL_POINT_DATA_TOO_HIGH -351
#define VKS_ERROR_PARTIAL_POINT_COUNT_TOO_HIGH -352
#define VKS_ERROR_PARTIAL_ZERO -353
#define VKS_ERROR_PARTIAL_POINT_UNIT -354
#define VKS_ERROR_PARTIAL_DATA_UNIT -355

#define VKS_ERROR_CMM_ZERO_DIVISOR -400
#define VKS_ERROR_CMM_NO_PROFILES -401
#define VKS_ERROR_CMM_NOT_ENOUGH_TRIGGERED -402

#define VKS_ERROR_TRANSLATE_WRONG_VALUE -450
#define VKS_ERROR_TRANSLATE_STRING_TOO_SMALL -451

#define VKS_ERROR_GENERAL_WHILE_LOAD_PROFILE -1000
#define VKS_ERROR_GENERAL_NOT_CONNECTED -1001
#define VKS_ERROR_GENERAL_DEVICE_BUSY -1002
#define VKS_ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE -1003
#define VKS_ERROR_GENERAL_TRANSFER_ACTIVE -1004
#define VKS_ERROR_GENERAL_ADDRESS_ACCESS -1005
#define VKS_ERROR_GENERAL_POINTER_MISSING -1006
#define VKS_ERROR_GENERAL_WHILE_SAVE_PROFILE -1007

#define VKS_ERROR_FILE_INVALID_PROFILE_CONFIG -10000

/* lParam codes of the error notification message */
#define VKS_ERROR_NOTIFY_FIREWIRE 10
#define VKS_ERROR_STOPSAVING 100
/* Codes of a serial device, outside the codes of a scanner's error reports
 * (-48 to 207). PORT_LOST: the port has gone (hung up, unplugged, failed);
 * from then on s_GetProfile, register access and, once its last profile has
 * been fetched, s_GetActualProfile return ERROR_GENERAL_DEVICE_BUSY until
 * s_Disconnect. NO_ANSWER: a profile request
 * ended by its time-out without a byte from the scanner; posted once until
 * the scanner sends again. */
#define VKS_NOTIFY_SERIAL_PORT_LOST 300
#define VKS_NOTIFY_SERIAL_NO_ANSWER 301

/* ---- Profile configurations, transfers, modes, types ------------------- */

#define VKS_PROFILE 1
#define VKS_PURE_PROFILE 2
#define VKS_QUARTER_PROFILE 3
#define VKS_PURE_PROFILE_CSV 4
#define VKS_PARTIAL_PROFILE 5

#define VKS_CONTINUOUS_TRANSFER 0
#define VKS_SHOT_TRANSFER 1
#define VKS_CONTINUOUS_CONTAINER_MODE 2
#define VKS_SHOT_CONTAINER_MODE 3

/* Video mode of containers (modes 0 and 1 carry images, 2 to 6 profiles) */
#define VKS_VIDEO_MODE_CONTAINER 7

#define VKS_SCANNER_TYPE_25 0
#define VKS_SCANNER_TYPE_100 1

#define VKS_CALLBACK_TYPE_STDCALL 0
#define VKS_CALLBACK_TYPE_CDECL 1

#define VKS_FILE_TYPE_AVI 0
#define VKS_FILE_TYPE_VKS 1
#define VKS_FILE_TYPE_CSV 2
#define VKS_FILE_TYPE_BMP 3
#define VKS_FILE_TYPE_CSV_NEGATIVE_Z 4

/* ---- Register addresses ------------------------------------------------ */

#define VKS_FEATURE_FUNCTION_IDLETIME 0xF0F00800u
#define VKS_FEATURE_FUNCTION_EXPOSURE 0xF0F00804u
#define VKS_FEATURE_FUNCTION_REARRANGEMENT_PROFILE 0xF0F0080Cu
#define VKS_FEATURE_FUNCTION_THRESHOLD 0xF0F00810u
#define VKS_FEATURE_FUNCTION_SHUTTERTIME 0xF0F0081Cu
#define VKS_FEATURE_FUNCTION_ANALOGOUTPUTSMODES 0xF0F00820u
#define VKS_FEATURE_FUNCTION_LASERPOWER 0xF0F00824u
#define VKS_FEATURE_FUNCTION_ANALOGFREQUENCY 0xF0F00828u
#define VKS_FEATURE_FUNCTION_TRIGGER 0xF0F00830u
#define VKS_FEATURE_FUNCTION_MEASURINGFIELD 0xF0F00880u
#define VKS_FEATURE_FUNCTION_CMMTRIGGER 0xF0F00888u
#define VKS_FEATURE_FUNCTION_MAINTENANCEFUNCTIONS 0xF0F0088Cu
#define VKS_FEATURE_FUNCTION_SERIAL 0xF0000410u

#define VKS_ADDRESS_VENDOR_NAME 0xF0000454u
#define VKS_ADDRESS_DEVICE_NAME 0xF0000470u
#define VKS_ADDRESS_REARRANGEMENT_INFO 0xF0E00700u
#define VKS_ADDRESS_POST_PROCESSING 0xF0B00000u

/* ---- Trace levels ------------------------------------------------------
 * The library's trace is set up from its INI file, section DEBUG: TraceFile
 * names the trace file, TraceLevel the lowest level written. The INI file is
 * VKS.ini next to the running program or, when the environment variable
 * VKS_INI is set and not empty, the file it names (an extension: it lets a
 * program that does not lie next to the file, such as an interpreter, use
 * one). The same file holds the settings of sections IEEE1394 and Serial. */

/* One enumeration for both names of a level (see Short names below). */
enum {
  VKS_TRACE = 0,
  VKS_TRACE_CMD = 10,
  VKS_WARNING = 20,
  VKS_NOTE = 30,
  VKS_ERROR = 40,
  VKS_FATAL = 50
#ifndef VKS_NO_SHORT_NAMES
  ,
  TRACE = VKS_TRACE,
  TRACE_CMD = VKS_TRACE_CMD,
  WARNING = VKS_WARNING,
  NOTE = VKS_NOTE,
  ERROR = VKS_ERROR,
  FATAL = VKS_FATAL
#endif
};

/* ---- Short names ---------------------------------------------------------
 * Every constant above without its VKS_ prefix, as the library has always
 * named them (PROFILE, ERROR_GENERAL_NOT_CONNECTED, and the trace levels
 * TRACE to FATAL in their enumeration). A caller
 * whose own names collide with them (WARNING and ERROR are common, and
 * ERROR is a macro of some system headers) defines VKS_NO_SHORT_NAMES
 * before including this header and uses the VKS_ names only. */
#ifndef VKS_NO_SHORT_NAMES
#define GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED VKS_GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED
#define GENERAL_FUNCTION_OK VKS_GENERAL_FUNCTION_OK
#define GENERAL_FUNCTION_NOT_AVAILABLE VKS_GENERAL_FUNCTION_NOT_AVAILABLE
#define ERROR_BUFFER_TOO_SMALL VKS_ERROR_BUFFER_TOO_SMALL
#define ERROR_BUFFER_MISSING VKS_ERROR_BUFFER_MISSING
#define ERROR_FILE_STOP_SAVING_FAILED VKS_ERROR_FILE_STOP_SAVING_FAILED
#define ERROR_FILE_SAVING_ACTIVE VKS_ERROR_FILE_SAVING_ACTIVE
#define ERROR_FILE_NO_LENGTH_POINTER VKS_ERROR_FILE_NO_LENGTH_POINTER
#define ERROR_FILE_NO_NAME_NO_FILE VKS_ERROR_FILE_NO_NAME_NO_FILE
#define ERROR_FILE_LOADING_STOPPED VKS_ERROR_FILE_LOADING_STOPPED
#define ERROR_FILE_CANNOT_OPEN VKS_ERROR_FILE_CANNOT_OPEN
#define ERROR_FILE_WRONG_HEADER VKS_ERROR_FILE_WRONG_HEADER
#define ERROR_FILE_POSITION_TOO_HIGH VKS_ERROR_FILE_POSITION_TOO_HIGH
#define ERROR_FILE_AVI_UNSUPPORTED VKS_ERROR_FILE_AVI_UNSUPPORTED
#define ERROR_FILE_NO_REARRANGEMENT_POINTER VKS_ERROR_FILE_NO_REARRANGEMENT_POINTER
#define ERROR_FILE_CONFIG_MISMATCH VKS_ERROR_FILE_CONFIG_MISMATCH
#define ERROR_FILE_TRANSFER_NOT_ACTIVE VKS_ERROR_FILE_TRANSFER_NOT_ACTIVE
#define ERROR_TRANSFER_NO_SHOT_MODE VKS_ERROR_TRANSFER_NO_SHOT_MODE
#define ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH VKS_ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH
#define ERROR_TRANSFER_CANNOT_CONVERT VKS_ERROR_TRANSFER_CANNOT_CONVERT
#define ERROR_TRANSFER_END_OF_FILE VKS_ERROR_TRANSFER_END_OF_FILE
#define ERROR_TRANSFER_NO_NEW_PROFILE VKS_ERROR_TRANSFER_NO_NEW_PROFILE
#define ERROR_TRANSFER_BUFFER_TOO_SMALL VKS_ERROR_TRANSFER_BUFFER_TOO_SMALL
#define ERROR_TRANSFER_NOT_STARTED VKS_ERROR_TRANSFER_NOT_STARTED
#define ERROR_TRANSFER_PACKET_TOO_BIG VKS_ERROR_TRANSFER_PACKET_TOO_BIG
#define ERROR_TRANSFER_DRIVER_BUFFER VKS_ERROR_TRANSFER_DRIVER_BUFFER
#define ERROR_TRANSFER_REFLECTION_TOO_HIGH VKS_ERROR_TRANSFER_REFLECTION_TOO_HIGH
#define ERROR_SETTING_BUFFER_COUNT VKS_ERROR_SETTING_BUFFER_COUNT
#define ERROR_SETTING_PACKET_SIZE VKS_ERROR_SETTING_PACKET_SIZE
#define ERROR_SETTING_PROFILE_CONFIG VKS_ERROR_SETTING_PROFILE_CONFIG
#define ERROR_SETTING_RESOLUTION VKS_ERROR_SETTING_RESOLUTION
#define ERROR_SETTING_REFLECTION VKS_ERROR_SETTING_REFLECTION
#define ERROR_SETTING_FEATURE_ADDRESS VKS_ERROR_SETTING_FEATURE_ADDRESS
#define ERROR_SETTING_ARRAY_TOO_SMALL VKS_ERROR_SETTING_ARRAY_TOO_SMALL
#define ERROR_SETTING_CONTAINER_SIZE VKS_ERROR_SETTING_CONTAINER_SIZE
#define ERROR_SETTING_CONTAINER_WIDTH VKS_ERROR_SETTING_CONTAINER_WIDTH
#define ERROR_SETTING_REARRANGEMENT VKS_ERROR_SETTING_REARRANGEMENT
#define ERROR_RESULT_NO_PROFILE VKS_ERROR_RESULT_NO_PROFILE
#define ERROR_RESULT_NOT_DIVISIBLE VKS_ERROR_RESULT_NOT_DIVISIBLE
#define ERROR_RESULT_NOT_FOUND VKS_ERROR_RESULT_NOT_FOUND
#define ERROR_RESULT_BUFFER_TOO_SMALL VKS_ERROR_RESULT_BUFFER_TOO_SMALL
#define ERROR_RESULT_WRONG_SIZE VKS_ERROR_RESULT_WRONG_SIZE
#define ERROR_SYSTEM_OS_TOO_OLD VKS_ERROR_SYSTEM_OS_TOO_OLD
#define ERROR_SYSTEM_ARRAY_TOO_SMALL VKS_ERROR_SYSTEM_ARRAY_TOO_SMALL
#define ERROR_SYSTEM_STILL_CONNECTED VKS_ERROR_SYSTEM_STILL_CONNECTED
#define ERROR_CONNECT_NO_DEVICE VKS_ERROR_CONNECT_NO_DEVICE
#define ERROR_CONNECT_INTERFACE_UNAVAILABLE VKS_ERROR_CONNECT_INTERFACE_UNAVAILABLE
#define ERROR_CONNECT_ID_IN_USE VKS_ERROR_CONNECT_ID_IN_USE
#define ERROR_CONNECT_USED_BY_OTHER VKS_ERROR_CONNECT_USED_BY_OTHER
#define ERROR_CONNECT_SERIAL_FAILED VKS_ERROR_CONNECT_SERIAL_FAILED
#define ERROR_PARTIAL_NOT_PARTIAL_CONFIG VKS_ERROR_PARTIAL_NOT_PARTIAL_CONFIG
#define ERROR_PARTIAL_POINT_DATA_TOO_HIGH VKS_ERROR_PARTIAL_POINT_DATA_TOO_HIGH
#define ERROR_PARTIAL_POINT_COUNT_TOO_HIGH VKS_ERROR_PARTIAL_POINT_COUNT_TOO_HIGH
#define ERROR_PARTIAL_ZERO VKS_ERROR_PARTIAL_ZERO
#define ERROR_PARTIAL_POINT_UNIT VKS_ERROR_PARTIAL_POINT_UNIT
#define ERROR_PARTIAL_DATA_UNIT VKS_ERROR_PARTIAL_DATA_UNIT
#define ERROR_CMM_ZERO_DIVISOR VKS_ERROR_CMM_ZERO_DIVISOR
#define ERROR_CMM_NO_PROFILES VKS_ERROR_CMM_NO_PROFILES
#define ERROR_CMM_NOT_ENOUGH_TRIGGERED VKS_ERROR_CMM_NOT_ENOUGH_TRIGGERED
#define ERROR_TRANSLATE_WRONG_VALUE VKS_ERROR_TRANSLATE_WRONG_VALUE
#define ERROR_TRANSLATE_STRING_TOO_SMALL VKS_ERROR_TRANSLATE_STRING_TOO_SMALL
#define ERROR_GENERAL_WHILE_LOAD_PROFILE VKS_ERROR_GENERAL_WHILE_LOAD_PROFILE
#define ERROR_GENERAL_NOT_CONNECTED VKS_ERROR_GENERAL_NOT_CONNECTED
#define ERROR_GENERAL_DEVICE_BUSY VKS_ERROR_GENERAL_DEVICE_BUSY
#define ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE VKS_ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE
#define ERROR_GENERAL_TRANSFER_ACTIVE VKS_ERROR_GENERAL_TRANSFER_ACTIVE
#define ERROR_GENERAL_ADDRESS_ACCESS VKS_ERROR_GENERAL_ADDRESS_ACCESS
#define ERROR_GENERAL_POINTER_MISSING VKS_ERROR_GENERAL_POINTER_MISSING
#define ERROR_GENERAL_WHILE_SAVE_PROFILE VKS_ERROR_GENERAL_WHILE_SAVE_PROFILE
#define ERROR_FILE_INVALID_PROFILE_CONFIG VKS_ERROR_FILE_INVALID_PROFILE_CONFIG
#define ERROR_NOTIFY_FIREWIRE VKS_ERROR_NOTIFY_FIREWIRE
#define ERROR_STOPSAVING VKS_ERROR_STOPSAVING
#define PROFILE VKS_PROFILE
#define PURE_PROFILE VKS_PURE_PROFILE
#define QUARTER_PROFILE VKS_QUARTER_PROFILE
#define PURE_PROFILE_CSV VKS_PURE_PROFILE_CSV
#define PARTIAL_PROFILE VKS_PARTIAL_PROFILE
#define CONTINUOUS_TRANSFER VKS_CONTINUOUS_TRANSFER
#define SHOT_TRANSFER VKS_SHOT_TRANSFER
#define CONTINUOUS_CONTAINER_MODE VKS_CONTINUOUS_CONTAINER_MODE
#define SHOT_CONTAINER_MODE VKS_SHOT_CONTAINER_MODE
#define VIDEO_MODE_CONTAINER VKS_VIDEO_MODE_CONTAINER
#define SCANNER_TYPE_25 VKS_SCANNER_TYPE_25
#define SCANNER_TYPE_100 VKS_SCANNER_TYPE_100
#define CALLBACK_TYPE_STDCALL VKS_CALLBACK_TYPE_STDCALL
#define CALLBACK_TYPE_CDECL VKS_CALLBACK_TYPE_CDECL
#define FILE_TYPE_AVI VKS_FILE_TYPE_AVI
#define FILE_TYPE_VKS VKS_FILE_TYPE_VKS
#define FILE_TYPE_CSV VKS_FILE_TYPE_CSV
#define FILE_TYPE_BMP VKS_FILE_TYPE_BMP
#define FILE_TYPE_CSV_NEGATIVE_Z VKS_FILE_TYPE_CSV_NEGATIVE_Z
#define FEATURE_FUNCTION_IDLETIME VKS_FEATURE_FUNCTION_IDLETIME
#define FEATURE_FUNCTION_EXPOSURE VKS_FEATURE_FUNCTION_EXPOSURE
#define FEATURE_FUNCTION_REARRANGEMENT_PROFILE VKS_FEATURE_FUNCTION_REARRANGEMENT_PROFILE
#define FEATURE_FUNCTION_THRESHOLD VKS_FEATURE_FUNCTION_THRESHOLD
#define FEATURE_FUNCTION_SHUTTERTIME VKS_FEATURE_FUNCTION_SHUTTERTIME
#define FEATURE_FUNCTION_ANALOGOUTPUTSMODES VKS_FEATURE_FUNCTION_ANALOGOUTPUTSMODES
#define FEATURE_FUNCTION_LASERPOWER VKS_FEATURE_FUNCTION_LASERPOWER
#define FEATURE_FUNCTION_ANALOGFREQUENCY VKS_FEATURE_FUNCTION_ANALOGFREQUENCY
#define FEATURE_FUNCTION_TRIGGER VKS_FEATURE_FUNCTION_TRIGGER
#define FEATURE_FUNCTION_MEASURINGFIELD VKS_FEATURE_FUNCTION_MEASURINGFIELD
#define FEATURE_FUNCTION_CMMTRIGGER VKS_FEATURE_FUNCTION_CMMTRIGGER
#define FEATURE_FUNCTION_MAINTENANCEFUNCTIONS VKS_FEATURE_FUNCTION_MAINTENANCEFUNCTIONS
#define FEATURE_FUNCTION_SERIAL VKS_FEATURE_FUNCTION_SERIAL
#define ADDRESS_VENDOR_NAME VKS_ADDRESS_VENDOR_NAME
#define ADDRESS_DEVICE_NAME VKS_ADDRESS_DEVICE_NAME
#define ADDRESS_REARRANGEMENT_INFO VKS_ADDRESS_REARRANGEMENT_INFO
#define ADDRESS_POST_PROCESSING VKS_ADDRESS_POST_PROCESSING
#endif /* VKS_NO_SHORT_NAMES */

/* ---- Profile layouts ----------------------------------------------------
 * The bytes of one profile as callbacks, s_GetActualProfile and recordings
 * deliver them. N is the resolution (points per profile, s_GetResolution);
 * sizes are in bytes. Fields measured by the scanner are big-endian unless
 * said otherwise.
 *
 * Reflection record, 16 bytes: what the scanner measured for one reflection
 * of one point.
 *   bytes 0-3    word W: width = bits 29-20, maximum = bits 19-10,
 *                threshold = bits 9-0 without bit 1; W with bits 31 and 30
 *                both set is a module-result record instead (see
 *                s_ConvertProfile2ModuleResult)
 *   bytes 4-5    X, unsigned 16-bit
 *   bytes 6-7    Z, unsigned 16-bit
 *   bytes 8-11   M0, unsigned 32-bit
 *   bytes 12-15  M1, unsigned 32-bit
 * A raw X or Z of 0 means "no point".
 *
 * PROFILE (1): 64 * N bytes. Point i starts at byte 64 * i and holds the
 *   reflection records of reflections 0 to 3 at offsets 0, 16, 32 and 48.
 *   The last 16 bytes are the timestamp trailer; they take the place of
 *   reflection 3 of the last point.
 * PURE_PROFILE (2): 4 * N + 16 bytes. Per point X then Z of the main
 *   reflection (s_SetMainReflection), each unsigned 16-bit LITTLE-endian;
 *   then the timestamp trailer.
 * QUARTER_PROFILE (3): 16 * (N + 1) bytes. One reflection record per point
 *   (the main reflection); then the timestamp trailer.
 * PURE_PROFILE_CSV (4): delivered like PURE_PROFILE (4 * N + 16 bytes);
 *   s_SaveProfiles records it only as CSV.
 * PARTIAL_PROFILE (5): PointCount * PointDataWidth bytes, the window set
 *   with s_SetPartialProfile. Point i holds bytes StartPointData to
 *   StartPointData + PointDataWidth - 1 of the 64-byte PROFILE point record
 *   of point StartPoint + i. The last 16 bytes are the timestamp trailer;
 *   they take the place of the last ceil(16 / PointDataWidth) points.
 *   PROFILE is the window (0, 0, N, 64), QUARTER_PROFILE the window
 *   (0, 0, N, 16).
 * Containers (transfer types CONTINUOUS_CONTAINER_MODE and
 *   SHOT_CONTAINER_MODE, always PROFILE): width * height bytes
 *   (s_GetProfileContainerSize); each line holds the fields of one profile
 *   that the rearrangement register (FEATURE_FUNCTION_REARRANGEMENT_PROFILE)
 *   selects.
 *
 * Timestamp trailer, 16 bytes, the end of every profile and container:
 *   bytes 0-3    profile counter in the low 24 bits, one more per profile
 *   bytes 4-7    cycle time when the shutter opened
 *   bytes 8-9    input counter, unsigned 16-bit
 *   bytes 10-11  bit 15 CMM trigger flag, bit 14 CMM active flag,
 *                bits 13-0 count of CMM output pulses
 *   bytes 12-15  cycle time when the shutter closed
 * A cycle time is the IEEE 1394 cycle timer: bits 31-25 seconds (0 to 127,
 * then it wraps), bits 24-12 cycles of 1/8000 s, bits 11-0 offset in
 * 1/24576000 s. s_Timestamp2TimeAndCount and
 * s_Timestamp2CmmTriggerAndInCounter decode the trailer. */

/* ---- Exported functions: the s_ family -----------------------------------
 * Every s_ function that takes a DeviceHandle returns 0 and does nothing for
 * a handle that is not live (never created, or deleted). Results follow the
 * rule at the top of this file. "Not connected" is
 * ERROR_GENERAL_NOT_CONNECTED; while a recording is played back
 * (s_LoadProfiles) the operations that read or change the live device
 * return ERROR_GENERAL_WHILE_LOAD_PROFILE, while one is recorded
 * (s_SaveProfiles) those that change the profile size return
 * ERROR_GENERAL_WHILE_SAVE_PROFILE. An operation a connection type lacks
 * returns 0 (GENERAL_FUNCTION_NOT_AVAILABLE); "IEEE 1394 only" marks them.
 *
 * "Callback:" tells whether the call may be made inside a profile callback
 * (see the callback types above): "yes", or what it answers there.
 *
 * Threads: one handle serves one calling thread at a time, besides the
 * library's own threads (the profile callbacks) whose calls the library
 * keeps safe. Two caller threads calling on the same handle at once are not
 * supported; different handles may be used from different threads. */

/* -- Devices -- */

/* A new IEEE 1394 device object, not connected; NULL when there is no
 * memory for it. Callback: no (creation and deletion are not to run while
 * other threads use the library). */
VKS_API DeviceHandle VKS_STDCALL s_CreateVKSFirewire(void);
/* A new serial device object, not connected; NULL when there is no memory
 * for it. Callback: no. */
VKS_API DeviceHandle VKS_STDCALL s_CreateVKSSerial(void);
/* Deletes the device: stops its transfer, recording and playback,
 * disconnects it and waits for its threads. Calls in progress on the handle
 * (a profile callback's among them) end first; calls made after the
 * deletion began find no live handle. 1 when deleted, also for any handle
 * while no device exists; 0 for an unknown handle; ERROR_GENERAL_DEVICE_BUSY
 * when a call in progress does not end within 60 s (the handle stays live).
 * Callback: ERROR_GENERAL_TRANSFER_ACTIVE, for every device. */
VKS_API int VKS_STDCALL s_DelDevice(DeviceHandle pVKS);

/* -- Connection -- */

/* Connects to the scanner chosen with s_SetDeviceInterface (IEEE 1394: the
 * index in the list of s_GetDeviceInterfaces, 0 unless set; serial: the COM
 * port and baud rate), claims it for this process, reads its name, versions,
 * features and serial number and sets the first resolution it offers. 1;
 * ERROR_CONNECT_ID_IN_USE when already connected, ERROR_CONNECT_NO_DEVICE
 * without a scanner, ERROR_CONNECT_INTERFACE_UNAVAILABLE for an index or
 * port that does not exist, ERROR_CONNECT_USED_BY_OTHER when another process
 * has the scanner, ERROR_CONNECT_SERIAL_FAILED when the port cannot be set
 * up; a failed register access gives its error value and leaves the device
 * disconnected. Callback: a serial device answers
 * ERROR_GENERAL_TRANSFER_ACTIVE. */
VKS_API int VKS_STDCALL s_Connect(DeviceHandle pVKS);
/* Stops a running transfer and releases the scanner. 1; not connected.
 * Callback: ERROR_GENERAL_TRANSFER_ACTIVE for its own device and for a
 * device that is transferring (it would wait for a receive thread); a
 * serial device answers so in every callback. */
VKS_API int VKS_STDCALL s_Disconnect(DeviceHandle pVKS);
/* Lists the scanners that can be connected: IEEE 1394 writes the indices
 * 0, 1, ... of the scanners on the bus, serial the numbers of the COM ports
 * that open, at most nSize of them. The number of scanners found (IEEE 1394:
 * larger than nSize when the array was too small); ERROR_GENERAL_POINTER_MISSING,
 * ERROR_SYSTEM_STILL_CONNECTED while connected. Callback: yes. */
VKS_API int VKS_STDCALL s_GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize);
/* Chooses the scanner of the next s_Connect: IEEE 1394 the index
 * nInterface (nAdditional unused); serial COM port nInterface at baud rate
 * nAdditional. 1; ERROR_SYSTEM_STILL_CONNECTED while connected. Callback: yes. */
VKS_API int VKS_STDCALL s_SetDeviceInterface(DeviceHandle pVKS, unsigned int nInterface, int nAdditional);
/* 1 for a device made by s_CreateVKSFirewire, else 0. Callback: yes. */
VKS_API int VKS_STDCALL s_IsFirewire(DeviceHandle pVKS);
/* 1 for a device made by s_CreateVKSSerial, else 0. Callback: yes. */
VKS_API int VKS_STDCALL s_IsSerial(DeviceHandle pVKS);

/* -- Identity -- */

/* Copies the device name (pDevName, from the connect) and the vendor name
 * (pVenName) as zero-filled text; either pointer may be NULL. 1;
 * ERROR_BUFFER_TOO_SMALL when a name does not fit its buffer (a name that
 * fills the buffer exactly has no terminating zero: pass the size minus
 * one); a failed register access gives its error value. Callback: yes. */
VKS_API int VKS_STDCALL s_GetDeviceName(DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize, char *pVenName,
                                        unsigned int nVenNameSize);
/* The DSP and the two FPGA firmware versions read from the device name at
 * connect; NULL pointers are skipped. 1; not connected. Callback: yes. */
VKS_API int VKS_STDCALL s_GetVKSVersions(DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2);

/* -- Resolution and transfer settings -- */

/* The resolution in points per profile. 1; ERROR_GENERAL_POINTER_MISSING,
 * loading, not connected. Callback: yes. */
VKS_API int VKS_STDCALL s_GetResolution(DeviceHandle pVKS, unsigned int *pValue);
/* Sets the resolution to one of s_GetResolutions (and the partial profile
 * to the whole profile). 1; ERROR_SETTING_RESOLUTION for another value,
 * ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE while transferring or loading,
 * saving, not connected. Callback: yes (refused while transferring). */
VKS_API int VKS_STDCALL s_SetResolution(DeviceHandle pVKS, unsigned int Value);
/* Writes the resolutions the scanner offers in full PROFILE points into
 * pValue. The number written; not connected, ERROR_GENERAL_POINTER_MISSING,
 * loading; ERROR_SETTING_ARRAY_TOO_SMALL when more than nSize exist (the
 * first nSize are written). Callback: yes. */
VKS_API int VKS_STDCALL s_GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize);
/* The bytes per isochronous packet. 1, or 2
 * (GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED) when the container height
 * had to be adjusted; ERROR_GENERAL_POINTER_MISSING, loading, not connected.
 * IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetPacketSize(DeviceHandle pVKS, unsigned int *pValue);
/* Sets the bytes per packet, within s_GetMinMaxPacketSize (both limits
 * included). 1 or 2 as above; ERROR_SETTING_PACKET_SIZE outside the
 * limits, ERROR_GENERAL_TRANSFER_ACTIVE while transferring, loading, not
 * connected. IEEE 1394 only. Callback: yes (refused while transferring). */
VKS_API int VKS_STDCALL s_SetPacketSize(DeviceHandle pVKS, unsigned int Value);
/* The smallest and largest packet size; NULL pointers are skipped. 1; not
 * connected. IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetMinMaxPacketSize(DeviceHandle pVKS, unsigned int *pMinPacketSize,
                                              unsigned int *pMaxPacketSize);
/* The number of receive buffers of a transfer. 1;
 * ERROR_GENERAL_POINTER_MISSING, loading, not connected. IEEE 1394 only.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_GetBufferCount(DeviceHandle pVKS, int *pValue);
/* Sets the number of receive buffers, 2 to 200 (20 unless set). 1;
 * ERROR_SETTING_BUFFER_COUNT outside, ERROR_GENERAL_TRANSFER_ACTIVE while
 * transferring, not connected. IEEE 1394 only. Callback: yes (refused while
 * transferring). */
VKS_API int VKS_STDCALL s_SetBufferCount(DeviceHandle pVKS, int Value);
/* The profile configuration (PROFILE ... PARTIAL_PROFILE; QUARTER_PROFILE
 * after an IEEE 1394 connect, PURE_PROFILE after a serial one). 1; not
 * connected, loading, ERROR_GENERAL_POINTER_MISSING, checked in this order.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_GetProfileConfig(DeviceHandle pVKS, int *pProfileConfig);
/* Sets the profile configuration, the layout of the profiles delivered
 * (section "Profile layouts"). Leaving PARTIAL_PROFILE sets the partial
 * profile back to the whole profile. 1; not connected, loading, saving;
 * ERROR_SETTING_PROFILE_CONFIG for a value that is none of the five
 * configurations, and on a serial device for anything but PURE_PROFILE and
 * PURE_PROFILE_CSV. Callback: yes (ERROR_GENERAL_DEVICE_BUSY, as
 * RegisterCallback). */
VKS_API int VKS_STDCALL s_SetProfileConfig(DeviceHandle pVKS, int ProfileConfig);
/* The main reflection (0 to 3): the one PURE_PROFILE and QUARTER_PROFILE
 * take from each point. 1; ERROR_GENERAL_POINTER_MISSING, loading. IEEE 1394
 * only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetMainReflection(DeviceHandle pVKS, unsigned int *pValue);
/* Sets the main reflection, also before a connect. 1;
 * ERROR_SETTING_REFLECTION above 3. Callback: yes (ERROR_GENERAL_DEVICE_BUSY,
 * as RegisterCallback). */
VKS_API int VKS_STDCALL s_SetMainReflection(DeviceHandle pVKS, unsigned int Value);

/* -- Feature registers -- */

/* Reads a feature register (FEATURE_FUNCTION_...), masked to the bits the
 * scanner implements; FEATURE_FUNCTION_SERIAL gives the serial number read
 * at connect. 1, or 2 when reading the rearrangement register changed the
 * container height; ERROR_GENERAL_POINTER_MISSING, not connected,
 * ERROR_SETTING_FEATURE_ADDRESS for a register the scanner lacks, 0 for the
 * rearrangement register of a scanner without it; a failed access gives its
 * error value (ERROR_GENERAL_DEVICE_BUSY, ERROR_GENERAL_ADDRESS_ACCESS).
 * Callback: yes; a serial device answers ERROR_GENERAL_DEVICE_BUSY inside
 * its own callback. */
VKS_API int VKS_STDCALL s_GetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int *pValue);
/* Writes a feature register, unmasked. Writing the rearrangement register
 * resizes the container: 2 when its height changed. 1 or 2; not connected,
 * ERROR_SETTING_FEATURE_ADDRESS for a register the scanner lacks and for
 * FEATURE_FUNCTION_SERIAL, ERROR_SETTING_REARRANGEMENT for a selection that
 * gives no container width; a failed access gives its error value.
 * Callback: as s_GetFeature. */
VKS_API int VKS_STDCALL s_SetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int Value);
/* Writes nSize post-processing parameters from ADDRESS_POST_PROCESSING on.
 * The number of words written (fewer when an access failed);
 * ERROR_GENERAL_POINTER_MISSING. Callback: as s_GetFeature. */
VKS_API int VKS_STDCALL s_WritePostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);
/* Reads nSize post-processing parameters into pParameter. The number of
 * words read; ERROR_GENERAL_POINTER_MISSING. Callback: as s_GetFeature. */
VKS_API int VKS_STDCALL s_ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);

/* -- Partial profile -- */

/* The steps StartPoint/PointCount (pUnitSizePoint) and
 * StartPointData/PointDataWidth (pUnitSizePointData) must be multiples of;
 * NULL pointers are skipped. 1; loading, not connected. IEEE 1394 only.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_GetPartialProfileUnitSize(DeviceHandle pVKS, unsigned int *pUnitSizePoint,
                                                    unsigned int *pUnitSizePointData);
/* The current partial profile window. 1; ERROR_GENERAL_POINTER_MISSING.
 * IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile);
/* Sets the window of points and bytes transferred; the resolution becomes
 * PointCount. Anything but the whole profile needs PARTIAL_PROFILE. 1;
 * ERROR_GENERAL_POINTER_MISSING, ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE,
 * saving, ERROR_PARTIAL_NOT_PARTIAL_CONFIG, ERROR_PARTIAL_POINT_DATA_TOO_HIGH
 * (points or bytes beyond the profile), ERROR_PARTIAL_ZERO,
 * ERROR_PARTIAL_POINT_UNIT, ERROR_PARTIAL_DATA_UNIT, not connected.
 * IEEE 1394 only. Callback: yes (refused while transferring). */
VKS_API int VKS_STDCALL s_SetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile);

/* -- Containers -- */

/* The container size: width in bytes, height in profiles. 1, or 2 when the
 * height was adjusted since (read again); not connected, a failed access.
 * IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetProfileContainerSize(DeviceHandle pVKS, unsigned int *pWidth, unsigned int *pHeight);
/* The largest container the scanner allows. 1; not connected, a failed
 * access. IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_GetMaxProfileContainerSize(DeviceHandle pVKS, unsigned int *pMaxWidth,
                                                     unsigned int *pMaxHeight);
/* Sets the container size; 0 keeps that dimension. 1, or 2 when the height
 * had to be adjusted to the scanner's packets; 0 without the rearrangement
 * feature; ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE, saving,
 * ERROR_SETTING_CONTAINER_SIZE beyond the maximum,
 * ERROR_SETTING_CONTAINER_WIDTH for a width not divisible by 4. IEEE 1394
 * only. Callback: yes (refused while transferring). */
VKS_API int VKS_STDCALL s_SetProfileContainerSize(DeviceHandle pVKS, unsigned int nWidth, unsigned int nHeight);

/* -- Transfers -- */

/* 1 while a transfer delivers profiles, else 0. Callback: yes. */
VKS_API int VKS_STDCALL s_IsTransferingProfiles(DeviceHandle pVKS);
/* Starts (bEnable nonzero) or stops a transfer of type CONTINUOUS_TRANSFER,
 * SHOT_TRANSFER (profiles on s_MultiShot), CONTINUOUS_CONTAINER_MODE or
 * SHOT_CONTAINER_MODE. Starting returns the bytes of one profile or
 * container (every callback receives that many), stopping 1. Errors:
 * ERROR_GENERAL_TRANSFER_ACTIVE when starting a second time, loading, saving
 * of another transfer, not connected, ERROR_TRANSFER_PACKET_TOO_BIG,
 * ERROR_TRANSFER_DRIVER_BUFFER (no receive buffers, or a frame size of 0 or
 * one the buffers cannot hold), ERROR_GENERAL_DEVICE_BUSY (bus resources, or
 * the scanner refused to start its stream). Callback: stopping answers
 * ERROR_GENERAL_TRANSFER_ACTIVE for its own device and for a device that is
 * transferring. */
VKS_API int VKS_STDCALL s_TransferProfiles(DeviceHandle pVKS, int TransferProfileType, int bEnable);
/* Starts or stops a video stream of the sensor image (type 0 or 1) and
 * stores the image's width and height (pointers may be NULL). Starting
 * returns the bytes of one image, stopping 1; ERROR_FILE_INVALID_PROFILE_CONFIG
 * for another type, otherwise the errors of s_TransferProfiles. IEEE 1394
 * only. Callback: as s_TransferProfiles. */
VKS_API int VKS_STDCALL s_TransferVideoStream(DeviceHandle pVKS, int TransferVideoStream, int bEnable,
                                              unsigned int *pWidth, unsigned int *pHeight);
/* Asks the scanner for nCount profiles or containers during SHOT_TRANSFER
 * or SHOT_CONTAINER_MODE. 1; ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH above 65535,
 * ERROR_TRANSFER_NO_SHOT_MODE outside a shot transfer, a failed access.
 * IEEE 1394 only. Callback: yes. */
VKS_API int VKS_STDCALL s_MultiShot(DeviceHandle pVKS, unsigned int nCount);
/* Asks a serial scanner for one profile; s_GetActualProfile then fetches
 * it. 1; not connected, loading, or the error of the request. Serial only
 * (0 on IEEE 1394). Callback: yes. */
VKS_API int VKS_STDCALL s_GetProfile(DeviceHandle pVKS);
/* Copies the newest profile into pProfileBuffer in the configuration
 * ProfileConfig (PROFILE converts to PURE_PROFILE and QUARTER_PROFILE,
 * QUARTER_PROFILE to PURE_PROFILE; a container only as PROFILE). Each
 * profile is handed out once; *pLostProfiles (may be NULL) receives how many
 * arrived before it since the last call. While a recording is loaded the
 * profile is the next record of the file. The bytes written;
 * ERROR_GENERAL_POINTER_MISSING, ERROR_TRANSFER_NOT_STARTED,
 * ERROR_TRANSFER_NO_NEW_PROFILE, ERROR_TRANSFER_CANNOT_CONVERT,
 * ERROR_TRANSFER_BUFFER_TOO_SMALL; during playback ERROR_TRANSFER_END_OF_FILE
 * after the last record. A live serial device delivers PURE_PROFILE only.
 * Callback: yes; for another device ERROR_GENERAL_DEVICE_BUSY while that one
 * is handing out a profile. */
VKS_API int VKS_STDCALL s_GetActualProfile(DeviceHandle pVKS, unsigned char *pProfileBuffer,
                                           unsigned int nProfileBufferSize, int ProfileConfig,
                                           unsigned int *pLostProfiles);
/* Registers the callback of CallbackType (CALLBACK_TYPE_STDCALL or
 * CALLBACK_TYPE_CDECL) with its user data; NULL unregisters it, another type
 * changes nothing. Every profile goes to the callbacks on the receive thread
 * (rules at the callback types above). A CALLBACK_TYPE_STDCALL function
 * (ProfileCallbackStdcall) is passed converted to ProfileCallbackCdecl; the
 * library converts it back and calls it as stdcall. 1. Callback: yes; for
 * another device ERROR_GENERAL_DEVICE_BUSY while that one is handing out a
 * profile. */
VKS_API int VKS_STDCALL s_RegisterCallback(DeviceHandle pVKS, int CallbackType,
                                           ProfileCallbackCdecl pVKSProfileCallback, void *pUserData);
/* Names the message window (VKS_CreateMessageWindow) that receives
 * (Msg, WParam, code) for what no result can report: ERROR_STOPSAVING when a
 * recording ended by itself, ERROR_NOTIFY_FIREWIRE after a failed IEEE 1394
 * register access, the codes of a serial scanner's error reports. 1.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_RegisterErrorMsg(DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);

/* -- CMM trigger -- */

/* Starts a transfer of TransferProfileType (and, with pFilename, a
 * recording of FileType), waits for nProfilesForerun profiles in a row,
 * switches the CMM trigger output on (cmmTrigger: divisor in bits 7-0) and
 * passes profiles to the callbacks and the recording from the first one the
 * output marked. All within nTimeout ms. 1 (the transfer keeps running);
 * ERROR_CMM_ZERO_DIVISOR (bit 10 or 11 with divisor 0), ERROR_CMM_NO_PROFILES
 * (no steady forerun), ERROR_CMM_NOT_ENOUGH_TRIGGERED (no marked profile),
 * the errors of s_TransferProfiles, s_SaveProfiles and s_SetFeature.
 * IEEE 1394 only. Callback: no (it waits for profiles the callback would
 * hold back). */
VKS_API int VKS_STDCALL s_StartTransmissionAndCmmTrigger(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                         int TransferProfileType, unsigned int nProfilesForerun,
                                                         const char *pFilename, int FileType, unsigned int nTimeout);
/* Switches the CMM trigger output off (polarity bit 9 set when
 * bCmmTriggerPolarity is nonzero), passes on the profiles still marked and
 * stops transfer and recording at the first unmarked one, within nTimeout
 * ms. 1; ERROR_CMM_NO_PROFILES when none came (the transfer is stopped),
 * the errors of s_SetFeature and s_TransferProfiles. IEEE 1394 only.
 * Callback: no. */
VKS_API int VKS_STDCALL s_StopTransmissionAndCmmTrigger(DeviceHandle pVKS, int bCmmTriggerPolarity,
                                                        unsigned int nTimeout);

/* -- Recording and playback -- */

/* The size limit of recordings in bytes (52428800 unless set). 1;
 * ERROR_GENERAL_POINTER_MISSING. Callback: yes. */
VKS_API int VKS_STDCALL s_GetMaxFileSize(DeviceHandle pVKS, int *pMaxFileSize);
/* Sets the size limit of recordings, compared as unsigned; a recording
 * that passes it ends by itself (ERROR_STOPSAVING is posted). 1.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_SetMaxFileSize(DeviceHandle pVKS, int nMaxFileSize);
/* With pFilename: records the running transfer into a file of FileType
 * (FILE_TYPE_VKS native, FILE_TYPE_AVI video; FILE_TYPE_CSV,
 * FILE_TYPE_CSV_NEGATIVE_Z and FILE_TYPE_BMP write the next profile or video
 * frame only). NULL, or a name while recording, stops the recording and
 * closes the file. 1; ERROR_GENERAL_WHILE_LOAD_PROFILE,
 * ERROR_FILE_TRANSFER_NOT_ACTIVE (IEEE 1394 without a transfer),
 * ERROR_FILE_CONFIG_MISMATCH (containers not in PROFILE, a video stream into
 * anything but FILE_TYPE_BMP), ERROR_FILE_AVI_UNSUPPORTED,
 * ERROR_FILE_INVALID_PROFILE_CONFIG, ERROR_FILE_STOP_SAVING_FAILED when the
 * last write did not finish. A recording that ends by itself posts
 * ERROR_STOPSAVING (s_RegisterErrorMsg). Callback: yes. */
VKS_API int VKS_STDCALL s_SaveProfiles(DeviceHandle pVKS, const char *pFilename, int FileType);
/* With pFilename: opens a native or AVI recording for playback through
 * s_GetActualProfile and reports its window, configuration, scanner type and
 * rearrangement value (pProfileConfig and pScannerType may be NULL). The
 * number of records (0 for a file without one: nothing stays loaded). With
 * NULL: closes the loaded file, 1. Errors: ERROR_GENERAL_TRANSFER_ACTIVE,
 * ERROR_FILE_SAVING_ACTIVE, ERROR_FILE_NO_LENGTH_POINTER,
 * ERROR_FILE_NO_REARRANGEMENT_POINTER, ERROR_FILE_NO_NAME_NO_FILE (NULL
 * while nothing is loaded), ERROR_FILE_LOADING_STOPPED (a file was loaded:
 * it is closed, load again), ERROR_FILE_CANNOT_OPEN, ERROR_FILE_WRONG_HEADER.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_LoadProfiles(DeviceHandle pVKS, const char *pFilename, PartialProfile *pPartialProfile,
                                       int *pProfileConfig, int *pScannerType, unsigned int *pRearrengementProfile);
/* The playback position (the next record) and the number of records; NULL
 * pointers are skipped. 1; ERROR_FILE_NO_NAME_NO_FILE. Callback: yes. */
VKS_API int VKS_STDCALL s_LoadProfilesGetPos(DeviceHandle pVKS, unsigned int *pActualPosition,
                                             unsigned int *pMaxPosition);
/* Moves playback to record nNewPosition, up to the number of records. 1;
 * ERROR_FILE_POSITION_TOO_HIGH beyond it, ERROR_FILE_NO_NAME_NO_FILE.
 * Callback: yes. */
VKS_API int VKS_STDCALL s_LoadProfilesSetPos(DeviceHandle pVKS, unsigned int nNewPosition);

/* -- Conversions -- */

/* Converts a profile of nResolution points in ProfileConfig (PROFILE,
 * QUARTER_PROFILE or PURE_PROFILE) into one value per point for every
 * output given (NULL = not wanted), taken from reflection nReflection.
 * bConvertToMM > 0 gives X and Z in millimetres: X = (raw - 32768) * unit,
 * Z = (raw - 32768) * unit + offset, with unit 0.001 mm and offset 80 mm for
 * SCANNER_TYPE_25, 0.005 mm and 250 mm for SCANNER_TYPE_100; a raw 0 stays
 * 0.0. PURE_PROFILE fills pX and pZ only. The sum of the bits of the outputs
 * filled: pWidth 0x0100, pMaximum 0x0200, pThreshold 0x0400, pX 0x0800,
 * pZ 0x1000, pM0 0x2000, pM1 0x4000; 0 when the data hold none of them;
 * ERROR_TRANSFER_CANNOT_CONVERT for another configuration,
 * ERROR_TRANSFER_REFLECTION_TOO_HIGH above 3, ERROR_GENERAL_POINTER_MISSING.
 * The device itself is not used. Callback: yes. */
VKS_API int VKS_STDCALL s_ConvertProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile, int nResolution,
                                                int ProfileConfig, int ScannerType, unsigned int nReflection,
                                                int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,
                                                unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0,
                                                unsigned int *pM1);
/* As s_ConvertProfile2Values for a PARTIAL_PROFILE transferred with the
 * window pPartialProfile; the points taken by the timestamp trailer are left
 * out, outputs outside the window's bytes stay unfilled. Callback: yes. */
VKS_API int VKS_STDCALL s_ConvertPartProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile,
                                                    PartialProfile *pPartialProfile, int ScannerType,
                                                    unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,
                                                    unsigned short *pMaximum, unsigned short *pThreshold, double *pX,
                                                    double *pZ, unsigned int *pM0, unsigned int *pM1);
/* Collects the module result the scanner placed into marked reflection
 * records of a profile transferred with the window pPartialProfile (NULL:
 * the device's window) into 32-bit words. The bytes written (4 a word);
 * ERROR_RESULT_NO_PROFILE, ERROR_GENERAL_POINTER_MISSING,
 * ERROR_RESULT_NOT_DIVISIBLE (StartPointData or PointDataWidth not a
 * multiple of 4), ERROR_RESULT_NOT_FOUND, ERROR_RESULT_BUFFER_TOO_SMALL,
 * ERROR_RESULT_WRONG_SIZE. Callback: yes. */
VKS_API int VKS_STDCALL s_ConvertProfile2ModuleResult(DeviceHandle pVKS, const unsigned char *pProfileBuffer,
                                                      unsigned int nProfileBufferSize,
                                                      unsigned char *pModuleResultBuffer,
                                                      unsigned int nResultBufferSize, PartialProfile *pPartialProfile);
/* Copies the English text of a result or error value and its terminating
 * zero into pString. The bytes copied; ERROR_GENERAL_POINTER_MISSING,
 * ERROR_TRANSLATE_WRONG_VALUE for a value without a text,
 * ERROR_TRANSLATE_STRING_TOO_SMALL. Texts are Windows-1252 (one holds the
 * byte 0x92). The handle must be live. Callback: yes. */
VKS_API int VKS_STDCALL s_TranslateErrorValue(DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize);
/* Decodes a timestamp trailer (no handle): the shutter open and close times
 * in seconds and the profile counter; outputs may be NULL. The profile
 * counter; 0 for a NULL pTimestamp. Callback: yes. */
VKS_API int VKS_STDCALL s_Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                                 double *pTimeShutterClose, unsigned int *pProfileCount);
/* Decodes the counters of a timestamp trailer (no handle): input counter,
 * CMM trigger flag (0 or 1), CMM active flag (0 or 1) and CMM pulse count;
 * outputs may be NULL. 1; 0 for a NULL pTimestamp. Callback: yes. */
VKS_API int VKS_STDCALL s_Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                                           unsigned int *pCmmTrigger, unsigned int *pCmmActive,
                                                           unsigned int *pCmmCount);

/* ---- Exported functions: the c_ family -----------------------------------
 * Each c_X is s_X with the caller-cleans-up convention (VKS_CDECL): the same
 * arguments, results and rules. */
VKS_API DeviceHandle VKS_CDECL c_CreateVKSFirewire(void);
VKS_API DeviceHandle VKS_CDECL c_CreateVKSSerial(void);
VKS_API int VKS_CDECL c_DelDevice(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_Connect(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_Disconnect(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize);
VKS_API int VKS_CDECL c_SetDeviceInterface(DeviceHandle pVKS, unsigned int nInterface, int nAdditional);
VKS_API int VKS_CDECL c_GetDeviceName(DeviceHandle pVKS, char *pDevName, unsigned int nDevNameSize, char *pVenName,
                                      unsigned int nVenNameSize);
VKS_API int VKS_CDECL c_GetVKSVersions(DeviceHandle pVKS, int *pDSP, int *pFPGA1, int *pFPGA2);
VKS_API int VKS_CDECL c_GetResolution(DeviceHandle pVKS, unsigned int *pValue);
VKS_API int VKS_CDECL c_SetResolution(DeviceHandle pVKS, unsigned int Value);
VKS_API int VKS_CDECL c_GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize);
VKS_API int VKS_CDECL c_GetPacketSize(DeviceHandle pVKS, unsigned int *pValue);
VKS_API int VKS_CDECL c_SetPacketSize(DeviceHandle pVKS, unsigned int Value);
VKS_API int VKS_CDECL c_GetMinMaxPacketSize(DeviceHandle pVKS, unsigned int *pMinPacketSize,
                                            unsigned int *pMaxPacketSize);
VKS_API int VKS_CDECL c_GetBufferCount(DeviceHandle pVKS, int *pValue);
VKS_API int VKS_CDECL c_SetBufferCount(DeviceHandle pVKS, int Value);
VKS_API int VKS_CDECL c_GetProfileConfig(DeviceHandle pVKS, int *pProfileConfig);
VKS_API int VKS_CDECL c_SetProfileConfig(DeviceHandle pVKS, int ProfileConfig);
VKS_API int VKS_CDECL c_GetMainReflection(DeviceHandle pVKS, unsigned int *pValue);
VKS_API int VKS_CDECL c_SetMainReflection(DeviceHandle pVKS, unsigned int Value);
VKS_API int VKS_CDECL c_GetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int *pValue);
VKS_API int VKS_CDECL c_SetFeature(DeviceHandle pVKS, unsigned int Function, unsigned int Value);
VKS_API int VKS_CDECL c_GetPartialProfileUnitSize(DeviceHandle pVKS, unsigned int *pUnitSizePoint,
                                                  unsigned int *pUnitSizePointData);
VKS_API int VKS_CDECL c_GetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile);
VKS_API int VKS_CDECL c_SetPartialProfile(DeviceHandle pVKS, PartialProfile *pPartialProfile);
VKS_API int VKS_CDECL c_GetProfileContainerSize(DeviceHandle pVKS, unsigned int *pWidth, unsigned int *pHeight);
VKS_API int VKS_CDECL c_GetMaxProfileContainerSize(DeviceHandle pVKS, unsigned int *pMaxWidth,
                                                   unsigned int *pMaxHeight);
VKS_API int VKS_CDECL c_SetProfileContainerSize(DeviceHandle pVKS, unsigned int nWidth, unsigned int nHeight);
VKS_API int VKS_CDECL c_IsFirewire(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_IsSerial(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_IsTransferingProfiles(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_TransferProfiles(DeviceHandle pVKS, int TransferProfileType, int bEnable);
VKS_API int VKS_CDECL c_TransferVideoStream(DeviceHandle pVKS, int TransferVideoStream, int bEnable,
                                            unsigned int *pWidth, unsigned int *pHeight);
VKS_API int VKS_CDECL c_MultiShot(DeviceHandle pVKS, unsigned int nCount);
VKS_API int VKS_CDECL c_GetProfile(DeviceHandle pVKS);
VKS_API int VKS_CDECL c_GetActualProfile(DeviceHandle pVKS, unsigned char *pProfileBuffer,
                                         unsigned int nProfileBufferSize, int ProfileConfig,
                                         unsigned int *pLostProfiles);
VKS_API int VKS_CDECL c_RegisterCallback(DeviceHandle pVKS, int CallbackType, ProfileCallbackCdecl pVKSProfileCallback,
                                         void *pUserData);
VKS_API int VKS_CDECL c_RegisterErrorMsg(DeviceHandle pVKS, unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);
VKS_API int VKS_CDECL c_GetMaxFileSize(DeviceHandle pVKS, int *pMaxFileSize);
VKS_API int VKS_CDECL c_SetMaxFileSize(DeviceHandle pVKS, int nMaxFileSize);
VKS_API int VKS_CDECL c_SaveProfiles(DeviceHandle pVKS, const char *pFilename, int FileType);
VKS_API int VKS_CDECL c_LoadProfiles(DeviceHandle pVKS, const char *pFilename, PartialProfile *pPartialProfile,
                                     int *pProfileConfig, int *pScannerType, unsigned int *pRearrengementProfile);
VKS_API int VKS_CDECL c_LoadProfilesGetPos(DeviceHandle pVKS, unsigned int *pActualPosition,
                                           unsigned int *pMaxPosition);
VKS_API int VKS_CDECL c_LoadProfilesSetPos(DeviceHandle pVKS, unsigned int nNewPosition);
VKS_API int VKS_CDECL c_WritePostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);
VKS_API int VKS_CDECL c_ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);
VKS_API int VKS_CDECL c_StartTransmissionAndCmmTrigger(DeviceHandle pVKS, unsigned int cmmTrigger,
                                                       int TransferProfileType, unsigned int nProfilesForerun,
                                                       const char *pFilename, int FileType, unsigned int nTimeout);
VKS_API int VKS_CDECL c_StopTransmissionAndCmmTrigger(DeviceHandle pVKS, int bCmmTriggerPolarity,
                                                      unsigned int nTimeout);
VKS_API int VKS_CDECL c_ConvertProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile, int nResolution,
                                              int ProfileConfig, int ScannerType, unsigned int nReflection,
                                              int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,
                                              unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0,
                                              unsigned int *pM1);
VKS_API int VKS_CDECL c_ConvertPartProfile2Values(DeviceHandle pVKS, const unsigned char *pProfile,
                                                  PartialProfile *pPartialProfile, int ScannerType,
                                                  unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,
                                                  unsigned short *pMaximum, unsigned short *pThreshold, double *pX,
                                                  double *pZ, unsigned int *pM0, unsigned int *pM1);
VKS_API int VKS_CDECL c_ConvertProfile2ModuleResult(DeviceHandle pVKS, const unsigned char *pProfileBuffer,
                                                    unsigned int nProfileBufferSize, unsigned char *pModuleResultBuffer,
                                                    unsigned int nResultBufferSize, PartialProfile *pPartialProfile);
VKS_API int VKS_CDECL c_TranslateErrorValue(DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize);
VKS_API int VKS_CDECL c_Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                               double *pTimeShutterClose, unsigned int *pProfileCount);
VKS_API int VKS_CDECL c_Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                                         unsigned int *pCmmTrigger, unsigned int *pCmmActive,
                                                         unsigned int *pCmmCount);

/* Plain names that are the c_ implementations themselves. */
VKS_API DeviceHandle VKS_CDECL CreateVKSFirewire_2(void);
VKS_API DeviceHandle VKS_CDECL CreateVKSSerial_2(void);
VKS_API int VKS_CDECL GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize);
VKS_API int VKS_CDECL Disconnect(DeviceHandle pVKS);
VKS_API int VKS_CDECL ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize);
VKS_API int VKS_CDECL Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                             double *pTimeShutterClose, unsigned int *pProfileCount);

/* ---- Message windows ----------------------------------------------------
 * A message window stands for the window that s_RegisterErrorMsg names: the
 * library posts (message, wParam, lParam) to it without waiting, the caller
 * reads the messages in the order they were posted. */
typedef struct VKSMessage {
  unsigned int Msg;
  uintptr_t WParam;
  intptr_t LParam;
} VKSMessage;

/* Messages a window holds that have not been taken yet. A message posted
 * while the window is full is dropped and counted (VKS_GetDroppedMessageCount):
 * a device that reports errors without end cannot use up memory. */
#define VKS_MESSAGE_WINDOW_CAPACITY 4096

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
/* Stores in *pDropped how many messages were dropped since the window was
 * created because it was full. 1; ERROR_GENERAL_POINTER_MISSING for a missing
 * argument or a window that is not live. */
VKS_API int VKS_GetDroppedMessageCount(VKSWindow hWnd, uint64_t *pDropped);

/* ---- Stream statistics --------------------------------------------------
 * Received and lost-on-bus count from the start of the current or last
 * transfer (a serial device: from its connect); lost frames are gaps in the
 * 24-bit profile counter of the TimestampBlock (frames without one, such as
 * video images and serial profiles, count as received only). Dropped, bytes and failures count from the start of the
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

/* ---- Scanner type -------------------------------------------------------
 * The scanner type of the connected scanner (SCANNER_TYPE_25 or
 * SCANNER_TYPE_100, taken from its device name at connect): the ScannerType
 * that ConvertProfile2Values and ConvertPartProfile2Values need for
 * millimetres. 1 when the type was stored; ERROR_GENERAL_POINTER_MISSING for a
 * missing pScannerType, then ERROR_GENERAL_NOT_CONNECTED while the handle is
 * not connected; 0 for a handle that is not live. May be called inside a
 * profile callback. */
VKS_API int VKS_GetScannerType(DeviceHandle pVKS, int *pScannerType);

/* ---- Recording memory ---------------------------------------------------
 * A streamed save (FILE_TYPE_VKS, FILE_TYPE_AVI) keeps the received profiles
 * in a ring of write buffers until its own thread has written them; each
 * buffer holds the profiles of one write (up to 1 MiB, or one profile or
 * container when that is larger). The ring takes the memory set here, per
 * device, when a save starts: as many buffers as fit into it, never fewer
 * than two (a budget smaller than two buffers gives two) nor more than
 * 65536. Profiles are dropped, and counted in ProfilesDroppedByRecorder, only
 * when every buffer of the ring waits to be written; stopping the save writes
 * every buffered profile first. The default is
 * VKS_RECORDING_MEMORY_DEFAULT_MIB. */
#define VKS_RECORDING_MEMORY_DEFAULT_MIB 8
#define VKS_RECORDING_MEMORY_MAX_MIB 1024

/* Sets the memory in MiB for the next save (a running save keeps its ring).
 * 1; ERROR_SETTING_BUFFER_COUNT for 0 or more than
 * VKS_RECORDING_MEMORY_MAX_MIB, the setting unchanged; 0 for a handle that is
 * not live. */
VKS_API int VKS_SetRecordingMemory(DeviceHandle pVKS, unsigned int nMiB);
/* Stores the memory in MiB in *pMiB. 1; ERROR_GENERAL_POINTER_MISSING for a
 * missing pMiB; 0 for a handle that is not live. */
VKS_API int VKS_GetRecordingMemory(DeviceHandle pVKS, unsigned int *pMiB);

#ifdef __cplusplus
}
#endif

#endif /* VKS_H */
