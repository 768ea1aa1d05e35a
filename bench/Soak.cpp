// Soak: many connect/stream/disconnect cycles, then a long stream recorded to
// native files that are rotated, each checked against the statistics and
// removed. Memory (VmRSS), open descriptors and threads of the process are
// sampled at points where the same things are open every time (after each
// cycle, after each rotation); the run fails when they are not flat or when a
// step fails.
//
// Usage: soak [--cycles N] [--seconds S] [--rotate-seconds R] [--dir D]
//             [--rss-growth-mib M]
//   defaults: 200 cycles, 60 s of recording, a new file every 10 s, files in
//   the current directory, 16 MiB of memory growth allowed (the allocator
//   keeps some memory; a leak per profile at 2000 profiles/s shows far above).
// The scanner is the simulator in a process of its own (bench/run_soak.sh
// starts it), so that the samples are the library's alone.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "VKS.h"

namespace {

using bench::FileSize;
using bench::Now;

struct SSample {
  double dTime = 0;
  long nRssKiB = 0;
  int nDescriptors = 0;
  int nThreads = 0;
};

long StatusField(const char *pName) {
  long nValue = -1;
  if (FILE *pFile = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t nName = std::strlen(pName);
    while (std::fgets(line, sizeof(line), pFile) != nullptr) {
      if (std::strncmp(line, pName, nName) == 0 && line[nName] == ':') {
        nValue = std::strtol(line + nName + 1, nullptr, 10);
        break;
      }
    }
    std::fclose(pFile);
  }
  return nValue;
}

int OpenDescriptors() {
  DIR *pDirectory = ::opendir("/proc/self/fd");
  if (pDirectory == nullptr)
    return -1;
  int nCount = 0;
  while (const dirent *pEntry = ::readdir(pDirectory)) {
    if (pEntry->d_name[0] != '.')
      ++nCount;
  }
  ::closedir(pDirectory);
  return nCount - 1; // the directory stream itself
}

SSample Sample(double dStart) {
  return SSample{Now() - dStart, StatusField("VmRSS"), OpenDescriptors(), static_cast<int>(StatusField("Threads"))};
}

[[noreturn]] void Fail(const char *pWhat, long nValue) {
  std::fflush(stdout);
  std::fprintf(stderr, "soak: %s (%ld)\n", pWhat, nValue);
  std::exit(1);
}

void VKS_CDECL Count(const unsigned char *, unsigned int, void *pUser) {
  static_cast<std::atomic<uint64_t> *>(pUser)->fetch_add(1);
}

// Waits until the callback count reaches nTarget; false after 5 s.
bool WaitForProfiles(const std::atomic<uint64_t> &count, uint64_t nTarget) {
  const double dEnd = Now() + 5;
  while (count.load() < nTarget) {
    if (Now() > dEnd)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Shutter and idle in 10 us units: 2000 profiles/s.
void SetUp(DeviceHandle h, int nResolution) {
  int nResult = s_Connect(h);
  if (nResult != 1)
    Fail("s_Connect", nResult);
  if ((nResult = s_SetResolution(h, nResolution)) != 1 || (nResult = s_SetProfileConfig(h, PURE_PROFILE)) != 1 ||
      (nResult = s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, 10)) != 1 ||
      (nResult = s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, 40)) != 1)
    Fail("setting up the scanner", nResult);
}

void Cycle(int nCycle) {
  std::atomic<uint64_t> count{0};
  DeviceHandle h = s_CreateVKSFirewire();
  if (h == nullptr)
    Fail("s_CreateVKSFirewire", nCycle);
  SetUp(h, 256);
  int nResult = s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &Count, &count);
  if (nResult != 1)
    Fail("s_RegisterCallback", nResult);
  if ((nResult = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1)) <= 0)
    Fail("starting the transfer", nResult);
  if (!WaitForProfiles(count, 20))
    Fail("no profiles in cycle", nCycle);
  if ((nResult = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0)) != 1)
    Fail("stopping the transfer", nResult);
  if ((nResult = s_Disconnect(h)) != 1)
    Fail("s_Disconnect", nResult);
  if ((nResult = s_DelDevice(h)) != 1)
    Fail("s_DelDevice", nResult);
}

struct SRecordTotals {
  uint64_t nFiles = 0;
  uint64_t nRecords = 0;
  uint64_t nDropped = 0;
};

// One rotation: a save of about dSeconds, checked and removed.
void RecordOneFile(DeviceHandle h, const std::string &path, double dSeconds, uint32_t nRecordBytes,
                   SRecordTotals &totals) {
  int nResult = s_SaveProfiles(h, path.c_str(), FILE_TYPE_VKS);
  if (nResult != 1)
    Fail("s_SaveProfiles", nResult);
  std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
  if ((nResult = s_SaveProfiles(h, nullptr, FILE_TYPE_VKS)) != 1)
    Fail("stopping the save", nResult);
  VKSStreamStatistics stats{};
  if (!bench::ReadStatistics(h, &stats))
    Fail("VKS_GetStreamStatistics", 0);
  const uint64_t nSize = FileSize(path);
  // The file holds its header and exactly the bytes the statistics report,
  // in whole records; nothing failed.
  if (stats.BytesWritten == 0 || nSize <= stats.BytesWritten || nSize - stats.BytesWritten > 64 ||
      stats.BytesWritten % nRecordBytes != 0 || stats.WriteFailures != 0) {
    std::fprintf(stderr, "soak: file %llu bytes, statistics %llu bytes in records of %u, %u write failures\n",
                 static_cast<unsigned long long>(nSize), static_cast<unsigned long long>(stats.BytesWritten),
                 nRecordBytes, stats.WriteFailures);
    Fail("recording does not match its statistics", static_cast<long>(nSize));
  }
  std::printf("  file %llu: %llu records, %llu dropped\n", static_cast<unsigned long long>(totals.nFiles),
              static_cast<unsigned long long>(stats.BytesWritten / nRecordBytes),
              static_cast<unsigned long long>(stats.ProfilesDroppedByRecorder));
  totals.nFiles += 1;
  totals.nRecords += stats.BytesWritten / nRecordBytes;
  totals.nDropped += stats.ProfilesDroppedByRecorder;
  ::unlink(path.c_str());
}

// Flat: descriptors and threads as at the baseline, memory within the allowed growth.
bool Flat(const char *pPhase, const std::vector<SSample> &samples, long nAllowedKiB) {
  if (samples.size() < 2) {
    std::printf("%s: too few samples\n", pPhase);
    return false;
  }
  // The first sample is taken after a warm-up step, so that the allocator's
  // first growth and lazily started threads are counted in the baseline.
  const SSample &base = samples.front();
  SSample high = base;
  for (const SSample &s : samples) {
    high.nRssKiB = std::max(high.nRssKiB, s.nRssKiB);
    high.nDescriptors = std::max(high.nDescriptors, s.nDescriptors);
    high.nThreads = std::max(high.nThreads, s.nThreads);
  }
  const SSample &last = samples.back();
  const bool bFlat = high.nRssKiB - base.nRssKiB <= nAllowedKiB && high.nDescriptors == base.nDescriptors &&
                     high.nThreads == base.nThreads && last.nDescriptors == base.nDescriptors &&
                     last.nThreads == base.nThreads;
  std::printf("%s: %zu samples over %.0f s; memory %ld -> %ld KiB (highest %ld), descriptors %d -> %d (highest %d), "
              "threads %d -> %d (highest %d): %s\n",
              pPhase, samples.size(), last.dTime - base.dTime, base.nRssKiB, last.nRssKiB, high.nRssKiB,
              base.nDescriptors, last.nDescriptors, high.nDescriptors, base.nThreads, last.nThreads, high.nThreads,
              bFlat ? "flat" : "NOT FLAT");
  return bFlat;
}

} // namespace

int main(int argc, char **argv) {
  int nCycles = 200;
  double dSeconds = 60;
  double dRotate = 10;
  std::string directory = ".";
  long nAllowedMiB = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cycles")
      nCycles = std::atoi(argv[i + 1]);
    else if (option == "--seconds")
      dSeconds = std::atof(argv[i + 1]);
    else if (option == "--rotate-seconds")
      dRotate = std::atof(argv[i + 1]);
    else if (option == "--dir")
      directory = argv[i + 1];
    else if (option == "--rss-growth-mib")
      nAllowedMiB = std::atol(argv[i + 1]);
    else
      Fail("unknown option", i);
  }
  if (nCycles < 2 || dSeconds <= 0 || dRotate <= 0 || nAllowedMiB < 0)
    Fail("need at least 2 cycles, positive seconds and a growth of 0 or more", 0);
  bench::PrintLoad("at the start");

  const double dStart = Now();

  // Cycles: each one creates, connects, streams, stops and deletes a device.
  std::vector<SSample> cycleSamples;
  for (int n = 0; n < nCycles; ++n) {
    Cycle(n);
    cycleSamples.push_back(Sample(dStart));
  }
  const bool bCyclesFlat = Flat("connect/stream/disconnect cycles", cycleSamples, nAllowedMiB * 1024);

  // One long stream, recorded into a new file every dRotate seconds.
  std::atomic<uint64_t> count{0};
  DeviceHandle h = s_CreateVKSFirewire();
  SetUp(h, 1024);
  int nResult = s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &Count, &count);
  if (nResult != 1)
    Fail("s_RegisterCallback", nResult);
  if ((nResult = s_SetMaxFileSize(h, -1)) != 1)
    Fail("s_SetMaxFileSize", nResult);
  const int nFrameBytes = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1);
  if (nFrameBytes <= 0)
    Fail("starting the transfer", nFrameBytes);
  // A PURE_PROFILE record: X and Z of every point, then the 16-byte trailer.
  const uint32_t nRecordBytes = 4 * 1024 + 16;
  const std::string path = directory + "/soak-" + std::to_string(::getpid()) + ".vks";
  SRecordTotals totals;
  std::vector<SSample> recordSamples;
  const double dRecordEnd = Now() + dSeconds;
  // Two short rotations warm up, the first sample follows them.
  RecordOneFile(h, path, std::min(dRotate, 1.0), nRecordBytes, totals);
  RecordOneFile(h, path, std::min(dRotate, 1.0), nRecordBytes, totals);
  do {
    recordSamples.push_back(Sample(dStart));
    RecordOneFile(h, path, dRotate, nRecordBytes, totals);
  } while (Now() < dRecordEnd);
  recordSamples.push_back(Sample(dStart));
  VKSStreamStatistics stats{};
  bench::ReadStatistics(h, &stats);
  if ((nResult = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0)) != 1)
    Fail("stopping the transfer", nResult);
  s_Disconnect(h);
  s_DelDevice(h);
  std::printf("recording: %llu files, %llu records, %llu dropped by the recorder; stream: %llu callbacks, "
              "%llu received, %llu lost on the bus\n",
              static_cast<unsigned long long>(totals.nFiles), static_cast<unsigned long long>(totals.nRecords),
              static_cast<unsigned long long>(totals.nDropped), static_cast<unsigned long long>(count.load()),
              static_cast<unsigned long long>(stats.ProfilesReceived),
              static_cast<unsigned long long>(stats.ProfilesLostOnBus));
  const bool bRecordFlat = Flat("stream with rotating recordings", recordSamples, nAllowedMiB * 1024);
  bench::PrintLoad("at the end");
  return bCyclesFlat && bRecordFlat ? 0 : 1;
}
