/*
 * Brings a selected scanner from connection to a state in which the container run can be
 * configured, and holds the error reporting shared by the other device steps. SetupDevice passes
 * each library result through StepSucceeded, which prints a message through ReportError on failure
 * and turns the result into a bool. Chained with || and &&, these calls stop at the first failure,
 * apart from the maintenance writes. Nothing is undone here after a failure; disconnecting is left
 * to the caller.
 */
#include "DeviceSetup.h"

namespace benchgrab {

namespace {

// The feature's control bit that switches its automatic mode on; written to
// the trigger register it selects the internal (free-running) trigger.
constexpr uint32_t kFeatureAutoBit = 0x01000000u;
// Maintenance function that the scanner runs before container mode.
constexpr uint32_t kMaintenanceValue = 0x10u;
constexpr int kMaintenanceWrites = 4;
constexpr int kBufferCount = 4;

} // namespace

// The step is printed even when the library has no text for the value.
void ReportError(CVKSDevice &device, CConsole &console, const char *pStep, int nValue) {
  console.Print("%s\n", pStep);
  char text[200] = {};
  if (device.TranslateErrorValue(nValue, text, static_cast<int>(sizeof(text))) >= 1) {
    // Ends the string even if the library filled the whole buffer.
    text[sizeof(text) - 1] = '\0';
    console.Print("%s\n\n", text);
  }
}

// Only results of 1 or more are successes, so 0 is reported as an error just like a negative
// value.
bool StepSucceeded(CVKSDevice &device, CConsole &console, const char *pStep, int nResult) {
  if (nResult >= 1)
    return true;
  ReportError(device, console, pStep, nResult);
  return false;
}

// The time sits in the low bits and the automatic mode in bit 24: a time of 100 with automatic on
// gives 0x01000064.
uint32_t ShutterRegisterValue(const LaserParameters &lp) {
  return static_cast<uint32_t>(lp.nShutterTime) + (lp.nShutterAuto != 0 ? kFeatureAutoBit : 0u);
}

bool SetupDevice(CVKSDevice &device, const LaserParameters &lp, CConsole &console) {
  if (!StepSucceeded(device, console, "Error during Connect", device.Connect()) ||
      !StepSucceeded(device, console, "Error during SetResolution",
                     device.SetResolution(static_cast<unsigned int>(lp.nResolution))) ||
      !StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_TRIGGER)",
                     device.SetFeature(FEATURE_FUNCTION_TRIGGER, kFeatureAutoBit)) ||
      !StepSucceeded(device, console, "Error during SetProfileConfig", device.SetProfileConfig(PROFILE)) ||
      !StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_SHUTTERTIME)",
                     device.SetFeature(FEATURE_FUNCTION_SHUTTERTIME, ShutterRegisterValue(lp))))
    return false;

  // Every write is reported when it fails; the last one decides.
  bool bMaintenance = false;
  for (int i = 0; i < kMaintenanceWrites; ++i)
    bMaintenance = StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_MAINTENANCEFUNCTIONS)",
                                 device.SetFeature(FEATURE_FUNCTION_MAINTENANCEFUNCTIONS, kMaintenanceValue));
  // Only the fourth write counts: if the first three fail and it succeeds, the setup goes on,
  // while a failure of the fourth alone ends it.
  if (!bMaintenance)
    return false;

  // The packet size set here is the configured one; RunContainerAcquisition sets a smaller one
  // later if the container width is not a multiple of it. The 4 in the last message is plain text
  // and must be kept in step with kBufferCount.
  return StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_IDLETIME)",
                       device.SetFeature(FEATURE_FUNCTION_IDLETIME, static_cast<uint32_t>(lp.nIdleTime))) &&
         StepSucceeded(device, console, "Error during SetPacketSize",
                       device.SetPacketSize(static_cast<unsigned int>(lp.nPacketSize))) &&
         StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_MEASURINGFIELD)",
                       device.SetFeature(FEATURE_FUNCTION_MEASURINGFIELD, static_cast<uint32_t>(lp.nMeasureArea))) &&
         StepSucceeded(device, console, "Error during SetBufferCount(4)", device.SetBufferCount(kBufferCount));
}

} // namespace benchgrab
