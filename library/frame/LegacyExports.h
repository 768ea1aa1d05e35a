#pragma once
// The legacy plain-name operations that do more than call one operation and
// report true for 1 or more. Each works on a device object that the export
// has already looked up, and returns the legacy result as an int (the
// exports narrow booleans to VKSBool).
#include "VKS.h"
#include "frame/CDLLInterfaceVKS.h"

namespace vks::legacy {

// A Value of 1 asks for 2 buffers; any other value is passed on.
int SetBufferCount(CDLLInterfaceVKS &device, int Value);
// The trigger bit (bit 25) as a flag that is 1 when the bit is clear.
int GetTrigger(CDLLInterfaceVKS &device, unsigned int *pValue);
int SetTrigger(CDLLInterfaceVKS &device, unsigned int bValue);
// IEEE 1394: start or stop the continuous transfer; otherwise one profile.
int GetProfile(CDLLInterfaceVKS &device, int bEnable);
// The profile's size when positive, else 0; ends a loading at end of file.
int GetActualProfile(CDLLInterfaceVKS &device, unsigned char *pBuffer, unsigned int nBufferSize, int ProfileConfig,
                     unsigned int *pLostProfiles);
// pPartialProfile may be null (an internal one is used); on success the
// loaded point count goes to pPointCount when given.
int LoadProfiles(CDLLInterfaceVKS &device, const char *pFilename, unsigned int *pPointCount,
                 PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType);
// These three return the small legacy result codes.
int SetPartialProfile(CDLLInterfaceVKS &device, unsigned int StartPoint, unsigned int StartPointData,
                      unsigned int PointCount, unsigned int PointDataWidth);
int StartTransmissionAndCmmTrigger(CDLLInterfaceVKS &device, unsigned int cmmTrigger, unsigned int nProfilesForerun,
                                   const char *pFilename, unsigned int nTimeout);
int StopTransmissionAndCmmTrigger(CDLLInterfaceVKS &device, int bCmmTriggerPolarity, unsigned int nTimeout);
// The legacy code of an s_ConvertProfile2ModuleResult result.
int ModuleResultCode(int nResult);

} // namespace vks::legacy
