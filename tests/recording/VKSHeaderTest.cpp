// Header bytes of native recordings: what each kind of save writes and what
// the reader makes of every header form, short and truncated ones included.
#include <gtest/gtest.h>

#include <vector>

#include "recording/VKSHeader.h"

using namespace vks;

namespace {

// Pointers do not convert to unsigned char, so the braces pick the iterator-range constructor and
// copy n bytes.
std::vector<unsigned char> Bytes(const unsigned char *p, unsigned int n) { return {p, p + n}; }

struct EncodeCase {
  // The configuration lands in bits 3-2 of the first byte: 0x80, 0x84, 0x88 and 0x8C differ only
  // there.
  int ProfileConfig;
  // PARTIAL_PROFILE writes all four fields as given, low byte first, so 0x1234 becomes 34 12. The
  // other configurations replace the data start and width: PROFILE turns 8 and 4 into 0 and 64.
  PartialProfile Partial;
  // Moves the data start by 16 per reflection where one is selected: PURE_PROFILE with 2 gives 2 *
  // 16 + 4 = 36 (0x24), QUARTER_PROFILE with 1 gives 16 (0x10). PROFILE ignores its 3.
  unsigned int nReflection;
  std::vector<unsigned char> Expected;
};

TEST(VKSHeader, ProfileSavesWriteTheirLayout) {
  const EncodeCase cases[] = {
      // 1024 points from 0, main reflection 2, scanner type 1.
      {PURE_PROFILE, {0, 0, 1024, 64}, 2, {0x80, 0x01, 0x00, 0x00, 0x24, 0x00, 0x00, 0x04, 0x04, 0x00}},
      {PROFILE, {16, 8, 512, 4}, 3, {0x88, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 0x00}},
      {QUARTER_PROFILE, {0, 0, 256, 64}, 1, {0x84, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00}},
      {PARTIAL_PROFILE, {0x1234, 12, 300, 20}, 0, {0x8C, 0x01, 0x34, 0x12, 0x0C, 0x00, 0x2C, 0x01, 0x14, 0x00}},
  };
  for (const EncodeCase &c : cases) {
    unsigned char header[kVKSHeaderMaxLength];
    const unsigned int nLength = EncodeVKSProfileHeader(c.ProfileConfig, c.Partial, c.nReflection, 1, header);
    // Comparing only nLength bytes checks the length too, and leaves out the unset rest of the
    // array.
    EXPECT_EQ(Bytes(header, nLength), c.Expected) << "configuration " << c.ProfileConfig;
  }
}

TEST(VKSHeader, ContainerSaveCarriesSizeAndRearrangement) {
  unsigned char header[kVKSHeaderMaxLength];
  // The first argument is the width and the second the point count, but the header stores the
  // count first: 300 as 2C 01, then 256 as 00 01. The rearrangement adds 4 bytes to the 10 of a
  // profile header.
  ASSERT_EQ(EncodeVKSContainerHeader(256, 300, 0x11223344u, -1, header), 14u);
  const std::vector<unsigned char> expected = {0xC8, 0xFF, 0, 0, 0, 0, 0x2C, 0x01, 0x00, 0x01, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(Bytes(header, 14), expected);

  VKSHeaderFields fields;
  ASSERT_TRUE(DecodeVKSHeader(header, 14, &fields));
  EXPECT_EQ(fields.ProfileConfig, PROFILE);
  // The scanner type is a signed byte: -1 is stored as 0xFF and must not come back as 255.
  EXPECT_EQ(fields.ScannerType, -1);
  EXPECT_EQ(fields.Rearrangement, 0x11223344u);
  EXPECT_EQ(fields.Partial.PointCount, 300u);
  EXPECT_EQ(fields.Partial.PointDataWidth, 256u);
  EXPECT_EQ(VKSRecordSize(fields), 76800u);
}

struct DecodeCase {
  std::vector<unsigned char> Header;
  int ProfileConfig;
  PartialProfile Partial;
  // Points times width, plus 16 bytes for PURE_PROFILE and QUARTER_PROFILE: 512 * 4 + 16 = 2064,
  // but 256 * 64 = 16384 for PROFILE.
  uint64_t nRecordSize;
};

TEST(VKSHeader, ShortAndLongFormsDecode) {
  const DecodeCase cases[] = {
      // Short forms: resolution in bits 1-0, configuration in bits 3-2.
      {{0x01, 0x00}, PURE_PROFILE, {0, 4, 512, 4}, 2064},
      {{0x00, 0x00}, PURE_PROFILE, {0, 4, 256, 4}, 1040},
      {{0x06, 0x01}, QUARTER_PROFILE, {0, 0, 1024, 16}, 16400},
      {{0x08, 0x01}, PROFILE, {0, 0, 256, 64}, 16384},
      {{0x0D, 0x01}, PARTIAL_PROFILE, {0, 0, 512, 64}, 32768},
      // Bit 6 without bit 7 is ignored: still a 2-byte header.
      {{0x42, 0x01}, PURE_PROFILE, {0, 4, 1024, 4}, 4112},
      // Long form as written.
      {{0x80, 0x01, 0x00, 0x00, 0x24, 0x00, 0x00, 0x04, 0x04, 0x00}, PURE_PROFILE, {0, 0x24, 1024, 4}, 4112},
  };
  for (const DecodeCase &c : cases) {
    VKSHeaderFields fields;
    ASSERT_TRUE(DecodeVKSHeader(c.Header.data(), static_cast<unsigned int>(c.Header.size()), &fields))
        << "flags " << int(c.Header[0]);
    // The first byte alone tells the header's length, so a reader can learn how much more to fetch
    // before decoding.
    EXPECT_EQ(VKSHeaderLength(c.Header[0]), c.Header.size());
    EXPECT_EQ(fields.ProfileConfig, c.ProfileConfig) << "flags " << int(c.Header[0]);
    EXPECT_EQ(fields.Partial.StartPoint, c.Partial.StartPoint);
    EXPECT_EQ(fields.Partial.StartPointData, c.Partial.StartPointData) << "flags " << int(c.Header[0]);
    EXPECT_EQ(fields.Partial.PointCount, c.Partial.PointCount) << "flags " << int(c.Header[0]);
    EXPECT_EQ(fields.Partial.PointDataWidth, c.Partial.PointDataWidth) << "flags " << int(c.Header[0]);
    // Only the container form carries a rearrangement; the forms here must set it to 0, not leave
    // it unset.
    EXPECT_EQ(fields.Rearrangement, 0u);
    EXPECT_EQ(VKSRecordSize(fields), c.nRecordSize) << "flags " << int(c.Header[0]);
  }
}

TEST(VKSHeader, TruncatedOrInvalidHeadersFail) {
  const std::vector<std::vector<unsigned char>> cases = {
      {0x80},                                     // not even the scanner type
      {0x03, 0x00},                               // resolution code 3
      {0x80, 0x01, 0x00, 0x00, 0x24},             // long header cut short
      {0xC8, 0x01, 0, 0, 0, 0, 1, 0, 1, 0, 1, 2}, // rearrangement cut short
  };
  for (const auto &header : cases) {
    VKSHeaderFields fields;
    // The length passed in decides for three of the cases, such as 12 bytes where 0xC8 calls for
    // 14. The header with resolution code 3 has its full 2 bytes and fails on its value.
    EXPECT_FALSE(DecodeVKSHeader(header.data(), static_cast<unsigned int>(header.size()), &fields))
        << header.size() << " bytes, flags " << int(header[0]);
  }
}

} // namespace
