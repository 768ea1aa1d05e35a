/* A caller written in C: it calls exports of the s_ and c_ families and goes
 * on with the device afterwards, as a C program would after any result. */
#include "ExportBoundaryCaller.h"

int CallerSaveProfiles(DeviceHandle hDevice, const char *pFilename, int bCdecl, int *pIsSerialAfterwards) {
  const int nResult =
      bCdecl ? c_SaveProfiles(hDevice, pFilename, FILE_TYPE_VKS) : s_SaveProfiles(hDevice, pFilename, FILE_TYPE_VKS);
  *pIsSerialAfterwards = s_IsSerial(hDevice);
  return nResult;
}

int CallerDelDevice(DeviceHandle hDevice) { return s_DelDevice(hDevice); }

DeviceHandle CallerCreateSerial(void) { return s_CreateVKSSerial(); }
