#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ProfileBuilder.h"
#include "VKS.h"
#include "profile/ModuleResult.h"

using vks_test::PutBig32;

namespace {

constexpr std::uint32_t kSentinel = 0xEEEEEEEEu;

// A PROFILE of n points without any marked record.
std::vector<unsigned char> PlainProfile(unsigned int n) {
  return std::vector<unsigned char>(std::size_t{n} * 64, 0x11);
}

// Marks the record at nOffset of point i (width nStride) with the block
// count nCount and the result word nWord.
void Mark(std::vector<unsigned char> &profile, unsigned int nStride, unsigned int i, unsigned int nOffset,
          unsigned char nCount, std::uint32_t nWord) {
  unsigned char *p = &profile[std::size_t{nStride} * i + nOffset];
  p[0] = 0xC0;
  p[3] = nCount;
  PutBig32(p + 4, nWord);
}

struct Extraction {
  int nResult;
  std::vector<std::uint32_t> Words; // the result buffer as native words
};

Extraction Extract(const std::vector<unsigned char> &profile, const PartialProfile &Window, unsigned int nResultBytes,
                   unsigned int nResolution = 1024) {
  std::vector<unsigned char> result(nResultBytes + 4);
  for (std::size_t k = 0; k + 4 <= result.size(); k += 4)
    std::memcpy(&result[k], &kSentinel, 4);
  Extraction e;
  e.nResult = vks::ConvertProfile2ModuleResult(profile.data(), static_cast<unsigned int>(profile.size()), result.data(),
                                               nResultBytes, &Window, nResolution);
  e.Words.resize(result.size() / 4);
  std::memcpy(e.Words.data(), result.data(), e.Words.size() * 4);
  return e;
}

// The result buffer starts with these words.
void ExpectWords(const Extraction &e, std::initializer_list<std::uint32_t> words) {
  std::size_t k = 0;
  for (std::uint32_t nWord : words) {
    ASSERT_LT(k, e.Words.size());
    EXPECT_EQ(e.Words[k], nWord) << "word " << k;
    ++k;
  }
}

TEST(ConvertProfile2ModuleResult, BlockOfThreeWordsInReflectionThree) {
  const unsigned int n = 8;
  auto profile = PlainProfile(n);
  for (unsigned int i = 0; i < 3; ++i)
    Mark(profile, 64, i, 48, 3, 0x0A0B0C00u + i);
  const PartialProfile Window{0, 0, n, 64};

  const Extraction e = Extract(profile, Window, 16);
  EXPECT_EQ(e.nResult, 12);
  ExpectWords(e, {0x0A0B0C00u, 0x0A0B0C01u, 0x0A0B0C02u, kSentinel});

  // Too small a result buffer: the words that fit stay written.
  const Extraction small = Extract(profile, Window, 8);
  EXPECT_EQ(small.nResult, ERROR_RESULT_BUFFER_TOO_SMALL);
  ExpectWords(small, {0x0A0B0C00u, 0x0A0B0C01u, kSentinel});
  // A size that is not a whole number of words holds only the whole ones.
  EXPECT_EQ(Extract(profile, Window, 11).nResult, ERROR_RESULT_BUFFER_TOO_SMALL);
  EXPECT_EQ(Extract(profile, Window, 12).nResult, 12);
}

TEST(ConvertProfile2ModuleResult, BlockEndingEarlyIsWrongSize) {
  const unsigned int n = 8;
  auto profile = PlainProfile(n);
  for (unsigned int i = 0; i < 2; ++i)
    Mark(profile, 64, i, 48, 3, 100 + i);
  const Extraction e = Extract(profile, PartialProfile{0, 0, n, 64}, 64);
  EXPECT_EQ(e.nResult, ERROR_RESULT_WRONG_SIZE);
  ExpectWords(e, {100u, 101u});
}

TEST(ConvertProfile2ModuleResult, ConsecutiveBlocksAreJoined) {
  const unsigned int n = 8;
  auto profile = PlainProfile(n);
  Mark(profile, 64, 0, 16, 2, 1);
  Mark(profile, 64, 1, 16, 0, 2); // count of the running block is not re-read
  Mark(profile, 64, 2, 16, 0, 3); // a block announcing 0 words still gives its word
  Mark(profile, 64, 3, 16, 1, 4);
  const Extraction e = Extract(profile, PartialProfile{0, 0, n, 64}, 64);
  EXPECT_EQ(e.nResult, 16);
  ExpectWords(e, {1u, 2u, 3u, 4u});
}

TEST(ConvertProfile2ModuleResult, BlockRunningOffTheEndEndsAtTheBuffer) {
  // Every point marked, the block announcing more words than the buffer holds;
  // the last point is cut short so that its record has fewer than 8 bytes.
  const unsigned int n = 5;
  auto profile = PlainProfile(n);
  for (unsigned int i = 0; i < n; ++i)
    Mark(profile, 64, i, 16, 200, i);
  profile.resize(64 * (n - 1) + 16 + 7);
  const Extraction e = Extract(profile, PartialProfile{0, 0, n, 64}, 64);
  EXPECT_EQ(e.nResult, 16);
  ExpectWords(e, {0u, 1u, 2u, 3u, kSentinel});
}

struct SearchCase {
  unsigned int nStartPointData;
  unsigned int nPointDataWidth;
  unsigned int nMarkedOffset; // offset inside the transferred point, or none
  int nExpected;
};

TEST(ConvertProfile2ModuleResult, SearchLooksAtWholeRecordsInsideTheWindow) {
  constexpr unsigned int kNone = 0xFFFF;
  const SearchCase cases[] = {
      {0, 64, 0, 8},
      {0, 64, 48, 8},
      {0, 64, kNone, ERROR_RESULT_NOT_FOUND},
      {48, 16, 0, 8}, // the only record of each point
      {16, 32, 16, 8},
      {4, 60, 12, 8},                        // first whole record starts at byte 16
      {4, 60, 0, ERROR_RESULT_NOT_FOUND},    // a cut record is not a candidate
      {0, 40, 32, ERROR_RESULT_NOT_FOUND},   // nor one ending beyond the width
      {0, 0, kNone, ERROR_RESULT_NOT_FOUND}, // no width, no candidate
      {0, 12, 0, ERROR_RESULT_NOT_FOUND},
      {48, 32, 16, ERROR_RESULT_NOT_FOUND}, // beyond the 64-byte point record
      {6, 64, 0, ERROR_RESULT_NOT_DIVISIBLE},
      {0, 62, 0, ERROR_RESULT_NOT_DIVISIBLE},
      {2, 6, kNone, ERROR_RESULT_NOT_DIVISIBLE},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "window (" << c.nStartPointData << ", " << c.nPointDataWidth << ") marked at "
                                    << c.nMarkedOffset);
    const unsigned int n = 4;
    std::vector<unsigned char> partial(std::size_t{c.nPointDataWidth} * n + 16, 0x22);
    if (c.nMarkedOffset != kNone)
      for (unsigned int i = 0; i < 2; ++i)
        Mark(partial, c.nPointDataWidth, i, c.nMarkedOffset, 2, 0x600 + i);
    const Extraction e = Extract(partial, PartialProfile{0, c.nStartPointData, n, c.nPointDataWidth}, 64);
    EXPECT_EQ(e.nResult, c.nExpected);
    if (c.nExpected > 0)
      ExpectWords(e, {0x600u, 0x601u});
  }
}

TEST(ConvertProfile2ModuleResult, FirstMarkedCandidateWins) {
  const unsigned int n = 4;
  auto profile = PlainProfile(n);
  Mark(profile, 64, 0, 32, 1, 0x32);
  Mark(profile, 64, 0, 16, 1, 0x16);
  Mark(profile, 64, 0, 48, 1, 0x48);
  const Extraction e = Extract(profile, PartialProfile{0, 0, n, 64}, 64);
  EXPECT_EQ(e.nResult, 4);
  ExpectWords(e, {0x16u});
}

TEST(ConvertProfile2ModuleResult, MissingArgumentsInOrder) {
  auto profile = PlainProfile(2);
  Mark(profile, 64, 0, 0, 1, 5);
  const PartialProfile Window{0, 0, 2, 64};
  unsigned char result[8];
  EXPECT_EQ(vks::ConvertProfile2ModuleResult(nullptr, 128, nullptr, 8, nullptr, 0), ERROR_RESULT_NO_PROFILE);
  EXPECT_EQ(vks::ConvertProfile2ModuleResult(profile.data(), 128, nullptr, 8, &Window, 0),
            ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(vks::ConvertProfile2ModuleResult(profile.data(), 128, result, 8, nullptr, 0),
            ERROR_GENERAL_POINTER_MISSING);
}

TEST(ConvertProfile2ModuleResult, NoPointsAndNoResolutionGiveNothing) {
  auto profile = PlainProfile(2);
  Mark(profile, 64, 0, 0, 1, 5);
  EXPECT_EQ(Extract(profile, PartialProfile{0, 0, 0, 64}, 64, 0).nResult, 0);
  EXPECT_EQ(Extract(profile, PartialProfile{0, 0, 0, 64}, 64, 1024).nResult, 4);
  EXPECT_EQ(Extract(profile, PartialProfile{0, 0, 2, 64}, 64, 0).nResult, 4);
  // The search comes first.
  EXPECT_EQ(Extract(PlainProfile(2), PartialProfile{0, 0, 0, 64}, 64, 0).nResult, ERROR_RESULT_NOT_FOUND);
}

TEST(ConvertProfile2ModuleResult, ShortProfileBuffersAreNotOverrun) {
  auto profile = PlainProfile(1);
  Mark(profile, 64, 0, 16, 1, 0x77);
  const PartialProfile Window{0, 0, 1, 64};
  auto cut = [&](std::size_t nSize) { return std::vector<unsigned char>(profile.begin(), profile.begin() + nSize); };
  // Candidates beyond the buffer are not looked at.
  EXPECT_EQ(Extract(cut(16), Window, 64).nResult, ERROR_RESULT_NOT_FOUND);
  // Candidate at 16 lies in the buffer but its word does not: nothing to store.
  EXPECT_EQ(Extract(cut(20), Window, 64).nResult, 0);
  EXPECT_EQ(Extract(cut(24), Window, 64).nResult, 4);
}

} // namespace
