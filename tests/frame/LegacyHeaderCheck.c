/* A C11 caller of the older interface: every legacy name must be declared
 * and exported (the table below makes the linker resolve each one), and the
 * booleans must be one byte. */
#include <stdio.h>

#include "VKS_legacy.h"

/* One pointer type for functions of different signatures. C allows a function pointer to be
   converted like this, but calling through the wrong type is undefined, so the table entries must
   only be referenced, not called. */
typedef void (*AnyFunction)(void);

/* External linkage, so the references are kept whatever the optimisation. */
const AnyFunction g_LegacyFunctions[] = {
    (AnyFunction)CreateVKSFirewire, (AnyFunction)CreateVKSSerial, (AnyFunction)DelDevice, (AnyFunction)Connect,
    (AnyFunction)IsFirewire, (AnyFunction)IsSerial, (AnyFunction)IsTransferingProfiles,
    (AnyFunction)GetDeviceInterfaces, (AnyFunction)SetDeviceInterface, (AnyFunction)GetDeviceName,
    (AnyFunction)GetDeviceVendorName, (AnyFunction)GetSerialNr, (AnyFunction)GetVKSVersions, (AnyFunction)GetResolution,
    (AnyFunction)SetResolution, (AnyFunction)GetPacketSize, (AnyFunction)SetPacketSize,
    (AnyFunction)GetMinMaxPacketSize, (AnyFunction)GetBufferCount, (AnyFunction)SetBufferCount,
    (AnyFunction)GetProfileConfig, (AnyFunction)SetProfileConfig, (AnyFunction)SetMaxFileSize, (AnyFunction)GetMainPeak,
    (AnyFunction)SetMainPeak, (AnyFunction)GetPartialProfileUnitSize, (AnyFunction)SetPartialProfile,
    (AnyFunction)GetLaserPower, (AnyFunction)SetLaserPower, (AnyFunction)GetMeasuringField,
    (AnyFunction)SetMeasuringField, (AnyFunction)GetShutter, (AnyFunction)SetShutter, (AnyFunction)GetDeadTime,
    (AnyFunction)SetDeadTime, (AnyFunction)GetExposure, (AnyFunction)SetExposure, (AnyFunction)GetThreshold,
    (AnyFunction)SetThreshold, (AnyFunction)GetVideoMonitor, (AnyFunction)SetVideoMonitor,
    (AnyFunction)GetAnalogFrequency, (AnyFunction)SetAnalogFrequency, (AnyFunction)GetAnalogOutputsModes,
    (AnyFunction)SetAnalogOutputsModes, (AnyFunction)GetCMMTrigger, (AnyFunction)SetCMMTrigger, (AnyFunction)GetTrigger,
    (AnyFunction)SetTrigger, (AnyFunction)GetTrigger_2, (AnyFunction)SetTrigger_2, (AnyFunction)GetLargePictures,
    (AnyFunction)SetLargePictures, (AnyFunction)WritePostProcessingParameter, (AnyFunction)GetProfile,
    (AnyFunction)EnableShots, (AnyFunction)OneShot, (AnyFunction)MultiShot, (AnyFunction)GetActualProfile,
    (AnyFunction)GetActualProfile_2, (AnyFunction)RegisterCallback, (AnyFunction)RegisterCallback_2,
    (AnyFunction)RegisterErrorMsg, (AnyFunction)StartTransmissionAndCmmTrigger,
    (AnyFunction)StartTransmissionAndCmmTrigger_2, (AnyFunction)StopTransmissionAndCmmTrigger,
    (AnyFunction)SaveProfiles, (AnyFunction)LoadProfiles, (AnyFunction)LoadProfiles_2, (AnyFunction)LoadProfiles_3,
    (AnyFunction)ConvertProfile2ModuleResult, (AnyFunction)Timestamp2Double,
    (AnyFunction)Timestamp2CmmTriggerAndInCounter,
    /* declared in VKS.h, part of the same interface */
    (AnyFunction)CreateVKSFirewire_2, (AnyFunction)CreateVKSSerial_2, (AnyFunction)GetResolutions,
    (AnyFunction)Disconnect, (AnyFunction)ReadPostProcessingParameter, (AnyFunction)Timestamp2TimeAndCount};

/* Getting this far means that the names have been resolved. What remains is a short run from C:
   each check adds to a counter instead of stopping, so that one failure does not hide the next,
   and the exit status is 0 only if all held. */
int main(void) {
  /* CreateVKSFirewire without the suffix returns no device, so the handle has to come from the _2
     function. */
  DeviceHandle hFirewire = CreateVKSFirewire_2();
  unsigned int nValue = 0;
  int failures = 0;

  /* Caller and library must agree on the one-byte size, or a C caller would read more than the
     library returned. The 79 guards the table against a lost entry and has to be changed together
     with it. */
  if (sizeof(VKSBool) != 1 || sizeof g_LegacyFunctions / sizeof g_LegacyFunctions[0] != 79)
    failures++;
  if (!IsFirewire(hFirewire) || IsSerial(hFirewire))
    failures++;
  /* Not connected: the error becomes false. */
  if (GetSerialNr(hFirewire, &nValue))
    failures++;
  /* The operands run from left to right, so IsFirewire is asked about a handle that has just been
     deleted and must answer false. */
  if (!DelDevice(hFirewire) || IsFirewire(hFirewire))
    failures++;
  if (failures != 0)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
