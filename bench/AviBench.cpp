// AVI recording and playback through the C API, the library's side of
// bench/avi_bench.py, which runs ffmpeg on the same frames as the reference.
//  - record: streams 1024-point profiles from the simulated scanner (bus limit
//    lifted, the scanner waits for buffers and sends as fast as the library
//    takes frames) and saves them with s_SaveProfiles(FILE_TYPE_AVI) until
//    the given number of profiles was received; the file is kept;
//  - play: s_LoadProfiles of an AVI file and s_GetActualProfile of every
//    frame, the page cache warm, the median of several runs.
// Neither fsyncs: ffmpeg does not either.
//
// Usage: avi_bench record FILE [--frames N] [--config pure|profile]
//        avi_bench play FILE [--runs R]
// Prints one line each, "avi-record: ..." or "avi-playback: ...", of
// key=value pairs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "VKS.h"
#include "simulator/PrivateBus.h"

namespace {

using bench::Now;

[[noreturn]] void Fail(const char *pWhat, long nValue) {
  std::fprintf(stderr, "avi_bench: %s (%ld)\n", pWhat, nValue);
  std::exit(1);
}

uint64_t Received(DeviceHandle h) {
  VKSStreamStatistics stats{};
  if (!bench::ReadStatistics(h, &stats))
    Fail("VKS_GetStreamStatistics failed", 0);
  return stats.ProfilesReceived;
}

int Record(const std::string &path, uint64_t nFrames, int nConfig) {
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  scanner.Stream().SetWaitForBuffers(true);
  scanner.Stream().SetRateLimit(false);
  DeviceHandle h = s_CreateVKSFirewire();
  if (s_Connect(h) != 1 || s_SetResolution(h, 1024) != 1 || s_SetProfileConfig(h, nConfig) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, 1) != 1 || s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, 0) != 1 ||
      s_SetMaxFileSize(h, -1) != 1)
    Fail("set-up failed", 0);
  const int nTransfer = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1);
  if (nTransfer < 1)
    Fail("transfer failed", nTransfer);
  const double dStart = Now();
  const int nSave = s_SaveProfiles(h, path.c_str(), FILE_TYPE_AVI);
  if (nSave != 1)
    Fail("s_SaveProfiles failed", nSave);
  const uint64_t nFirst = Received(h);
  while (Received(h) - nFirst < nFrames)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const int nStop = s_SaveProfiles(h, nullptr, FILE_TYPE_AVI);
  const double dSeconds = Now() - dStart;
  if (nStop != 1)
    Fail("stopping the save failed", nStop);
  VKSStreamStatistics stats{};
  bench::ReadStatistics(h, &stats);
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  s_Disconnect(h);
  s_DelDevice(h);
  std::printf("avi-record: config=%s bytes=%llu seconds=%.6f dropped=%llu lost=%llu failures=%u\n",
              nConfig == PURE_PROFILE ? "PURE_PROFILE" : "PROFILE",
              static_cast<unsigned long long>(bench::FileSize(path)), dSeconds,
              static_cast<unsigned long long>(stats.ProfilesDroppedByRecorder),
              static_cast<unsigned long long>(stats.ProfilesLostOnBus), stats.WriteFailures);
  return stats.WriteFailures == 0 ? 0 : 1;
}

// Frames read from the file, each as a record of the file's configuration.
uint64_t PlayOnce(DeviceHandle h, const std::string &path, std::vector<unsigned char> &buffer) {
  PartialProfile partial{};
  int nConfig = 0, nScanner = 0;
  unsigned int nRearrangement = 0;
  const int nLoaded = s_LoadProfiles(h, path.c_str(), &partial, &nConfig, &nScanner, &nRearrangement);
  if (nLoaded < 1)
    Fail("s_LoadProfiles failed", nLoaded);
  uint64_t nRead = 0;
  int nResult;
  while ((nResult = s_GetActualProfile(h, buffer.data(), static_cast<unsigned int>(buffer.size()), nConfig, nullptr)) >
         0)
    ++nRead;
  if (nResult != ERROR_TRANSFER_END_OF_FILE)
    Fail("s_GetActualProfile failed", nResult);
  s_LoadProfiles(h, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (nRead != static_cast<uint64_t>(nLoaded))
    Fail("fewer frames played back than the file holds", static_cast<long>(nRead));
  return nRead;
}

int Play(const std::string &path, int nRuns) {
  DeviceHandle h = s_CreateVKSFirewire();
  // Larger than any record of a 1024-point profile or an 8-bit frame.
  std::vector<unsigned char> buffer(1 << 20);
  uint64_t nFrames = PlayOnce(h, path, buffer); // warms the page cache
  std::vector<double> seconds;
  for (int i = 0; i < nRuns; ++i) {
    const double dStart = Now();
    nFrames = PlayOnce(h, path, buffer);
    seconds.push_back(Now() - dStart);
  }
  s_DelDevice(h);
  std::sort(seconds.begin(), seconds.end());
  std::printf("avi-playback: frames=%llu median_seconds=%.6f min_seconds=%.6f runs=%d\n",
              static_cast<unsigned long long>(nFrames), seconds[seconds.size() / 2], seconds.front(), nRuns);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: avi_bench record FILE [--frames N] [--config pure|profile]\n"
                         "       avi_bench play FILE [--runs R]\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  uint64_t nFrames = 2000;
  int nConfig = PROFILE;
  int nRuns = 5;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--frames")
      nFrames = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--config")
      nConfig = value == "pure" ? PURE_PROFILE : PROFILE;
    else if (option == "--runs")
      nRuns = std::max(1, std::atoi(value.c_str()));
    else
      Fail("unknown option", i);
  }
  if (mode == "record")
    return Record(path, nFrames, nConfig);
  if (mode == "play")
    return Play(path, nRuns);
  std::fprintf(stderr, "avi_bench: unknown mode %s\n", mode.c_str());
  return 2;
}
