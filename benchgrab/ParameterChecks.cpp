/*
 * Settles the averaging band and turns the user's values into a matching set of scanner
 * parameters. ApplyBandRule edits its input in place; DeriveLaserParameters only reads it, fills
 * lp completely and checks afterwards, so a rejected set still leaves lp filled. Both return
 * kContinueRun, or 1 after printing a message.
 */
#include <climits>
#include <cmath>
#include <cstdint>

#include "ParameterReader.h"

namespace benchgrab {

namespace {

// 10-microsecond units in one second.
constexpr double kTimeUnitsPerSecond = 100000.0;
constexpr int32_t kPacketSize = 4096;
// The largest height whose container still fits a signed 32-bit size at the
// largest resolution (1024 points, 6144 bytes a row).
constexpr int32_t kMaxContainerHeight = 1 << 18;

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
bool IsPowerOfTwo(int32_t nValue) { return nValue > 0 && (nValue & (nValue - 1)) == 0; }

int32_t ClampToInt32(double dValue) {
  // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
  // settled before the cast.
  if (std::isnan(dValue))
    return 0;
  if (dValue >= static_cast<double>(INT32_MAX))
    return INT32_MAX;
  if (dValue <= static_cast<double>(INT32_MIN))
    return INT32_MIN;
  return static_cast<int32_t>(dValue);
}

int32_t ClampToInt32(int64_t nValue) {
  return static_cast<int32_t>(nValue > INT32_MAX ? INT32_MAX : nValue < INT32_MIN ? INT32_MIN : nValue);
}

} // namespace

int ApplyBandRule(InputParameters &ip, CConsole &console) {
  if (ip.nAvgStart < 0 || ip.nAverage != 1)
    ip.nAvgStart = 0;
  // A negative end means "not given": resolution 256 yields 255, the last point.
  if (ip.nAvgEnd < 0 || ip.nAverage != 1)
    ip.nAvgEnd = ClampToInt32(int64_t(ip.nResolution) - 1);
  if (ip.nAvgEnd <= ip.nAvgStart) {
    console.Print("Error: avg_end must be greater than avg_start\n");
    return 1;
  }
  if (ip.nAvgEnd > ip.nResolution) {
    console.Print("Error: avg_end must be less than or equal to resolution\n");
    return 1;
  }
  return kContinueRun;
}

int DeriveLaserParameters(const InputParameters &ip, LaserParameters &lp, CConsole &console) {
  lp.nResolution = ip.nResolution;
  lp.nShutterTime = ip.nShutterTime;
  lp.nShutterAuto = ip.nShutterAuto;
  lp.nContainerHeight = ip.nContainerHeight;
  lp.nMeasureArea = ip.nMeasureArea;
  lp.nPacketSize = kPacketSize;

  // A rate of 0 has no idle time; the check below reports it.
  lp.nIdleTime = ip.nRate == 0 ? 0 : ClampToInt32(kTimeUnitsPerSecond / ip.nRate - ip.nShutterTime);
  // The idle time was cut to whole units, so the rate is worked out again: rate 3000 with shutter
  // 10 leaves 23.33, cut to 23, and the period of 33 gives 3030.
  const int64_t nPeriod = int64_t(lp.nIdleTime) + lp.nShutterTime;
  lp.nRate = nPeriod > 0 ? ClampToInt32(kTimeUnitsPerSecond / static_cast<double>(nPeriod)) : 0;

  lp.nContainerWidth = ClampToInt32(int64_t(6) * lp.nResolution);
  lp.nContainerSize = ClampToInt32(int64_t(lp.nContainerHeight) * lp.nContainerWidth);
  // Rounds up: 20480 profiles at height 64 need 320 containers, 20481 need 321. The height is not
  // checked yet, hence the guard against dividing by zero.
  lp.nContainersNeeded = lp.nContainerHeight > 0
                             ? ClampToInt32((int64_t(ip.nNumProfiles) + lp.nContainerHeight - 1) / lp.nContainerHeight)
                             : 0;

  if (!IsPowerOfTwo(lp.nContainerHeight) || lp.nContainerHeight < 16 || lp.nContainerHeight > kMaxContainerHeight) {
    console.Print("Not valid container height - must be power of 2 > 8%i\n", lp.nContainerHeight);
    return 1;
  }
  if (!IsPowerOfTwo(lp.nResolution) || lp.nResolution < 32 || lp.nResolution > 1024) {
    console.Print("Resolution is invalid - choose 64,128,256,512,1024\n");
    return 1;
  }
  if (lp.nShutterTime < 1 || lp.nShutterTime > 4095) {
    console.Print("Not a valid shutter time (between 1 and 4065 tens of micro s)\n");
    return 1;
  }
  // Rate 10000 has a period of 10 units, so a shutter time of 10 leaves nothing and is refused
  // here.
  if (lp.nIdleTime <= 0) {
    console.Print("Choose a rate \\ Shutter time combination that results in non 0 Idletime\n");
    return 1;
  }
  return kContinueRun;
}

} // namespace benchgrab
