#pragma once
// Small helpers the benchmark and soak programs share.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "VKS.h"

namespace bench {

// Seconds on the monotonic clock.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process (user and system) so far.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a counting callback saw: profiles, gaps of the profile counter, the
// last size.
struct SCounted {
  std::atomic<uint64_t> nFrames{0};
  std::atomic<uint64_t> nGaps{0};
  uint32_t nLast = 0;
  bool bAny = false;
  uint32_t nSize = 0;
};

// A cdecl callback that counts into the SCounted given as user data.
inline void VKS_CDECL CountProfile(const unsigned char *pData, unsigned int nSize, void *pUser) {
  auto *pCounted = static_cast<SCounted *>(pUser);
  const unsigned char *p = pData + nSize - 16;
  const uint32_t nCounter = static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  if (pCounted->bAny)
    pCounted->nGaps.fetch_add((nCounter - pCounted->nLast - 1) & 0xFFFFFFu);
  pCounted->bAny = true;
  pCounted->nLast = nCounter;
  pCounted->nSize = nSize;
  pCounted->nFrames.fetch_add(1);
}

inline uint64_t FileSize(const std::string &path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The statistics of a handle; false when the library refused them.
inline bool ReadStatistics(DeviceHandle h, VKSStreamStatistics *pStats) {
  *pStats = VKSStreamStatistics{};
  return VKS_GetStreamStatistics(h, pStats) == 1;
}

// Other work on the machine skews every figure; the load says how much.
inline void PrintLoad(const char *pWhen) {
  char load[64] = "unknown\n";
  if (FILE *pFile = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(load, sizeof(load), pFile) == nullptr)
      std::strcpy(load, "unknown\n");
    std::fclose(pFile);
  }
  std::printf("load average %s: %s", pWhen, load);
}

} // namespace bench
