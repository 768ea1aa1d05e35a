#pragma once
// Sizes of the profile layouts: bytes per point and bytes per frame for each
// profile configuration, and the points a TimestampBlock takes in a partial
// profile. Sizes are 64-bit so that no point count can overflow them.
#include <cstdint>

#include "VKS.h"
#include "profile/ReflectionRecord.h"
#include "profile/TimestampBlock.h"

namespace vks {

constexpr unsigned int kProfilePointSize = kReflectionsPerPoint * kReflectionRecordSize; // 64
constexpr unsigned int kQuarterPointSize = kReflectionRecordSize;                        // 16
constexpr unsigned int kPurePointSize = 4; // X then Z, little-endian 16 bits each

// Bytes per point of PROFILE, PURE_PROFILE(_CSV) and QUARTER_PROFILE; 0 for
// PARTIAL_PROFILE (its window decides) and for unknown configurations.
inline unsigned int BytesPerPoint(int ProfileConfig) {
  switch (ProfileConfig) {
  case PROFILE: return kProfilePointSize;
  case PURE_PROFILE:
  case PURE_PROFILE_CSV: return kPurePointSize;
  case QUARTER_PROFILE: return kQuarterPointSize;
  default: return 0;
  }
}

// Bytes of one frame of nResolution points. PROFILE carries its TimestampBlock
// in place of the last point's reflection 3; the others append it. 0 for
// PARTIAL_PROFILE and unknown configurations.
inline std::uint64_t ProfileSize(int ProfileConfig, unsigned int nResolution) {
  const std::uint64_t nPoints = nResolution;
  switch (ProfileConfig) {
  case PROFILE: return nPoints * kProfilePointSize;
  case PURE_PROFILE:
  case PURE_PROFILE_CSV: return nPoints * kPurePointSize + kTimestampBlockSize;
  case QUARTER_PROFILE: return (nPoints + 1) * kQuarterPointSize;
  default: return 0;
  }
}

// Bytes of one PARTIAL_PROFILE frame transferred with this window.
inline std::uint64_t PartialProfileSize(const PartialProfile &Window) {
  return static_cast<std::uint64_t>(Window.PointCount) * Window.PointDataWidth;
}

// Points at the end of a partial profile that the TimestampBlock occupies:
// ceil(16 / PointDataWidth); 0 for a width of 0.
inline unsigned int TimestampPointCount(unsigned int nPointDataWidth) {
  if (nPointDataWidth == 0)
    return 0;
  return (kTimestampBlockSize + nPointDataWidth - 1) / nPointDataWidth;
}

} // namespace vks
