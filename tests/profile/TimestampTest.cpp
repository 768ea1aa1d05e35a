/*
 * Tests how a 16-byte timestamp block is decoded into two shutter times, a 24-bit counter, and a
 * pair of CMM flags with their counts. MakeBlock lays out the bytes, and the tests feed its blocks
 * to the vks functions and compare the results with expected values. The current and the legacy
 * CMM functions run on the same blocks, and null blocks show which outputs stay untouched.
 */
#include <gtest/gtest.h>

#include <array>

#include "profile/Timestamp.h"
#include "profile/TimestampBlock.h"

namespace {

using Block = std::array<unsigned char, 16>;

Block MakeBlock(unsigned int nCounterWord, unsigned int nOpen, unsigned int nClose, unsigned char b8, unsigned char b9,
                unsigned char b10, unsigned char b11) {
  // Words are stored most significant byte first, by shifts, so the block is the same whatever the
  // byte order of the machine.
  auto put = [](unsigned char *p, unsigned int v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
  };
  Block b{};
  put(&b[0], nCounterWord);
  put(&b[4], nOpen);
  b[8] = b8;
  b[9] = b9;
  b[10] = b10;
  b[11] = b11;
  put(&b[12], nClose);
  return b;
}

// A time word holds 7 bits of seconds, 13 bits of 125 microsecond cycles and 12 bits of offset in
// units of 1/24576000 s. 0x02001000 has 1 in the seconds (shift 25) and 1 in the cycles (shift
// 12), which gives 1.000125.
struct CycleTimeCase {
  unsigned int nValue;
  double dSeconds;
};

TEST(Timestamp2TimeAndCount, CycleTimesGiveSeconds) {
  const CycleTimeCase cases[] = {
      {0x02001000u, 1.000125},         // 1 s, 1 cycle
      {0x00000C00u, 0.000125},         // offset 3072
      {0x00000001u, 1.0 / 24576000.0}, // one offset unit
      {0xFE000000u, 127.0},            // seconds field only
      {0x01FFF000u, 8191 * 0.000125},  // cycle field only
      {0xFFFFFFFFu, 127 + 8191 * 0.000125 + 4095 / 24576000.0},
      {0u, 0.0},
  };
  for (const CycleTimeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.nValue);
    // Shutter open at bytes 4 to 7, shutter close at bytes 12 to 15.
    const Block open = MakeBlock(0, c.nValue, 0, 0, 0, 0, 0);
    const Block close = MakeBlock(0, 0, c.nValue, 0, 0, 0, 0);
    // Starting from -1 shows that a zero word is really written as 0.0 and not just left alone.
    double dOpen = -1, dClose = -1;
    vks::Timestamp2TimeAndCount(open.data(), &dOpen, &dClose, nullptr);
    EXPECT_DOUBLE_EQ(dOpen, c.dSeconds);
    EXPECT_EQ(dClose, 0.0);
    vks::Timestamp2TimeAndCount(close.data(), &dOpen, &dClose, nullptr);
    EXPECT_EQ(dOpen, 0.0);
    EXPECT_DOUBLE_EQ(dClose, c.dSeconds);
    // Timestamp2Double takes the address of the four-byte word itself, not of the block, hence the
    // offset of 4.
    EXPECT_DOUBLE_EQ(vks::Timestamp2Double(&open[4]), c.dSeconds);
  }
}

TEST(Timestamp2TimeAndCount, CounterDropsTheTopByte) {
  // Masking 0x01000005 to its low 24 bits leaves 5. The count comes back as the return value and
  // through the pointer, and each out pointer may be null.
  const Block b = MakeBlock(0x01000005u, 0, 0, 0, 0, 0, 0);
  unsigned int nCount = 0;
  EXPECT_EQ(vks::Timestamp2TimeAndCount(b.data(), nullptr, nullptr, &nCount), 5);
  EXPECT_EQ(nCount, 5u);
  EXPECT_EQ(vks::Timestamp2TimeAndCount(b.data(), nullptr, nullptr, nullptr), 5);
  const Block full = MakeBlock(0xFFFFFFFFu, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(vks::Timestamp2TimeAndCount(full.data(), nullptr, nullptr, nullptr), 0xFFFFFF);
}

TEST(Timestamp2TimeAndCount, AbsentBlockWritesNothing) {
  double dOpen = 7, dClose = 8;
  unsigned int nCount = 9;
  EXPECT_EQ(vks::Timestamp2TimeAndCount(nullptr, &dOpen, &dClose, &nCount), 0);
  EXPECT_EQ(dOpen, 7);
  EXPECT_EQ(dClose, 8);
  EXPECT_EQ(nCount, 9u);
  EXPECT_EQ(vks::Timestamp2Double(nullptr), 0.0);
}

struct CmmCase {
  unsigned char b10, b11;
  unsigned int nTrigger, nActive, nCount;
};

// Bytes 10 and 11 form one word: bit 15 is the trigger flag, bit 14 the active flag and the low 14
// bits the count. 0xC102 sets both flags and leaves 0x0102, which is 258.
TEST(Timestamp2CmmTriggerAndInCounter, CmmWordSplitsIntoFlagsAndCount) {
  const CmmCase cases[] = {
      {0xC1, 0x02, 1, 1, 258},    {0x40, 0x00, 0, 1, 0}, {0x80, 0xFF, 1, 0, 255},
      {0x3F, 0xFF, 0, 0, 0x3FFF}, {0x00, 0x00, 0, 0, 0},
  };
  for (const CmmCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b10) << " " << int(c.b11));
    // The other words are all ones, so a read from the wrong place cannot pass for a right answer.
    const Block b = MakeBlock(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x12, 0x34, c.b10, c.b11);
    unsigned int nIn = 0, nTrigger = 9, nActive = 9, nCount = 0;
    EXPECT_EQ(vks::Timestamp2CmmTriggerAndInCounter(b.data(), &nIn, &nTrigger, &nActive, &nCount), 1);
    EXPECT_EQ(nIn, 0x1234u);
    EXPECT_EQ(nTrigger, c.nTrigger);
    EXPECT_EQ(nActive, c.nActive);
    EXPECT_EQ(nCount, c.nCount);
    EXPECT_EQ(vks::TimestampCmmTriggerEnabled(b.data()), c.nTrigger || c.nActive);

    unsigned char bTrigger = 9, bActive = 9;
    unsigned int nLegacyIn = 0, nLegacyCount = 0;
    // The legacy form returns the active flag, where the current one returns 1 for any block that
    // is present.
    EXPECT_EQ(vks::LegacyTimestamp2CmmTriggerAndInCounter(b.data(), &nLegacyIn, &bTrigger, &bActive, &nLegacyCount),
              static_cast<int>(c.nActive));
    EXPECT_EQ(bTrigger, c.nTrigger);
    EXPECT_EQ(bActive, c.nActive);
    EXPECT_EQ(nLegacyIn, 0x1234u);
    EXPECT_EQ(nLegacyCount, c.nCount);
  }
}

TEST(Timestamp2CmmTriggerAndInCounter, AbsentBlock) {
  unsigned int nIn = 7, nTrigger = 7, nActive = 7, nCount = 7;
  EXPECT_EQ(vks::Timestamp2CmmTriggerAndInCounter(nullptr, &nIn, &nTrigger, &nActive, &nCount), 0);
  EXPECT_EQ(nIn + nTrigger + nActive + nCount, 28u) << "nothing written";

  // The older form still clears its two flag bytes, and only those.
  unsigned char bTrigger = 7, bActive = 7;
  EXPECT_EQ(vks::LegacyTimestamp2CmmTriggerAndInCounter(nullptr, &nIn, &bTrigger, &bActive, &nCount), 0);
  EXPECT_EQ(bTrigger, 0);
  EXPECT_EQ(bActive, 0);
  EXPECT_EQ(nIn, 7u);
  EXPECT_EQ(nCount, 7u);
  EXPECT_EQ(vks::LegacyTimestamp2CmmTriggerAndInCounter(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

} // namespace
