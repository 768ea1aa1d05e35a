// The forerun count of a CMM trigger start.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/CmmForerun.h"

namespace {

struct ForerunCase {
  const char *Name;
  uint32_t nForerun;
  std::vector<uint32_t> Numbers;
  int nReachedAt; // index of the profile that completes the forerun, -1 for none
};

TEST(CmmForerun, ConsecutiveProfilesCompleteItAndAGapStartsAgain) {
  const ForerunCase cases[] = {
      // The first profile only sets the reference (5 follows no 4).
      {"from 5", 10, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 10},
      {"gap restarts", 3, {11, 12, 13, 15, 16, 17, 18}, 6},
      {"gap before the end", 3, {11, 12, 14, 15, 17, 18}, -1},
      {"24-bit wrap", 2, {0xFFFFFE, 0xFFFFFF, 0, 1}, 2},
      {"the same number twice", 2, {11, 12, 12, 13, 14}, 4},
      // Numbering from 1 continues the start reference 0.
      {"from 1", 2, {1, 2, 3}, 1},
  };
  for (const ForerunCase &c : cases) {
    uint32_t nLast = 0, nCount = 0;
    int nReachedAt = -1;
    for (size_t i = 0; i < c.Numbers.size(); ++i)
      if (vks::CountForerunProfile(c.Numbers[i], c.nForerun, &nLast, &nCount) && nReachedAt < 0)
        nReachedAt = static_cast<int>(i);
    EXPECT_EQ(nReachedAt, c.nReachedAt) << c.Name;
  }
}

} // namespace
