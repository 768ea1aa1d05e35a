/*
 * Switches a scanner that SetupDevice has prepared to container mode and keeps the transfer
 * running until enough data has arrived. The packet size, the firmware version, the row layout and
 * the container size are settled first, then the callback is registered and the transfer started.
 * From then on the receiver does the work in the callback, while the calling thread sleeps on the
 * event and looks for a stop signal between waits. The two sides share OutputState, from which the
 * end time is read after the wake-up.
 */
#include "ContainerAcquisition.h"

#include <ctime>

#include "DeviceSetup.h"
#include "ParameterReader.h"
#include "Platform.h"

namespace benchgrab {

namespace {

// Rearrangement of container rows: Z, X and a third block, each point's
// values 16 bits wide, and the timestamp block at the end of every row.
constexpr uint32_t kRearrangementBase = 3u + 1024u + 2048u + 1048576u;
constexpr uint32_t kResolutionShift = 12;
constexpr unsigned int kDeviceNameSize = 100;
// How often the wait for the containers looks for a stop signal.
constexpr uint32_t kStopPollMs = 50;

// Counts the halvings down to 1, which rounds down for values that are not powers of two; zero and
// negative values give 0.
uint32_t Log2(int32_t nValue) {
  uint32_t nLog = 0;
  while (nValue > 1) {
    nValue >>= 1;
    ++nLog;
  }
  return nLog;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Waits for the receiver's signal, shows the elapsed time and stops the
// transfer. A stop signal ends the wait early: the transfer is stopped all
// the same.
void WaitForContainers(CVKSDevice &device, OutputState &ep, vks::CEvent &containerEvent, CConsole &console) {
  ep.nStartTime = Now();
  bool bSignalled = false;
  // The event is tested first, so a finished run counts as complete even if a stop signal came at
  // the same time. Without the timeout in Wait, a stop signal would go unnoticed until a container
  // ended the run.
  while (!(bSignalled = containerEvent.Wait(kStopPollMs)) && !StopRequested()) {
  }
  if (!bSignalled) {
    console.Print(" \n Stopped by a signal\n");
    StepSucceeded(device, console, "Error during TransferProfiles",
                  device.TransferProfiles(CONTINUOUS_CONTAINER_MODE, 0));
    return;
  }
  // The receiver stores the end time before it sets the event, so the value is there once Wait
  // succeeds. Both times are whole seconds.
  const double dElapsed = static_cast<double>(ep.nEndTime.load() - ep.nStartTime);
  console.Print(" \n %g seconds elapsed\n", dElapsed);
  StepSucceeded(device, console, "Error during TransferProfiles",
                device.TransferProfiles(CONTINUOUS_CONTAINER_MODE, 0));
}

} // namespace

// For a width of 1000 and a packet size of 320, the sizes 320, 160 and 80 each leave a remainder
// of 40, and 40 fits. The loop ends at 1 at the latest; zero or a negative size comes back
// unchanged.
int32_t ContainerPacketSize(int32_t nContainerWidth, int32_t nPacketSize) {
  while (nPacketSize > 1 && nContainerWidth % nPacketSize != 0)
    nPacketSize /= 2;
  return nPacketSize;
}

// For a resolution of 1024 the logarithm is 10, so 10 << 12 = 40960 is added to the base 1051651,
// giving 1092611.
uint32_t RearrangementValue(int32_t nResolution) {
  return kRearrangementBase + (Log2(nResolution) << kResolutionShift);
}

int RunContainerAcquisition(CVKSDevice &device, CallbackVariables &vars, CContainerReceiver &receiver,
                            vks::CEvent &containerEvent) {
  LaserParameters &lp = vars.Laser;
  OutputState &ep = vars.Output;
  CConsole &console = vars.Status.Console;

  // The test for a size of zero or less must come first, because the remainder would otherwise
  // divide by zero.
  if (lp.nPacketSize <= 0 || lp.nContainerWidth % lp.nPacketSize != 0) {
    ep.nIdleThreshold = IdleThreshold(vars.Input, lp);
    ep.nNewFile = 1;
    lp.nPacketSize = ContainerPacketSize(lp.nContainerWidth, lp.nPacketSize);
    const int nResult = device.SetPacketSize(static_cast<unsigned int>(lp.nPacketSize));
    if (nResult < 1) {
      ReportError(device, console, "Error during SetPacketSize", nResult);
      return 1;
    }
  }

  int nDspVersion = 0;
  if (!StepSucceeded(device, console, "Error during GetVKSVersions",
                     device.GetVKSVersions(&nDspVersion, nullptr, nullptr)))
    return kContinueRun;
  if (nDspVersion < kMinContainerDspVersion) {
    console.Print("\nThe connected VKS doesn't support the container mode\n\n");
    return kContinueRun;
  }

  if (!StepSucceeded(device, console, "Error during SetFeature(FEATURE_FUNCTION_REARRANGEMENT_PROFILE)",
                     device.SetFeature(FEATURE_FUNCTION_REARRANGEMENT_PROFILE, RearrangementValue(lp.nResolution))) ||
      !StepSucceeded(device, console, "Error during SetProfileContainerSize",
                     device.SetProfileContainerSize(0u, static_cast<unsigned int>(lp.nContainerHeight))))
    return kContinueRun;

  // Clears an earlier signal, which would end the wait at once. It must happen before the transfer
  // starts, or a signal from the new run could be lost.
  containerEvent.Reset();

  char deviceName[kDeviceNameSize] = {};
  // The callback is registered before the transfer starts, so the first container already finds
  // its receiver. The library gets a bare pointer to the receiver, which must outlive the
  // transfer. The cast only satisfies the parameter type; CALLBACK_TYPE_STDCALL states the real
  // calling convention.
  if (!StepSucceeded(device, console, "Error during GetDeviceName",
                     device.GetDeviceName(deviceName, kDeviceNameSize, nullptr, 0u)) ||
      !StepSucceeded(device, console, "Error during RegisterCallback",
                     device.RegisterCallback(CALLBACK_TYPE_STDCALL,
                                             reinterpret_cast<ProfileCallbackCdecl>(&CContainerReceiver::Callback),
                                             &receiver)) ||
      !StepSucceeded(device, console, "Error during TransferProfiles",
                     device.TransferProfiles(CONTINUOUS_CONTAINER_MODE, 1)))
    return kContinueRun;

  WaitForContainers(device, ep, containerEvent, console);
  return kContinueRun;
}

} // namespace benchgrab
