#include "profile/ProfileConfigConversion.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "profile/ProfileLayout.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// Big-endian X and Z of a record group to the little-endian pair of a pure
// point: swapping the bytes of each 16-bit half gives the same bytes on hosts
// of either byte order.
inline std::uint32_t SwapHalves(std::uint32_t nGroup) {
  return ((nGroup >> 8) & 0x00FF00FFu) | ((nGroup & 0x00FF00FFu) << 8);
}

// Copies X and Z of the record group at pSource (stride nStride) into pure
// points. Four points per step keep several source lines in flight.
void StorePurePoints(unsigned char *pDestination, const unsigned char *pSource, std::size_t nStride,
                     unsigned int nPointCount) {
  auto point = [&](unsigned int i) {
    std::uint32_t nGroup;
    std::memcpy(&nGroup, pSource + i * nStride, sizeof nGroup);
    return SwapHalves(nGroup);
  };
  unsigned int i = 0;
  for (; i + 4 <= nPointCount; i += 4) {
    const std::uint32_t nPoints[4] = {point(i), point(i + 1), point(i + 2), point(i + 3)};
    std::memcpy(pDestination + i * std::size_t{kPurePointSize}, nPoints, sizeof nPoints);
  }
  for (; i < nPointCount; ++i) {
    const std::uint32_t nPoint = point(i);
    std::memcpy(pDestination + i * std::size_t{kPurePointSize}, &nPoint, sizeof nPoint);
  }
}

int Fail(int nResult, const char *pReason, int SourceConfig, int TargetConfig) {
  Trace(ERROR, "End IFV::ConvertProfileConfig, %s (%i to %i), return: %i", pReason, SourceConfig, TargetConfig,
        nResult);
  return nResult;
}

// PROFILE to PURE_PROFILE or QUARTER_PROFILE: reflection nReflection of every
// point, then the source's TimestampBlock. The sizes are checked.
void ProfileToOneReflection(unsigned char *pDestination, const unsigned char *pSource, unsigned int nSourceLength,
                            int TargetConfig, unsigned int nReflection, unsigned int nPointCount) {
  const unsigned char *pRecord = pSource + kReflectionRecordSize * nReflection;
  const std::size_t nPointSize = BytesPerPoint(TargetConfig);
  if (TargetConfig == PURE_PROFILE)
    StorePurePoints(pDestination, pRecord + kRecordXZOffset, kProfilePointSize, nPointCount);
  else
    for (unsigned int i = 0; i < nPointCount; ++i)
      std::memcpy(pDestination + i * nPointSize, pRecord + std::size_t{i} * kProfilePointSize, kReflectionRecordSize);
  // Reflection 3 of the last point is where the TimestampBlock lies.
  if (nReflection == kReflectionsPerPoint - 1 && nPointCount > 0)
    std::memset(pDestination + (nPointCount - 1) * nPointSize, 0, nPointSize);
  std::memcpy(pDestination + nPointCount * nPointSize, pSource + nSourceLength - kTimestampBlockSize,
              kTimestampBlockSize);
}

// A QUARTER_PROFILE holds one reflection only, which counts as reflection 0.
// The sizes are checked.
void QuarterToPure(unsigned char *pDestination, const unsigned char *pSource, unsigned int nPointCount) {
  StorePurePoints(pDestination, pSource + kRecordXZOffset, kQuarterPointSize, nPointCount);
  // The TimestampBlock follows the last point.
  std::memcpy(pDestination + std::size_t{nPointCount} * kPurePointSize,
              pSource + std::size_t{nPointCount} * kQuarterPointSize, kTimestampBlockSize);
}

const char *ReasonOf(int nResult) {
  switch (nResult) {
  case ERROR_TRANSFER_REFLECTION_TOO_HIGH: return "reflection too high";
  case ERROR_TRANSFER_CANNOT_CONVERT: return "cannot convert, or source too short or too long";
  default: return "failed";
  }
}

} // namespace

int ConvertedProfileSize(unsigned int nSourceLength, int SourceConfig, int TargetConfig, unsigned int nReflection,
                         unsigned int nPointCount) {
  if (SourceConfig == TargetConfig) {
    // A byte count must stay a positive result.
    if (nSourceLength > static_cast<unsigned int>(INT_MAX))
      return ERROR_TRANSFER_CANNOT_CONVERT;
    return static_cast<int>(nSourceLength);
  }
  if (SourceConfig == PROFILE && (TargetConfig == PURE_PROFILE || TargetConfig == QUARTER_PROFILE)) {
    if (nReflection >= kReflectionsPerPoint)
      return ERROR_TRANSFER_REFLECTION_TOO_HIGH;
    // The source must also hold a TimestampBlock when it has no points.
    if (nSourceLength < ProfileSize(PROFILE, nPointCount) || nSourceLength < kTimestampBlockSize)
      return ERROR_TRANSFER_CANNOT_CONVERT;
    return static_cast<int>(ProfileSize(TargetConfig, nPointCount));
  }
  if (SourceConfig == QUARTER_PROFILE && TargetConfig == PURE_PROFILE) {
    if (nReflection != 0)
      return ERROR_TRANSFER_REFLECTION_TOO_HIGH;
    if (nSourceLength < ProfileSize(QUARTER_PROFILE, nPointCount))
      return ERROR_TRANSFER_CANNOT_CONVERT;
    return static_cast<int>(ProfileSize(PURE_PROFILE, nPointCount));
  }
  return ERROR_TRANSFER_CANNOT_CONVERT;
}

int ConvertProfileConfig(unsigned char *pDestination, unsigned int nDestinationSize, const unsigned char *pSource,
                         unsigned int nSourceLength, int SourceConfig, int TargetConfig, unsigned int nReflection,
                         unsigned int nPointCount) {
  if (pDestination == nullptr || pSource == nullptr)
    return Fail(ERROR_GENERAL_POINTER_MISSING, "pointer missing", SourceConfig, TargetConfig);
  const int nResultSize = ConvertedProfileSize(nSourceLength, SourceConfig, TargetConfig, nReflection, nPointCount);
  if (nResultSize < 0)
    return Fail(nResultSize, ReasonOf(nResultSize), SourceConfig, TargetConfig);
  if (nDestinationSize < static_cast<unsigned int>(nResultSize))
    return Fail(ERROR_TRANSFER_BUFFER_TOO_SMALL, "buffer too small", SourceConfig, TargetConfig);
  if (SourceConfig == TargetConfig)
    std::memcpy(pDestination, pSource, nSourceLength);
  else if (SourceConfig == PROFILE)
    ProfileToOneReflection(pDestination, pSource, nSourceLength, TargetConfig, nReflection, nPointCount);
  else
    QuarterToPure(pDestination, pSource, nPointCount);
  return nResultSize;
}

} // namespace vks
