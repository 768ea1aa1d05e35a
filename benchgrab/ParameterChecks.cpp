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

bool IsPowerOfTwo(int32_t nValue) { return nValue > 0 && (nValue & (nValue - 1)) == 0; }

int32_t ClampToInt32(double dValue) {
  if (std::isnan(dValue))
    return 0;
  if (dValue >= static_cast<double>(INT32_MAX))
    return INT32_MAX;
  if (dValue <= static_cast<double>(INT32_MIN))
    return INT32_MIN;
  return static_cast<int32_t>(dValue);
}

int32_t ClampToInt32(int64_t nValue) {
  return static_cast<int32_t>(nValue > INT32_MAX   ? INT32_MAX
                              : nValue < INT32_MIN ? INT32_MIN
                                                   : nValue);
}

} // namespace

int ApplyBandRule(InputParameters &ip, CConsole &console) {
  if (ip.avg_start < 0 || ip.average != 1)
    ip.avg_start = 0;
  if (ip.avg_end < 0 || ip.average != 1)
    ip.avg_end = ClampToInt32(int64_t(ip.resolution) - 1);
  if (ip.avg_end <= ip.avg_start) {
    console.Print("Error: avg_end must be greater than avg_start\n");
    return 1;
  }
  if (ip.avg_end > ip.resolution) {
    console.Print("Error: avg_end must be less than or equal to resolution\n");
    return 1;
  }
  return kContinueRun;
}

int DeriveLaserParameters(const InputParameters &ip, LaserParameters &lp, CConsole &console) {
  lp.resolution = ip.resolution;
  lp.shutter_time = ip.shutter_time;
  lp.shutter_auto = ip.shutter_auto;
  lp.container_height = ip.container_height;
  lp.measure_area = ip.measure_area;
  lp.packet_size = kPacketSize;

  // A rate of 0 has no idle time; the check below reports it.
  lp.idle_time = ip.rate == 0 ? 0 : ClampToInt32(kTimeUnitsPerSecond / ip.rate - ip.shutter_time);
  const int64_t nPeriod = int64_t(lp.idle_time) + lp.shutter_time;
  lp.rate = nPeriod > 0 ? ClampToInt32(kTimeUnitsPerSecond / static_cast<double>(nPeriod)) : 0;

  lp.container_width = ClampToInt32(int64_t(6) * lp.resolution);
  lp.container_size = ClampToInt32(int64_t(lp.container_height) * lp.container_width);
  lp.containers_needed =
      lp.container_height > 0
          ? ClampToInt32((int64_t(ip.num_profiles) + lp.container_height - 1) / lp.container_height)
          : 0;

  if (!IsPowerOfTwo(lp.container_height) || lp.container_height < 16 ||
      lp.container_height > kMaxContainerHeight) {
    console.Print("Not valid container height - must be power of 2 > 8%i\n", lp.container_height);
    return 1;
  }
  if (!IsPowerOfTwo(lp.resolution) || lp.resolution < 32 || lp.resolution > 1024) {
    console.Print("Resolution is invalid - choose 64,128,256,512,1024\n");
    return 1;
  }
  if (lp.shutter_time < 1 || lp.shutter_time > 4095) {
    console.Print("Not a valid shutter time (between 1 and 4065 tens of micro s)\n");
    return 1;
  }
  if (lp.idle_time <= 0) {
    console.Print("Choose a rate \\ Shutter time combination that results in non 0 Idletime\n");
    return 1;
  }
  return kContinueRun;
}

} // namespace benchgrab
