/*
 * Checks the conversion between profile layouts byte by byte. A PROFILE holds 64 bytes a point and
 * its TimestampBlock overlays reflection 3 of the last point, while QUARTER_PROFILE (16 bytes a
 * point) and PURE_PROFILE (4 bytes a point) carry the 16-byte block behind their points. Sources
 * are built from DistinctRecord values, go through vks::ConvertProfileConfig, and the output is
 * compared with bytes worked out from the same records. Several destinations are larger than the
 * result and filled beforehand, so a stray write shows. A table of sizes also holds
 * ConvertedProfileSize to the same answers as the conversion itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ProfileBuilder.h"
#include "VKS.h"
#include "profile/ProfileConfigConversion.h"

using vks_test::DistinctRecord;
using vks_test::MakeProfile;
using vks_test::PutRecord;

namespace {

// Differs from the TimestampBlock bytes used here (0xA0 to 0xAF and 0x50 to 0x5F), so a block
// copied too far cannot pass for untouched memory.
constexpr unsigned char kFill = 0xCD;

// Copies the range into a vector so that a comparison covers all n bytes by value and a failure
// prints them; p must have n readable bytes.
std::vector<unsigned char> Bytes(const unsigned char *p, std::size_t n) { return std::vector<unsigned char>(p, p + n); }

// The little-endian X/Z pair a pure profile holds for one record.
std::array<unsigned char, 4> PurePoint(unsigned int nX, unsigned int nZ) {
  // Low byte first, the reverse of what PutRecord writes: X = 30000 (0x7530) becomes 0x30, 0x75
  // here but 0x75, 0x30 in a record.
  return {static_cast<unsigned char>(nX), static_cast<unsigned char>(nX >> 8), static_cast<unsigned char>(nZ),
          static_cast<unsigned char>(nZ >> 8)};
}

TEST(ConvertProfileConfig, ProfileToPureTakesXAndZOfTheReflection) {
  const unsigned int n = 6;
  const auto profile = MakeProfile(n);
  for (unsigned int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    // The result takes 4 * 6 + 16 = 40 bytes; the 8 bytes behind it stay as a guard and must not
    // count towards the returned size.
    std::vector<unsigned char> pure(4 * n + 16 + 8, kFill);
    ASSERT_EQ(vks::ConvertProfileConfig(pure.data(), static_cast<unsigned int>(pure.size()), profile.data(),
                                        static_cast<unsigned int>(profile.size()), PROFILE, PURE_PROFILE, r, n),
              static_cast<int>(4 * n + 16));
    for (unsigned int i = 0; i < n; ++i) {
      // For reflection 3 the last point's record has been overwritten by the TimestampBlock, so
      // its bytes are no measurement and the point must come out as zeros.
      const auto expected = r == 3 && i == n - 1 ? std::array<unsigned char, 4>{0, 0, 0, 0} // TimestampBlock place
                                                 : PurePoint(DistinctRecord(i, r).nX, DistinctRecord(i, r).nZ);
      EXPECT_EQ(Bytes(&pure[4 * i], 4), Bytes(expected.data(), 4)) << "point " << i;
    }
    // The block moves from the last 16 bytes of the source, offset 368 for six points, to directly
    // behind the pure points at offset 24.
    EXPECT_EQ(Bytes(&pure[4 * n], 16), Bytes(&profile[64 * n - 16], 16));
    EXPECT_EQ(pure[4 * n + 16], kFill) << "nothing written behind the result";
  }
}

TEST(ConvertProfileConfig, ProfileToQuarterCopiesTheReflectionRecord) {
  const unsigned int n = 5;
  const auto profile = MakeProfile(n);
  for (unsigned int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    // Five records and the TimestampBlock take 16 * 6 = 96 bytes, followed by 8 guard bytes.
    std::vector<unsigned char> quarter(16 * (n + 1) + 8, kFill);
    ASSERT_EQ(vks::ConvertProfileConfig(quarter.data(), static_cast<unsigned int>(quarter.size()), profile.data(),
                                        static_cast<unsigned int>(profile.size()), PROFILE, QUARTER_PROFILE, r, n),
              static_cast<int>(16 * (n + 1)));
    for (unsigned int i = 0; i < n; ++i) {
      std::array<unsigned char, 16> expected{};
      // The record that shares its place with the TimestampBlock stays all zero in the
      // expectation; otherwise the block would appear twice, once as a point and once behind the
      // points.
      if (!(r == 3 && i == n - 1))
        PutRecord(expected.data(), DistinctRecord(i, r));
      EXPECT_EQ(Bytes(&quarter[16 * i], 16), Bytes(expected.data(), 16)) << "point " << i;
    }
    EXPECT_EQ(Bytes(&quarter[16 * n], 16), Bytes(&profile[64 * n - 16], 16));
    EXPECT_EQ(quarter[16 * (n + 1)], kFill);
  }
}

TEST(ConvertProfileConfig, QuarterToPureTakesTheBlockBehindTheLastPoint) {
  const unsigned int n = 4;
  // Room for one 16-byte unit more than the layout needs. That tail stays zero, so taking the
  // block from the end of the source would give zeros instead of 0x50 to 0x5F.
  std::vector<unsigned char> quarter(16 * (n + 2), 0);
  for (unsigned int i = 0; i < n; ++i)
    PutRecord(&quarter[16 * i], DistinctRecord(i, 1));
  for (unsigned int k = 0; k < 16; ++k)
    quarter[16 * n + k] = static_cast<unsigned char>(0x50 + k);
  std::vector<unsigned char> pure(4 * n + 16, kFill);
  // The reflection argument is 0 although the records were made for reflection 1: a quarter
  // profile holds a single record per point, and that one is number 0.
  ASSERT_EQ(vks::ConvertProfileConfig(pure.data(), static_cast<unsigned int>(pure.size()), quarter.data(),
                                      static_cast<unsigned int>(quarter.size()), QUARTER_PROFILE, PURE_PROFILE, 0, n),
            static_cast<int>(4 * n + 16));
  for (unsigned int i = 0; i < n; ++i) {
    const auto expected = PurePoint(DistinctRecord(i, 1).nX, DistinctRecord(i, 1).nZ);
    EXPECT_EQ(Bytes(&pure[4 * i], 4), Bytes(expected.data(), 4)) << i;
  }
  EXPECT_EQ(Bytes(&pure[4 * n], 16), Bytes(&quarter[16 * n], 16));
}

struct SizeCase {
  int SourceConfig;
  int TargetConfig;
  unsigned int nReflection;
  // At most 512, because the source is cut from the front of an eight-point PROFILE.
  unsigned int nSourceLength; // bytes offered as source
  unsigned int nDestination;  // bytes offered as destination
  // The number of bytes written, or the negative error code.
  int nExpected;
};

// n = 8 points: PROFILE 512 bytes, QUARTER_PROFILE 144, PURE_PROFILE 48.
TEST(ConvertProfileConfig, ChecksComeInOrderAndLeaveTheDestinationAlone) {
  // Rows with several wrong arguments fix the order: reflection first, then source length, then
  // destination size. With reflection 4, 511 source bytes and 47 destination bytes the reflection
  // is reported; with reflection 0 the short source is, and only a full 512-byte source lets the
  // missing destination byte show.
  const SizeCase cases[] = {
      {PROFILE, PURE_PROFILE, 0, 512, 48, 48},
      {PROFILE, PURE_PROFILE, 0, 512, 47, ERROR_TRANSFER_BUFFER_TOO_SMALL},
      {PROFILE, PURE_PROFILE, 0, 511, 47, ERROR_TRANSFER_CANNOT_CONVERT},
      {PROFILE, PURE_PROFILE, 4, 511, 47, ERROR_TRANSFER_REFLECTION_TOO_HIGH},
      {PROFILE, QUARTER_PROFILE, 2, 512, 144, 144},
      {PROFILE, QUARTER_PROFILE, 2, 512, 143, ERROR_TRANSFER_BUFFER_TOO_SMALL},
      {PROFILE, QUARTER_PROFILE, 2, 100, 0, ERROR_TRANSFER_CANNOT_CONVERT},
      {PROFILE, QUARTER_PROFILE, 7, 100, 0, ERROR_TRANSFER_REFLECTION_TOO_HIGH},
      {QUARTER_PROFILE, PURE_PROFILE, 0, 144, 48, 48},
      {QUARTER_PROFILE, PURE_PROFILE, 0, 144, 47, ERROR_TRANSFER_BUFFER_TOO_SMALL},
      {QUARTER_PROFILE, PURE_PROFILE, 0, 143, 48, ERROR_TRANSFER_CANNOT_CONVERT},
      {QUARTER_PROFILE, PURE_PROFILE, 1, 144, 48, ERROR_TRANSFER_REFLECTION_TOO_HIGH},
      {PROFILE, PROFILE, 9, 512, 512, 512}, // a copy needs no reflection
      {PROFILE, PROFILE, 0, 512, 511, ERROR_TRANSFER_BUFFER_TOO_SMALL},
      {PARTIAL_PROFILE, PARTIAL_PROFILE, 0, 300, 300, 300},
      {PURE_PROFILE_CSV, PURE_PROFILE_CSV, 0, 48, 48, 48},
      {PARTIAL_PROFILE, PURE_PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {PARTIAL_PROFILE, PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {PROFILE, PARTIAL_PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {PROFILE, PURE_PROFILE_CSV, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {PURE_PROFILE, PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {PURE_PROFILE, QUARTER_PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
      {QUARTER_PROFILE, PROFILE, 0, 512, 512, ERROR_TRANSFER_CANNOT_CONVERT},
  };
  const unsigned int n = 8;
  const auto profile = MakeProfile(n);
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.SourceConfig << " to " << c.TargetConfig << ", r " << c.nReflection
                                    << ", source " << c.nSourceLength << ", destination " << c.nDestination);
    // Exactly sized buffers: the sanitizer build catches any byte beyond them.
    std::vector<unsigned char> source(profile.begin(), profile.begin() + c.nSourceLength);
    // One byte more than the conversion is told about, which also gives the vector an element when
    // nDestination is 0.
    std::vector<unsigned char> destination(c.nDestination + 1, kFill);
    const int nResult = vks::ConvertProfileConfig(destination.data(), c.nDestination, source.data(), c.nSourceLength,
                                                  c.SourceConfig, c.TargetConfig, c.nReflection, n);
    EXPECT_EQ(nResult, c.nExpected);
    // What a caller checks its buffer against before it reads a source.
    const int nSize = vks::ConvertedProfileSize(c.nSourceLength, c.SourceConfig, c.TargetConfig, c.nReflection, n);
    // The size query is not given the destination length, so it cannot report a short buffer; it
    // must return the size needed instead, such as 48 where 47 bytes were offered. Other errors
    // are the same from both functions.
    if (c.nExpected == ERROR_TRANSFER_BUFFER_TOO_SMALL)
      EXPECT_GT(nSize, static_cast<int>(c.nDestination));
    else
      EXPECT_EQ(nSize, c.nExpected);
    if (nResult < 0) {
      // A failed conversion must not leave a partial result, so the whole destination is compared,
      // not just its end.
      EXPECT_EQ(destination, std::vector<unsigned char>(c.nDestination + 1, kFill));
    } else {
      EXPECT_EQ(destination[c.nDestination], kFill);
    }
  }
}

// Here 300 bytes do not match 1024 points of any full layout, which shows that an equal pair
// copies by source length and not by point count.
TEST(ConvertProfileConfig, EqualConfigurationsCopyTheSource) {
  std::vector<unsigned char> source(300);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> destination(400, kFill);
  EXPECT_EQ(
      vks::ConvertProfileConfig(destination.data(), 400, source.data(), 300, PARTIAL_PROFILE, PARTIAL_PROFILE, 0, 1024),
      300);
  EXPECT_EQ(Bytes(destination.data(), 300), source);
  EXPECT_EQ(destination[300], kFill);
}

TEST(ConvertProfileConfig, SourceMustHoldItsTimestampBlock) {
  // With no points a PROFILE still ends in a TimestampBlock; a shorter source
  // has none to copy.
  std::array<unsigned char, 16> block{};
  for (unsigned int k = 0; k < 16; ++k)
    block[k] = static_cast<unsigned char>(k + 1);
  std::array<unsigned char, 32> destination{};
  for (int TargetConfig : {PURE_PROFILE, QUARTER_PROFILE}) {
    EXPECT_EQ(vks::ConvertProfileConfig(destination.data(), 32, block.data(), 15, PROFILE, TargetConfig, 0, 0),
              ERROR_TRANSFER_CANNOT_CONVERT);
    EXPECT_EQ(vks::ConvertProfileConfig(destination.data(), 32, block.data(), 0, PROFILE, TargetConfig, 0, 0),
              ERROR_TRANSFER_CANNOT_CONVERT);
    // With no points there is no last record to clear, even for reflection 3, so both targets
    // consist of the block alone: 4 * 0 + 16 and 16 * (0 + 1) are both 16.
    EXPECT_EQ(vks::ConvertProfileConfig(destination.data(), 32, block.data(), 16, PROFILE, TargetConfig, 3, 0), 16);
    EXPECT_EQ(Bytes(destination.data(), 16), Bytes(block.data(), 16));
  }
}

TEST(ConvertProfileConfig, LongerSourceGivesItsLastSixteenBytes) {
  const unsigned int n = 2;
  // Three points make 192 bytes, so the block lies at 176. Looking for it at the end of the two
  // converted points, offset 112, would yield measured data of reflection 3.
  auto profile = MakeProfile(n + 1); // one point more than converted
  std::vector<unsigned char> pure(4 * n + 16);
  EXPECT_EQ(vks::ConvertProfileConfig(pure.data(), static_cast<unsigned int>(pure.size()), profile.data(),
                                      static_cast<unsigned int>(profile.size()), PROFILE, PURE_PROFILE, 0, n),
            static_cast<int>(4 * n + 16));
  EXPECT_EQ(Bytes(&pure[4 * n], 16), Bytes(&profile[profile.size() - 16], 16));
}

TEST(ConvertProfileConfig, MissingBuffersAreReported) {
  std::array<unsigned char, 64> buffer{};
  // Equal configurations are used for the missing destination and different ones for the missing
  // source, so the plain copy and a real conversion each meet a null pointer.
  EXPECT_EQ(vks::ConvertProfileConfig(nullptr, 64, buffer.data(), 64, PROFILE, PROFILE, 0, 1),
            ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(vks::ConvertProfileConfig(buffer.data(), 64, nullptr, 64, PROFILE, PURE_PROFILE, 0, 1),
            ERROR_GENERAL_POINTER_MISSING);
}

} // namespace
