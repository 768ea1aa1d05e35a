#pragma once
/* The C functions of ExportBoundaryCaller.c. */
#include "VKS.h"

#ifdef __cplusplus
extern "C" {
#endif

/* s_SaveProfiles (c_SaveProfiles when bCdecl) of a native recording; then
 * s_IsSerial of the same handle into *pIsSerialAfterwards. */
int CallerSaveProfiles(DeviceHandle hDevice, const char *pFilename, int bCdecl, int *pIsSerialAfterwards);
int CallerDelDevice(DeviceHandle hDevice);
DeviceHandle CallerCreateSerial(void);

#ifdef __cplusplus
}
#endif
