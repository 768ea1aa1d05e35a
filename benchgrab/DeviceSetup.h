#pragma once
// The scanner's set-up before the container run, and the report of a
// failed device call.
#include <cstdint>

#include "Console.h"
#include "Parameters.h"
#include "VKSDevice.h"

namespace benchgrab {

// Prints the failed step on its own line, then the library's text for the
// value followed by an empty line.
void ReportError(CVKSDevice &device, CConsole &console, const char *pStep, int nValue);

// True when a device call succeeded (a result of 1 or more); otherwise
// reports the failed step and returns false.
bool StepSucceeded(CVKSDevice &device, CConsole &console, const char *pStep, int nResult);

// Brings the connected scanner into the state the container transfer needs:
// connect, resolution, trigger, profile configuration, shutter, maintenance,
// idle time, packet size, measuring field, buffer count. Stops at the first
// failing step (after its report); true when every step succeeded.
bool SetupDevice(CVKSDevice &device, const LaserParameters &lp, CConsole &console);

// Value of the shutter register: the time, with the auto bit when asked for.
uint32_t ShutterRegisterValue(const LaserParameters &lp);

} // namespace benchgrab
