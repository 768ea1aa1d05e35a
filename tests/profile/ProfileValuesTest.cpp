/*
 * Checks how profile bytes become arrays of width, maximum, threshold, X, Z and the two M values,
 * for whole profiles and for partial windows. Input is built with PutRecord and MakeProfile or
 * written out by hand, converted through vks::ConvertProfile2Values or
 * vks::ConvertPartProfile2Values, and compared with the record it came from. The returned bits
 * name the outputs supplied: 0x0100 width, 0x0200 maximum, 0x0400 threshold, 0x0800 X, 0x1000 Z,
 * 0x2000 M0 and 0x4000 M1, so all seven give 0x7F00. Outputs are filled with sentinels first,
 * which tells an element left alone from one converted to 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ProfileBuilder.h"
#include "VKS.h"
#include "profile/ProfileValues.h"

using vks_test::DistinctRecord;
using vks_test::MakeProfile;
using vks_test::PutRecord;
using vks_test::Record;

namespace {

// Wider than 10 bits, so no width, maximum or threshold can equal it.
constexpr unsigned short kSentinel16 = 0xBEEF;
// Negative and fractional: raw coordinates are whole numbers from 0 to 65535, and the millimetre
// values expected here stay far above it.
constexpr double kSentinelD = -12345.5;
// Outside the M0 and M1 values of DistinctRecord, which start at 0x10000000 and 0x20000000 and
// stay far below this.
constexpr unsigned int kSentinel32 = 0xDEADBEEF;

// Output arrays of n elements, pre-filled so that untouched elements show.
struct Outputs {
  // n must cover the points the conversion may write, since the functions receive bare pointers
  // without a length. Some callers add one element to see whether a point too many is written.
  explicit Outputs(std::size_t n)
      : Width(n, kSentinel16), Maximum(n, kSentinel16), Threshold(n, kSentinel16), X(n, kSentinelD), Z(n, kSentinelD),
        M0(n, kSentinel32), M1(n, kSentinel32) {}
  std::vector<unsigned short> Width, Maximum, Threshold;
  std::vector<double> X, Z;
  std::vector<unsigned int> M0, M1;
};

// Asks for all seven outputs at once, so the returned bits show what the configuration can supply
// and not what the caller left out. By default coordinates stay raw.
int ConvertAll(const unsigned char *pProfile, int nResolution, int ProfileConfig, unsigned int nReflection, Outputs &o,
               int bConvertToMM = 0, int ScannerType = 0) {
  return vks::ConvertProfile2Values(pProfile, nResolution, ProfileConfig, ScannerType, nReflection, bConvertToMM,
                                    o.Width.data(), o.Maximum.data(), o.Threshold.data(), o.X.data(), o.Z.data(),
                                    o.M0.data(), o.M1.data());
}

// The window counterpart of ConvertAll. Millimetre conversion is off, so X and Z can be compared
// with the raw record fields.
int ConvertPartAll(const unsigned char *pProfile, const PartialProfile &Window, unsigned int nReflection, Outputs &o) {
  return vks::ConvertPartProfile2Values(pProfile, &Window, SCANNER_TYPE_25, nReflection, 0, o.Width.data(),
                                        o.Maximum.data(), o.Threshold.data(), o.X.data(), o.Z.data(), o.M0.data(),
                                        o.M1.data());
}

// Holds only for raw output. The threshold can be compared directly because DistinctRecord leaves
// out bit 1, which the conversion drops.
void ExpectPoint(const Outputs &o, std::size_t i, const Record &r) {
  EXPECT_EQ(o.Width[i], r.nWidth) << "point " << i;
  EXPECT_EQ(o.Maximum[i], r.nMaximum) << "point " << i;
  EXPECT_EQ(o.Threshold[i], r.nThreshold) << "point " << i;
  EXPECT_EQ(o.X[i], r.nX) << "point " << i;
  EXPECT_EQ(o.Z[i], r.nZ) << "point " << i;
  EXPECT_EQ(o.M0[i], r.nM0) << "point " << i;
  EXPECT_EQ(o.M1[i], r.nM1) << "point " << i;
}

TEST(ConvertProfile2Values, ProfileReflectionOneFillsXAndZFromBytes20To23) {
  const unsigned int n = 1024;
  const auto profile = MakeProfile(n);
  std::vector<double> x(n, kSentinelD), z(n, kSentinelD);
  // Null pointers mark unwanted outputs; only X (0x0800) and Z (0x1000) are asked for, which gives
  // 0x1800.
  EXPECT_EQ(vks::ConvertProfile2Values(profile.data(), n, PROFILE, SCANNER_TYPE_25, 1, 0, nullptr, nullptr, nullptr,
                                       x.data(), z.data(), nullptr, nullptr),
            0x1800);
  for (unsigned int i = 0; i < n; ++i) {
    // Reflection 1 starts at byte 16 of the point and X lies 4 bytes into the record, hence byte
    // 20, high byte first. For point 0 that is 0x79 * 256 + 0x18 = 31000, which is also 30000 + 1
    // * 1000 from DistinctRecord.
    EXPECT_EQ(x[i], profile[64 * i + 20] * 256 + profile[64 * i + 21]) << i;
    EXPECT_EQ(z[i], profile[64 * i + 22] * 256 + profile[64 * i + 23]) << i;
    EXPECT_EQ(x[i], DistinctRecord(i, 1).nX) << i;
  }
}

TEST(ConvertProfile2Values, EveryReflectionOfProfileFillsEveryOutput) {
  const unsigned int n = 5;
  const auto profile = MakeProfile(n);
  for (unsigned int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    Outputs o(n);
    // The bits are the same for reflection 3, although the last of its points is no measurement:
    // they speak of outputs, not of single points.
    EXPECT_EQ(ConvertAll(profile.data(), n, PROFILE, r, o), 0x7F00);
    // Reflection 3 of the last point is the TimestampBlock.
    const unsigned int nMeasured = r == 3 ? n - 1 : n;
    for (unsigned int i = 0; i < nMeasured; ++i)
      ExpectPoint(o, i, DistinctRecord(i, r));
  }
}

TEST(ConvertProfile2Values, QuarterProfileConvertsItsOnlyRecord) {
  const unsigned int n = 6;
  std::vector<unsigned char> quarter(16 * (n + 1), 0xEE);
  for (unsigned int i = 0; i < n; ++i)
    PutRecord(&quarter[16 * i], DistinctRecord(i, 2));
  // One element more than there are points. The 0xEE bytes behind the records would be converted
  // into it if the loop ran on into the TimestampBlock.
  Outputs o(n + 1);
  EXPECT_EQ(ConvertAll(quarter.data(), n, QUARTER_PROFILE, 0, o), 0x7F00);
  for (unsigned int i = 0; i < n; ++i)
    ExpectPoint(o, i, DistinctRecord(i, 2));
  EXPECT_EQ(o.X[n], kSentinelD) << "the TimestampBlock is not a point";
}

// Reflections 1 to 3 are valid numbers that this layout simply does not hold, so the result is 0
// with untouched outputs and not an error. A number above 3 is refused, as ChecksComeInOrder
// shows.
TEST(ConvertProfile2Values, QuarterProfileHasNoOtherReflection) {
  const unsigned int n = 4;
  std::vector<unsigned char> quarter(16 * (n + 1), 0x55);
  for (unsigned int r = 1; r < 4; ++r) {
    Outputs o(n);
    EXPECT_EQ(ConvertAll(quarter.data(), n, QUARTER_PROFILE, r, o), 0) << r;
    EXPECT_EQ(o.X[0], kSentinelD);
    EXPECT_EQ(o.Width[0], kSentinel16);
    EXPECT_EQ(o.M1[0], kSentinel32);
  }
}

struct PeakCase {
  // The peak word in scanner order, most significant byte first.
  unsigned char b[4];
  unsigned short nWidth, nMaximum, nThreshold;
};

TEST(ConvertProfile2Values, PeakWordSplitsIntoWidthMaximumAndThreshold) {
  // Width is bits 20 to 29, maximum bits 10 to 19 and threshold bits 0 to 9 without bit 1. For
  // 0x12345678 the shift by 20 gives 0x123, the shift by 10 gives 0x48D15, whose low ten bits are
  // 0x115, and the low ten bits of the word itself are 0x278.
  const PeakCase cases[] = {
      {{0x00, 0x00, 0x03, 0xFF}, 0, 0, 0x3FD}, // bit 1 is not part of the threshold
      {{0x00, 0x00, 0x00, 0x02}, 0, 0, 0},
      {{0x3F, 0xF0, 0x00, 0x00}, 0x3FF, 0, 0},
      {{0x00, 0x0F, 0xFC, 0x00}, 0, 0x3FF, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x3FF, 0x3FF, 0x3FD}, // marker bits are not width
      {{0x12, 0x34, 0x56, 0x78}, 0x123, 0x115, 0x278},
  };
  for (const PeakCase &c : cases) {
    // One 16-byte record and the 16 bytes of a TimestampBlock, the full size of a one-point
    // quarter profile.
    std::vector<unsigned char> quarter(32, 0);
    std::memcpy(quarter.data(), c.b, 4);
    unsigned short w = 0, m = 0, t = 0;
    EXPECT_EQ(vks::ConvertProfile2Values(quarter.data(), 1, QUARTER_PROFILE, 0, 0, 0, &w, &m, &t, nullptr, nullptr,
                                         nullptr, nullptr),
              0x0700);
    EXPECT_EQ(w, c.nWidth) << std::hex << int(c.b[0]) << int(c.b[1]) << int(c.b[2]) << int(c.b[3]);
    EXPECT_EQ(m, c.nMaximum);
    EXPECT_EQ(t, c.nThreshold);
  }
}

struct ScaleCase {
  int ScannerType;
  int bConvertToMM;
  unsigned int nRaw;
  double dX, dZ;
};

TEST(ConvertProfile2Values, MillimetresFollowTheScannerType) {
  // The expected numbers follow (raw - 32768) * step, plus an offset for Z. SCANNER_TYPE_100 uses
  // 0.005 and 250: raw 65535 gives 32767 * 0.005 = 163.835 for X and 413.835 for Z.
  // SCANNER_TYPE_25 uses 0.001 and 80: raw 1 gives -32.767 and 47.233. Raw 0 is the exception, as
  // the formula would otherwise turn a missing point into a real-looking position.
  const ScaleCase cases[] = {
      {SCANNER_TYPE_100, 1, 32768, 0.0, 250.0},
      {SCANNER_TYPE_100, 1, 0, 0.0, 0.0}, // no measurement stays 0
      {SCANNER_TYPE_100, 1, 32768 + 200, 1.0, 251.0},
      {SCANNER_TYPE_100, 1, 65535, 163.835, 413.835},
      {SCANNER_TYPE_100, 1, 1, -163.835, 86.165},
      {SCANNER_TYPE_25, 1, 32768 + 1000, 1.0, 81.0},
      {SCANNER_TYPE_25, 1, 0, 0.0, 0.0},
      {SCANNER_TYPE_25, 1, 1, -32.767, 47.233},
      {7, 1, 32768 + 1000, 1.0, 81.0}, // unknown types scale like type 0
      {-1, 1, 32768 + 1000, 1.0, 81.0},
      {SCANNER_TYPE_100, 5, 32768, 0.0, 250.0}, // any value above 0 is true
      {SCANNER_TYPE_100, 0, 32768, 32768.0, 32768.0},
      {SCANNER_TYPE_100, -1, 12345, 12345.0, 12345.0},
  };
  for (const ScaleCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.ScannerType << " mm " << c.bConvertToMM << " raw " << c.nRaw);
    // The same raw value through the record path and the pure path.
    std::vector<unsigned char> quarter(32, 0);
    Record r;
    r.nX = r.nZ = c.nRaw;
    PutRecord(quarter.data(), r);
    // Four bytes of point data; the other 16 are zero-initialised and stand in the place of the
    // TimestampBlock.
    const unsigned char pure[20] = {static_cast<unsigned char>(c.nRaw), static_cast<unsigned char>(c.nRaw >> 8),
                                    static_cast<unsigned char>(c.nRaw), static_cast<unsigned char>(c.nRaw >> 8)};
    for (int ProfileConfig : {QUARTER_PROFILE, PURE_PROFILE}) {
      // Both buffers encode the same raw number, high byte first in the record and low byte first
      // in the pure pair, so one expected value serves both.
      const unsigned char *p = ProfileConfig == PURE_PROFILE ? pure : quarter.data();
      double x = kSentinelD, z = kSentinelD;
      EXPECT_EQ(vks::ConvertProfile2Values(p, 1, ProfileConfig, c.ScannerType, 0, c.bConvertToMM, nullptr, nullptr,
                                           nullptr, &x, &z, nullptr, nullptr),
                0x1800);
      // Steps such as 0.005 have no exact binary form, so the comparison allows for rounding in
      // the last places.
      EXPECT_DOUBLE_EQ(x, c.dX) << ProfileConfig;
      EXPECT_DOUBLE_EQ(z, c.dZ) << ProfileConfig;
    }
  }
}

TEST(ConvertProfile2Values, PureProfileReadsLittleEndianPairs) {
  // X and Z of three points: X = 0x0102 * (i+1), Z = 0x0A0B + i.
  const unsigned char pure[3 * 4 + 16] = {0x02, 0x01, 0x0B, 0x0A, 0x04, 0x02, 0x0C, 0x0A, 0x06, 0x03, 0x0D, 0x0A};
  const double kX[3] = {0x0102, 0x0204, 0x0306};
  const double kZ[3] = {0x0A0B, 0x0A0C, 0x0A0D};
  // One output at a time: a point's place does not depend on what is wanted.
  for (bool bX : {true, false}) {
    double values[3] = {kSentinelD, kSentinelD, kSentinelD};
    EXPECT_EQ(vks::ConvertProfile2Values(pure, 3, PURE_PROFILE, 0, 0, 0, nullptr, nullptr, nullptr,
                                         bX ? values : nullptr, bX ? nullptr : values, nullptr, nullptr),
              bX ? 0x0800 : 0x1000);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(values[i], bX ? kX[i] : kZ[i]) << (bX ? "X " : "Z ") << i;
  }
}

TEST(ConvertProfile2Values, PureProfileIgnoresReflectionAndOtherOutputs) {
  const unsigned char pure[4 + 16] = {0x10, 0x00, 0x20, 0x00};
  Outputs o(1);
  // Reflection 9 would be refused for PROFILE or QUARTER_PROFILE but has no meaning here. All
  // seven outputs are requested, yet only the X and Z bits come back, as a pure profile holds
  // nothing else.
  EXPECT_EQ(ConvertAll(pure, 1, PURE_PROFILE, 9, o), 0x1800);
  EXPECT_EQ(o.X[0], 0x10);
  EXPECT_EQ(o.Z[0], 0x20);
  EXPECT_EQ(o.Width[0], kSentinel16);
  EXPECT_EQ(o.M0[0], kSentinel32);
  // With no output wanted the result is 0, which is not an error code.
  EXPECT_EQ(vks::ConvertProfile2Values(pure, 1, PURE_PROFILE, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
            0);
}

TEST(ConvertProfile2Values, NoPointIsConvertedForAResolutionOfZeroOrLess) {
  // One byte of data: any point read would be outside it.
  const unsigned char one[1] = {0};
  for (int ProfileConfig : {PROFILE, QUARTER_PROFILE, PURE_PROFILE}) {
    // The negative counts matter because -1 taken as an unsigned number would be 4294967295
    // points.
    for (int nResolution : {0, -1, -1024}) {
      Outputs o(1);
      const int nResult = ConvertAll(one, nResolution, ProfileConfig, 0, o);
      // The bits still list what the configuration could supply, so a caller cannot conclude from
      // a non-zero result that a point was written.
      EXPECT_EQ(nResult, ProfileConfig == PURE_PROFILE ? 0x1800 : 0x7F00);
      EXPECT_EQ(o.X[0], kSentinelD) << ProfileConfig << " " << nResolution;
    }
  }
}

struct ErrorCase {
  int ProfileConfig;
  unsigned int nReflection;
  // When false, a null pointer is passed as the profile.
  bool bProfile;
  int nExpected;
};

TEST(ConvertProfile2Values, ChecksComeInOrder) {
  // Rows with more than one wrong argument show which check wins. 0xFFFFFFFF would be -1 as a
  // signed number and slip below an upper limit of 3, so that row needs an unsigned comparison.
  const ErrorCase cases[] = {
      {PURE_PROFILE_CSV, 0, true, ERROR_TRANSFER_CANNOT_CONVERT},
      {PARTIAL_PROFILE, 0, true, ERROR_TRANSFER_CANNOT_CONVERT},
      {0, 9, false, ERROR_TRANSFER_CANNOT_CONVERT}, // configuration first
      {6, 0, true, ERROR_TRANSFER_CANNOT_CONVERT},
      {PROFILE, 4, false, ERROR_TRANSFER_REFLECTION_TOO_HIGH}, // then reflection
      {QUARTER_PROFILE, 0xFFFFFFFFu, true, ERROR_TRANSFER_REFLECTION_TOO_HIGH},
      {PROFILE, 3, false, ERROR_GENERAL_POINTER_MISSING},
      {QUARTER_PROFILE, 0, false, ERROR_GENERAL_POINTER_MISSING},
      {PURE_PROFILE, 0, false, ERROR_GENERAL_POINTER_MISSING},
      {PURE_PROFILE, 4, true, 0x1800}, // no reflection in a pure profile
  };
  // 128 bytes are enough for two points in each accepted layout: 48 for a quarter and 24 for a
  // pure profile. The successful last row therefore reads inside the buffer.
  const auto profile = MakeProfile(2);
  for (const ErrorCase &c : cases) {
    Outputs o(2);
    EXPECT_EQ(ConvertAll(c.bProfile ? profile.data() : nullptr, 2, c.ProfileConfig, c.nReflection, o), c.nExpected)
        << "config " << c.ProfileConfig << " reflection " << c.nReflection;
    if (c.nExpected < 0) {
      EXPECT_EQ(o.X[0], kSentinelD);
    }
  }
}

TEST(ConvertPartProfile2Values, ChecksComeInOrder) {
  const auto profile = MakeProfile(2);
  const PartialProfile Window{0, 0, 2, 64};
  Outputs o(2);
  // Everything is wrong at once. The next call shows that a missing profile is reported only after
  // the reflection, so the pointer error here must come from the missing window.
  EXPECT_EQ(vks::ConvertPartProfile2Values(nullptr, nullptr, 0, 9, 0, nullptr, nullptr, nullptr, o.X.data(), nullptr,
                                           nullptr, nullptr),
            ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(ConvertPartAll(nullptr, Window, 4, o), ERROR_TRANSFER_REFLECTION_TOO_HIGH);
  EXPECT_EQ(ConvertPartAll(nullptr, Window, 0, o), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(o.X[0], kSentinelD);
}

TEST(ConvertPartProfile2Values, WindowOfReflectionOneRecordsConvertsAllButTheTimestampPoint) {
  // Window (0, 16, 100, 16): every point holds bytes 16 to 31 of its point
  // record, reflection 1; the last point is the TimestampBlock.
  const unsigned int n = 100;
  // The last point is never given a record and keeps 0x77 in all its bytes; converted by mistake
  // it would give X = 0x7777 instead of the sentinel.
  std::vector<unsigned char> partial(16 * n, 0x77);
  for (unsigned int i = 0; i < n - 1; ++i)
    PutRecord(&partial[16 * i], DistinctRecord(i, 1));
  const PartialProfile Window{0, 16, n, 16};
  std::vector<double> x(n, kSentinelD);
  EXPECT_EQ(vks::ConvertPartProfile2Values(partial.data(), &Window, 0, 1, 0, nullptr, nullptr, nullptr, x.data(),
                                           nullptr, nullptr, nullptr),
            0x0800);
  // The window starts exactly at the record, so X is at bytes 4 and 5 of each transferred point
  // and not at 20 and 21.
  for (unsigned int i = 0; i < n - 1; ++i)
    EXPECT_EQ(x[i], partial[16 * i + 4] * 256 + partial[16 * i + 5]) << i;
  EXPECT_EQ(x[n - 1], kSentinelD);

  // Reflection 0 lies before the window.
  std::fill(x.begin(), x.end(), kSentinelD);
  // Reflection 0 covers bytes 0 to 15 of the point record and the window 16 to 31. The data is
  // absent, not invalid, so the result is 0 and not an error.
  EXPECT_EQ(vks::ConvertPartProfile2Values(partial.data(), &Window, 0, 0, 0, nullptr, nullptr, nullptr, x.data(),
                                           nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(x[0], kSentinelD);
}

TEST(ConvertPartProfile2Values, StartPointDoesNotMoveTheData) {
  const unsigned int n = 4;
  std::vector<unsigned char> partial(16 * n, 0);
  for (unsigned int i = 0; i < n; ++i)
    PutRecord(&partial[16 * i], DistinctRecord(i, 0));
  for (unsigned int nStartPoint : {0u, 1u, 500u}) {
    // The buffer already begins with the first transferred point. Using the start point as an
    // index would read at 500 * 16 = 8000 in a buffer of 64 bytes, and the outputs are likewise
    // filled from element 0.
    const PartialProfile Window{nStartPoint, 0, n, 16};
    Outputs o(n);
    EXPECT_EQ(ConvertPartAll(partial.data(), Window, 0, o), 0x7F00);
    for (unsigned int i = 0; i < n - 1; ++i)
      ExpectPoint(o, i, DistinctRecord(i, 0));
  }
}

struct TimestampPointsCase {
  unsigned int nPointDataWidth;
  unsigned int nPointCount;
  // The point count less the points needed to hold 16 bytes, rounded up.
  unsigned int nConverted;
};

TEST(ConvertPartProfile2Values, TimestampBlockTakesTheLastPoints) {
  // Width 4 gives up 16 / 4 = 4 points, so 6 of 10 remain. Width 20 still gives up a whole point,
  // although the block fills only part of it. A count of 0 must stay 0 and not wrap round below
  // it.
  const TimestampPointsCase cases[] = {
      {4, 10, 6},  {8, 10, 8},  {12, 10, 8},            // 12 bytes: two points
      {16, 10, 9}, {20, 10, 9}, {64, 10, 9}, {4, 4, 0}, // no point left
      {12, 2, 0},  {16, 1, 0},  {16, 0, 0},
  };
  for (const TimestampPointsCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.nPointDataWidth << " count " << c.nPointCount);
    // Each point starts with the X/Z group (StartPointData 4): X = point + 1.
    // At least one byte, so that an empty profile is still a present one.
    std::vector<unsigned char> partial(std::size_t{c.nPointDataWidth} * c.nPointCount + 1, 0);
    // Only the low byte of the big-endian X is set. The points under the TimestampBlock get a
    // number too, so converting one of them would replace the sentinel.
    for (unsigned int i = 0; i < c.nPointCount; ++i)
      partial[std::size_t{c.nPointDataWidth} * i + 1] = static_cast<unsigned char>(i + 1);
    const PartialProfile Window{0, 4, c.nPointCount, c.nPointDataWidth};
    std::vector<double> x(c.nPointCount + 1, kSentinelD);
    // The X bit is returned even in the rows where no point is left, because the window does
    // contain the X group.
    EXPECT_EQ(vks::ConvertPartProfile2Values(partial.data(), &Window, 0, 0, 0, nullptr, nullptr, nullptr, x.data(),
                                             nullptr, nullptr, nullptr),
              0x0800);
    for (unsigned int i = 0; i < c.nConverted; ++i)
      EXPECT_EQ(x[i], i + 1) << i;
    // The first point taken by the TimestampBlock. The extra element in x keeps this index valid
    // when the profile has no points at all.
    EXPECT_EQ(x[c.nConverted], kSentinelD);
  }
}

struct AvailabilityCase {
  unsigned int nStartPointData;
  unsigned int nPointDataWidth;
  unsigned int nReflection;
  int nBits;
};

TEST(ConvertPartProfile2Values, OutputsNeedTheirWholeGroupInsideEachPoint) {
  // A record has four groups of 4 bytes: peak word, X/Z, M0 and M1. Each is supplied only if the
  // window holds all of it. Window (20, 8) covers bytes 20 to 27, which in reflection 1 are X/Z
  // and M0, so 0x1800 | 0x2000 = 0x3800. Window (2, 8) covers bytes 2 to 9, cutting the peak word
  // and M0 and leaving X/Z, 0x1800.
  const AvailabilityCase cases[] = {
      {0, 64, 0, 0x7F00}, {0, 64, 3, 0x7F00}, {16, 16, 1, 0x7F00}, {16, 16, 0, 0},    {16, 16, 2, 0},
      {20, 8, 1, 0x3800}, {4, 8, 0, 0x3800},  {2, 8, 0, 0x1800},   {0, 6, 0, 0x0700}, {0, 3, 0, 0},
      {12, 4, 0, 0x4000}, {0, 0, 0, 0},       {52, 12, 3, 0x7800}, // X/Z, M0 and M1 of reflection 3
  };
  for (const AvailabilityCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "window (" << c.nStartPointData << ", " << c.nPointDataWidth << ") reflection "
                                    << c.nReflection);
    // Two points cut from a full PROFILE record, plus room for the TimestampBlock.
    const unsigned int nPoints = 2;
    const auto full = MakeProfile(nPoints + 1); // its TimestampBlock lies after the points used
    // Rounds up, so width 12 needs (16 + 11) / 12 = 2 points. Width 0 is treated apart because it
    // would divide by zero.
    const unsigned int nTimestampPoints = c.nPointDataWidth == 0 ? 0 : (16 + c.nPointDataWidth - 1) / c.nPointDataWidth;
    // The additional byte keeps data() from being null for width 0, where a missing-pointer error
    // would hide the result being checked.
    std::vector<unsigned char> partial(std::size_t{c.nPointDataWidth} * (nPoints + nTimestampPoints) + 1);
    for (unsigned int i = 0; i < nPoints; ++i)
      std::memcpy(&partial[std::size_t{c.nPointDataWidth} * i], &full[64 * i + c.nStartPointData], c.nPointDataWidth);
    const PartialProfile Window{0, c.nStartPointData, nPoints + nTimestampPoints, c.nPointDataWidth};
    Outputs o(nPoints + nTimestampPoints);
    EXPECT_EQ(ConvertPartAll(partial.data(), Window, c.nReflection, o), c.nBits);
    for (unsigned int i = 0; i < nPoints; ++i) {
      const Record r = DistinctRecord(i, c.nReflection);
      // Width, maximum and threshold share one word and are present or absent together, so the
      // width bit decides for the threshold as well.
      if (c.nBits & 0x0100) {
        EXPECT_EQ(o.Width[i], r.nWidth);
        EXPECT_EQ(o.Threshold[i], r.nThreshold);
      } else {
        EXPECT_EQ(o.Width[i], kSentinel16);
      }
      // X and Z form one group in the same way; M0 and M1 below are separate groups and follow
      // their own bits.
      if (c.nBits & 0x0800) {
        EXPECT_EQ(o.X[i], r.nX);
        EXPECT_EQ(o.Z[i], r.nZ);
      } else {
        EXPECT_EQ(o.X[i], kSentinelD);
      }
      EXPECT_EQ(o.M0[i], c.nBits & 0x2000 ? r.nM0 : kSentinel32);
      EXPECT_EQ(o.M1[i], c.nBits & 0x4000 ? r.nM1 : kSentinel32);
    }
  }
}

TEST(ConvertPartProfile2Values, OnlyWantedOutputsCount) {
  const auto profile = MakeProfile(3);
  const PartialProfile Window{0, 0, 3, 64};
  unsigned int m1[3] = {};
  unsigned short maximum[3] = {};
  // The window contains the whole record, so the two bits reflect solely which pointers were
  // passed.
  EXPECT_EQ(vks::ConvertPartProfile2Values(profile.data(), &Window, 0, 2, 0, nullptr, maximum, nullptr, nullptr,
                                           nullptr, nullptr, m1),
            0x0200 | 0x4000);
  // The third point carries the TimestampBlock, which leaves two measured points.
  for (unsigned int i = 0; i < 2; ++i) {
    EXPECT_EQ(maximum[i], DistinctRecord(i, 2).nMaximum);
    EXPECT_EQ(m1[i], DistinctRecord(i, 2).nM1);
  }
  EXPECT_EQ(vks::ConvertPartProfile2Values(profile.data(), &Window, 0, 2, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr),
            0);
}

} // namespace
