// Profiles per second that a C callback takes from the first scanner the
// library finds (the simulator process of bench/python_stream_bench.py, which
// sets the pace), the reference for the Python stream on the same scanner:
// PURE_PROFILE of 1024 points, with the scanner's shutter and idle time given
// in 10 us units. With --values mm the callback also converts each profile to
// X and Z in millimetres, as the Python stream does in that mode.
//
// Usage: callback_bench [--seconds S] [--shutter N] [--idle N] [--values raw|mm] [--buffers N]
// Prints one line "callback: ..." of key=value pairs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "VKS.h"

namespace {

constexpr int POINTS = 1024;

struct SConverting {
  bench::SCounted counted;
  DeviceHandle h = nullptr;
  int nScannerType = 0;
  bool bConvert = false;
  double x[POINTS] = {};
  double z[POINTS] = {};
};

void VKS_CDECL OnProfile(const unsigned char *pData, unsigned int nSize, void *pUser) {
  auto *pState = static_cast<SConverting *>(pUser);
  if (pState->bConvert)
    s_ConvertProfile2Values(pState->h, pData, POINTS, PURE_PROFILE, pState->nScannerType, 0, 1, nullptr, nullptr,
                            nullptr, pState->x, pState->z, nullptr, nullptr);
  bench::CountProfile(pData, nSize, &pState->counted);
}

[[noreturn]] void Fail(const char *pWhat, long nValue) {
  std::fprintf(stderr, "callback_bench: %s (%ld)\n", pWhat, nValue);
  std::exit(1);
}

} // namespace

int main(int argc, char **argv) {
  double dSeconds = 3;
  unsigned int nShutter = 10, nIdle = 10;
  int nBuffers = 20; // the library's default
  std::string values = "raw";
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 == argc)
      Fail("an option without its value", i);
    const char *pValue = argv[i + 1];
    if (option == "--seconds")
      dSeconds = std::atof(pValue);
    else if (option == "--shutter")
      nShutter = static_cast<unsigned int>(std::strtoul(pValue, nullptr, 10));
    else if (option == "--idle")
      nIdle = static_cast<unsigned int>(std::strtoul(pValue, nullptr, 10));
    else if (option == "--values")
      values = pValue;
    else if (option == "--buffers")
      nBuffers = std::atoi(pValue);
    else
      Fail("unknown option; use --seconds S --shutter N --idle N --values raw|mm --buffers N", i);
  }
  static SConverting state;
  state.bConvert = values == "mm";
  DeviceHandle h = s_CreateVKSFirewire();
  state.h = h;
  int nResult = s_Connect(h);
  if (nResult != 1)
    Fail("s_Connect failed", nResult);
  if (s_SetResolution(h, POINTS) != 1 || s_SetBufferCount(h, nBuffers) != 1 ||
      s_SetProfileConfig(h, PURE_PROFILE) != 1 || s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, nShutter) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, nIdle) != 1 || VKS_GetScannerType(h, &state.nScannerType) != 1 ||
      s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &OnProfile, &state) != 1)
    Fail("set-up failed", 0);
  nResult = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1);
  if (nResult < 1)
    Fail("transfer failed", nResult);
  // The first half second (buffers queued, the scanner starting) is not counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  VKSStreamStatistics before{}, after{};
  bench::ReadStatistics(h, &before);
  const uint64_t nFirst = state.counted.nFrames.load();
  const double dCpu = bench::CpuSeconds();
  const double dStart = bench::Now();
  std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
  const uint64_t nTaken = state.counted.nFrames.load() - nFirst;
  const double dElapsed = bench::Now() - dStart;
  const double dCpuSeconds = bench::CpuSeconds() - dCpu;
  bench::ReadStatistics(h, &after);
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  s_Disconnect(h);
  s_DelDevice(h);
  std::printf("callback: values=%s taken=%llu seconds=%.6f lost_on_bus=%llu cpu_seconds=%.6f\n", values.c_str(),
              static_cast<unsigned long long>(nTaken), dElapsed,
              static_cast<unsigned long long>(after.ProfilesLostOnBus - before.ProfilesLostOnBus), dCpuSeconds);
  return 0;
}
