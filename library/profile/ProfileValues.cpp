/*
 * Turns raw profiles into arrays of per-point values and reports with a bit mask which arrays were
 * filled. Both public functions describe their data as a PartialProfile window and pass it to
 * RecordConversion, which drops outputs whose bytes the window lacks and then runs one loop per
 * group of values. PURE_PROFILE data has no records and takes the shorter path through
 * PureConversion. X and Z from either path meet in StoreXZ, which picks byte order and scaling at
 * compile time. An Outcome travels beside the numeric result so that TraceEnd can word the closing
 * trace.
 */
#include "profile/ProfileValues.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "profile/ProfileLayout.h"
#include "profile/ScannerScale.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// Null marks an output as not wanted or not available. The struct is passed by value, so
// RecordConversion can clear members without touching the caller's pointers.
struct ValueOutputs {
  unsigned short *pWidth;
  unsigned short *pMaximum;
  unsigned short *pThreshold;
  double *pX;
  double *pZ;
  unsigned int *pM0;
  unsigned int *pM1;
};

// Raw X or Z as handed to the caller: unchanged, or in millimetres where a raw
// 0 (no measurement) stays 0.0. The choice is a template argument so that the
// point loops carry no test for it.
template <bool bToMM> struct RawToValue {
  // Used by the millimetre variant; the raw variant carries it without reading it.
  ScannerScale Scale;

  // For a scanner with 0.001 mm units, raw 33768 gives (33768 - 32768) * 0.001 = 1.0 mm. Raw 0
  // would give -32.768 mm without the test.
  double X(unsigned int nRaw) const {
    if (!bToMM)
      return nRaw;
    return nRaw == 0 ? 0.0 : Scale.X(nRaw);
  }
  // The offset makes the test for 0 matter more here: with 0.001 mm units and 80 mm, a missing
  // measurement would read as 47.232 mm, a believable distance.
  double Z(unsigned int nRaw) const {
    if (!bToMM)
      return nRaw;
    return nRaw == 0 ? 0.0 : Scale.Z(nRaw);
  }
};

// Calls Store(i, pGroup) for every point; pGroup steps by the point size.
template <typename Store>
void ForEachPoint(const unsigned char *pGroup, std::size_t nStride, unsigned int nPoints, Store store) {
  for (unsigned int i = 0; i < nPoints; ++i, pGroup += nStride)
    store(i, pGroup);
}

// X and Z of every point from the 4-byte group at pGroup (big-endian in a
// record, little-endian in a pure profile), read with one load per point. One
// loop per combination of wanted outputs keeps the tests out of the loop.
template <bool bLittleEndian, typename Converter>
void StoreXZAs(const unsigned char *pGroup, std::size_t nStride, unsigned int nPoints, const Converter &Convert,
               double *pX, double *pZ) {
  auto raw = [](const unsigned char *p, unsigned int &nX, unsigned int &nZ) {
    if (bLittleEndian) {
      nX = ReadLittleEndian16(p);
      nZ = ReadLittleEndian16(p + 2);
    } else {
      // X is in the upper half because it comes first in big-endian order. Bytes 80 00 9C 40 give
      // nX = 32768 and nZ = 40000, which is X 0.0 mm and Z 87.232 mm at 0.001 mm units.
      const unsigned int nGroup = ReadBigEndian32(p);
      nX = nGroup >> 16;
      nZ = nGroup & 0xFFFFu;
    }
  };
  // Scratch values shared by the lambdas below; raw overwrites both before either is used.
  unsigned int nX = 0;
  unsigned int nZ = 0;
  // With both pointers null none of the branches runs and the profile is not read.
  if (pX != nullptr && pZ != nullptr)
    ForEachPoint(pGroup, nStride, nPoints, [&](unsigned int i, const unsigned char *p) {
      raw(p, nX, nZ);
      pX[i] = Convert.X(nX);
      pZ[i] = Convert.Z(nZ);
    });
  else if (pX != nullptr)
    ForEachPoint(pGroup, nStride, nPoints, [&](unsigned int i, const unsigned char *p) {
      raw(p, nX, nZ);
      pX[i] = Convert.X(nX);
    });
  else if (pZ != nullptr)
    ForEachPoint(pGroup, nStride, nPoints, [&](unsigned int i, const unsigned char *p) {
      raw(p, nX, nZ);
      pZ[i] = Convert.Z(nZ);
    });
}

// Resolves the run-time flag into a template argument once per call. Values of bConvertToMM above
// 0 select millimetres; 0 and negative values hand out the raw numbers as doubles.
template <bool bLittleEndian>
void StoreXZ(const unsigned char *pGroup, std::size_t nStride, unsigned int nPoints, int ScannerType, int bConvertToMM,
             double *pX, double *pZ) {
  const ScannerScale Scale = ScannerScale::ForType(ScannerType);
  if (bConvertToMM > 0)
    StoreXZAs<bLittleEndian>(pGroup, nStride, nPoints, RawToValue<true>{Scale}, pX, pZ);
  else
    StoreXZAs<bLittleEndian>(pGroup, nStride, nPoints, RawToValue<false>{Scale}, pX, pZ);
}

// The 4-byte group at nGroupStart of a 64-byte point record lies inside the
// transferred bytes of every point of the window.
bool GroupAvailable(const PartialProfile &Window, unsigned int nGroupStart) {
  // The sum is 64-bit so that a large StartPointData cannot wrap and make a group look available.
  const std::uint64_t nFirst = Window.StartPointData;
  const std::uint64_t nEnd = nFirst + Window.PointDataWidth;
  // The whole group must be there, since it is read as one unit. A window with StartPointData 4
  // and PointDataWidth 8 covers bytes 4 to 11: for reflection 0 that offers X, Z and M0, but
  // neither the peak word nor M1.
  return nFirst <= nGroupStart && nEnd >= nGroupStart + 4u;
}

// TraceEnd uses these values as indices into kEndings, so both lists must keep the same order and
// length.
enum class Outcome { OK, NothingAvailable, ReflectionTooHigh, PointerMissing };

// Converts reflection nReflection of the points of Window; the outputs that
// are wanted but not available are cleared in Outputs and left untouched.
int RecordConversion(const unsigned char *pProfile, const PartialProfile *pWindow, int ScannerType,
                     unsigned int nReflection, int bConvertToMM, ValueOutputs Outputs, Outcome &Result) {
  // Checked before the pointers, so a reflection above 3 is the error given even when pProfile is
  // null too. For a QUARTER_PROFILE, reflections 1 to 3 pass this test but start at byte 16 or
  // later, outside its 16-byte points, and end with a result of 0.
  if (nReflection >= kReflectionsPerPoint) {
    Result = Outcome::ReflectionTooHigh;
    return ERROR_TRANSFER_REFLECTION_TOO_HIGH;
  }
  if (pProfile == nullptr || pWindow == nullptr) {
    Result = Outcome::PointerMissing;
    return ERROR_GENERAL_POINTER_MISSING;
  }
  const PartialProfile &Window = *pWindow;
  const unsigned int nRecord = kReflectionRecordSize * nReflection;
  auto available = [&](unsigned int nOffset) { return GroupAvailable(Window, nRecord + nOffset); };
  // Width, maximum and threshold share the peak word, so they are available or missing together.
  if (!available(kRecordPeakOffset))
    Outputs.pWidth = Outputs.pMaximum = Outputs.pThreshold = nullptr;
  if (!available(kRecordXZOffset))
    Outputs.pX = Outputs.pZ = nullptr;
  if (!available(kRecordM0Offset))
    Outputs.pM0 = nullptr;
  if (!available(kRecordM1Offset))
    Outputs.pM1 = nullptr;

  // Built after the clearing above, so a bit stands for an output that is both wanted and
  // available. A window without points still returns these bits although no element is written.
  int nBits = 0;
  nBits |= Outputs.pWidth != nullptr ? kValueBitWidth : 0;
  nBits |= Outputs.pMaximum != nullptr ? kValueBitMaximum : 0;
  nBits |= Outputs.pThreshold != nullptr ? kValueBitThreshold : 0;
  nBits |= Outputs.pX != nullptr ? kValueBitX : 0;
  nBits |= Outputs.pZ != nullptr ? kValueBitZ : 0;
  nBits |= Outputs.pM0 != nullptr ? kValueBitM0 : 0;
  nBits |= Outputs.pM1 != nullptr ? kValueBitM1 : 0;
  if (nBits == 0) {
    Result = Outcome::NothingAvailable;
    return 0;
  }

  // Group positions count from the first transferred byte of each point;
  // StartPoint does not move them. Only available groups are located, so the
  // offset is never negative.
  auto group = [&](unsigned int nOffset) { return pProfile + (nRecord + nOffset - Window.StartPointData); };
  const std::size_t nStride = Window.PointDataWidth;
  const unsigned int nPoints = Window.PointCount;

  // One pass serves the three peak values, so the shared word is visited once per point however
  // many of them are wanted.
  if (Outputs.pWidth != nullptr || Outputs.pMaximum != nullptr || Outputs.pThreshold != nullptr)
    ForEachPoint(group(kRecordPeakOffset), nStride, nPoints, [&](unsigned int i, const unsigned char *p) {
      if (Outputs.pWidth != nullptr)
        Outputs.pWidth[i] = RecordWidth(p);
      if (Outputs.pMaximum != nullptr)
        Outputs.pMaximum[i] = RecordMaximum(p);
      if (Outputs.pThreshold != nullptr)
        Outputs.pThreshold[i] = RecordThreshold(p);
    });
  if (Outputs.pX != nullptr || Outputs.pZ != nullptr)
    StoreXZ<false>(group(kRecordXZOffset), nStride, nPoints, ScannerType, bConvertToMM, Outputs.pX, Outputs.pZ);
  if (Outputs.pM0 != nullptr)
    ForEachPoint(group(kRecordM0Offset), nStride, nPoints,
                 [&](unsigned int i, const unsigned char *p) { Outputs.pM0[i] = ReadBigEndian32(p); });
  if (Outputs.pM1 != nullptr)
    ForEachPoint(group(kRecordM1Offset), nStride, nPoints,
                 [&](unsigned int i, const unsigned char *p) { Outputs.pM1[i] = ReadBigEndian32(p); });
  Result = Outcome::OK;
  return nBits;
}

// PURE_PROFILE: 4 bytes per point, X then Z little-endian.
int PureConversion(const unsigned char *pProfile, int ScannerType, int nResolution, int bConvertToMM, double *pX,
                   double *pZ, Outcome &Result) {
  // Peak values and moments do not exist in this layout; the caller's pointers for them never get
  // here and their arrays stay as they were.
  if (pProfile == nullptr) {
    Result = Outcome::PointerMissing;
    return ERROR_GENERAL_POINTER_MISSING;
  }
  if (pX == nullptr && pZ == nullptr) {
    Result = Outcome::NothingAvailable;
    return 0;
  }
  // The TimestampBlock follows these points and is not touched by the loop.
  const unsigned int nPoints = nResolution > 0 ? static_cast<unsigned int>(nResolution) : 0u;
  StoreXZ<true>(pProfile, kPurePointSize, nPoints, ScannerType, bConvertToMM, pX, pZ);
  Result = Outcome::OK;
  return (pX != nullptr ? kValueBitX : 0) | (pZ != nullptr ? kValueBitZ : 0);
}

// Hands nResult back unchanged, so callers can trace and return in one statement.
int TraceEnd(const char *pOperation, Outcome Result, int nResult) {
  struct Ending {
    int nLevel;
    const char *pReason;
  };
  static const Ending kEndings[] = {
      {TRACE_CMD, "OK"},
      {TRACE_CMD, "no wanted output available,"},
      {ERROR, "reflection too high,"},
      {ERROR, "pointer missing,"},
  };
  const Ending &ending = kEndings[static_cast<int>(Result)];
  Trace(ending.nLevel, "End IFV::%s, %s return: %i", pOperation, ending.pReason, nResult);
  return nResult;
}

} // namespace

int ConvertProfile2Values(const unsigned char *pProfile, int nResolution, int ProfileConfig, int ScannerType,
                          unsigned int nReflection, int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,
                          unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0, unsigned int *pM1) {
  static const char kOperation[] = "ConvertProfile2Values";
  Trace(TRACE_CMD,
        "Start IFV::%s, pProfile: 0x%08" PRIxPTR ", nResolution: %i, ProfileConfig: %i, "
        "ScannerType: %i, nReflection: %u, bConvertToMM: %i",
        kOperation, reinterpret_cast<std::uintptr_t>(pProfile), nResolution, ProfileConfig, ScannerType, nReflection,
        bConvertToMM);
  Outcome Result = Outcome::OK;
  // A negative resolution converts no point rather than a huge count of them.
  const unsigned int nPoints = nResolution > 0 ? static_cast<unsigned int>(nResolution) : 0u;
  // Starts at byte 0 of each point, so positions in a record need no shift; the switch fills in
  // PointDataWidth for the record layouts.
  PartialProfile Window{0, 0, nPoints, 0};
  switch (ProfileConfig) {
  case PROFILE: Window.PointDataWidth = kProfilePointSize; break;
  case QUARTER_PROFILE: Window.PointDataWidth = kQuarterPointSize; break;
  case PURE_PROFILE: {
    const int nResult = PureConversion(pProfile, ScannerType, nResolution, bConvertToMM, pX, pZ, Result);
    return TraceEnd(kOperation, Result, nResult);
  }
  // PARTIAL_PROFILE also lands here because it needs a window, which ConvertPartProfile2Values
  // takes. The trace is written directly, as no Outcome stands for this case.
  default:
    Trace(ERROR, "End IFV::%s, cannot convert profile configuration %i, return: %i", kOperation, ProfileConfig,
          ERROR_TRANSFER_CANNOT_CONVERT);
    return ERROR_TRANSFER_CANNOT_CONVERT;
  }
  const int nResult = RecordConversion(pProfile, &Window, ScannerType, nReflection, bConvertToMM,
                                       {pWidth, pMaximum, pThreshold, pX, pZ, pM0, pM1}, Result);
  return TraceEnd(kOperation, Result, nResult);
}

int ConvertPartProfile2Values(const unsigned char *pProfile, const PartialProfile *pPartialProfile, int ScannerType,
                              unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,
                              unsigned short *pMaximum, unsigned short *pThreshold, double *pX, double *pZ,
                              unsigned int *pM0, unsigned int *pM1) {
  static const char kOperation[] = "ConvertPartProfile2Values";
  Trace(TRACE_CMD,
        "Start IFV::%s, pProfile: 0x%08" PRIxPTR ", pPartialProfile: 0x%08" PRIxPTR
        ", ScannerType: %i, nReflection: %u, bConvertToMM: %i",
        kOperation, reinterpret_cast<std::uintptr_t>(pProfile), reinterpret_cast<std::uintptr_t>(pPartialProfile),
        ScannerType, nReflection, bConvertToMM);
  // Must precede the copy below, which dereferences the pointer.
  if (pPartialProfile == nullptr)
    return TraceEnd(kOperation, Outcome::PointerMissing, ERROR_GENERAL_POINTER_MISSING);
  // The TimestampBlock takes the place of the last points.
  PartialProfile Window = *pPartialProfile;
  // A width of 12 gives (16 + 11) / 12 = 2 points, so a window of 640 points converts 638. Output
  // arrays need room for that reduced count.
  const unsigned int nTimestampPoints = TimestampPointCount(Window.PointDataWidth);
  // The comparison keeps the unsigned subtraction from wrapping when the window has no more points
  // than the block takes.
  Window.PointCount = Window.PointCount > nTimestampPoints ? Window.PointCount - nTimestampPoints : 0u;
  Outcome Result = Outcome::OK;
  const int nResult = RecordConversion(pProfile, &Window, ScannerType, nReflection, bConvertToMM,
                                       {pWidth, pMaximum, pThreshold, pX, pZ, pM0, pM1}, Result);
  return TraceEnd(kOperation, Result, nResult);
}

} // namespace vks
