#pragma once
// Small helpers the benchmark and soak programs share.
#include <sys/stat.h>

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
