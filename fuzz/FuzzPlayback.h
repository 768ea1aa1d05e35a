#pragma once
// Plays a recording file back through the exported calls the way a caller
// does: load, read every record (in the stored configuration and converted),
// move to the start, the end and beyond, read again, unload.
#include <cstdlib>
#include <string>
#include <vector>

#include "VKS.h"

namespace vks_fuzz {

// A handle that is never connected: playback needs none.
inline DeviceHandle PlaybackHandle() {
  static DeviceHandle s_Handle = s_CreateVKSFirewire();
  if (s_Handle == nullptr)
    ::abort();
  return s_Handle;
}

// Reads up to nMaxRecords records into a buffer of nBufferSize bytes in
// ProfileConfig; a result is an error value or a size within the buffer.
inline void ReadRecords(DeviceHandle handle, int ProfileConfig, unsigned int nBufferSize, int nMaxRecords) {
  std::vector<unsigned char> buffer(nBufferSize);
  for (int i = 0; i < nMaxRecords; ++i) {
    unsigned int nLost = 0;
    const int nResult = s_GetActualProfile(handle, buffer.data(), nBufferSize, ProfileConfig, &nLost);
    if (nResult > static_cast<int>(nBufferSize))
      ::abort();
    if (nResult <= 0)
      return;
  }
}

inline void PlayBack(const std::string &path, unsigned char nSelector) {
  // Records read per pass, so that a long recording costs bounded time.
  constexpr int kMaxRecords = 64;
  DeviceHandle handle = PlaybackHandle();
  PartialProfile partial = {0, 0, 0, 0};
  int ProfileConfig = 0;
  int ScannerType = 0;
  unsigned int nRearrangement = 0;
  const int nCount = s_LoadProfiles(handle, path.c_str(), &partial, &ProfileConfig, &ScannerType, &nRearrangement);
  if (nCount > 0) {
    // A buffer that holds a stored record, or a smaller one the selector
    // chooses; the configuration asked for is the stored one or another.
    const unsigned int nRecord = partial.PointCount * partial.PointDataWidth + 16;
    const unsigned int nBuffer = (nSelector & 1) != 0 && nRecord < (1u << 24) ? nRecord : 4096u >> (nSelector & 6);
    static const int kConfigs[] = {PROFILE, PURE_PROFILE, QUARTER_PROFILE, PARTIAL_PROFILE, PURE_PROFILE_CSV};
    const int AskedConfig = (nSelector & 0x80) != 0 ? kConfigs[(nSelector >> 3) % 5] : ProfileConfig;
    ReadRecords(handle, AskedConfig, nBuffer, kMaxRecords);

    unsigned int nActual = 0, nMax = 0;
    if (s_LoadProfilesGetPos(handle, &nActual, &nMax) == 1 && nActual > nMax)
      ::abort();
    s_LoadProfilesSetPos(handle, nMax + 1);
    s_LoadProfilesSetPos(handle, nMax);
    ReadRecords(handle, AskedConfig, nBuffer, 1);
    s_LoadProfilesSetPos(handle, nMax / 2);
    ReadRecords(handle, AskedConfig, nBuffer, 2);
    s_LoadProfilesSetPos(handle, 0);
    ReadRecords(handle, ProfileConfig, nBuffer, 2);
  }
  s_LoadProfiles(handle, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace vks_fuzz
