// The ring of write buffers alone: how many buffers a memory budget gives,
// and, against a plain queue, that buffers reach the writer in the order
// they were handed over with their contents and byte counts, that the buffer
// being filled never waits to be written, and that a full buffer is refused
// exactly when every other buffer waits.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "recording/WriteRing.h"

using vks::CWriteRing;

namespace {

TEST(WriteRing, BudgetGivesAtLeastTwoBuffersAndAtMostTheCap) {
  struct Case {
    size_t nBufferBytes;
    uint64_t nBudget;
    uint32_t nCount;
  };
  const Case cases[] = {
      {800000, 0, 2},                                   // no memory at all: still two buffers
      {800000, 1u << 20, 2},                            // less than two buffers
      {800000, 3u << 20, 3},                            // 3.9 buffers: the whole ones
      {1u << 20, 32u << 20, 32},                        //
      {16, uint64_t{1} << 30, CWriteRing::MAX_BUFFERS}, // tiny buffers: capped in count
  };
  for (const Case &c : cases) {
    CWriteRing ring;
    ring.Allocate(c.nBufferBytes, c.nBudget);
    EXPECT_EQ(ring.Count(), c.nCount) << c.nBufferBytes << " bytes a buffer, " << c.nBudget << " bytes";
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.Oldest(), -1);
    ring.Release();
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.WriteIndex(), -1);
  }
}

TEST(WriteRing, HandsBuffersOverInOrderAndRefusesOnlyWhenEveryOtherWaits) {
  constexpr size_t kBytes = 8;
  for (const uint32_t nBuffers : {2u, 3u, 7u}) {
    SCOPED_TRACE(nBuffers);
    CWriteRing ring;
    ring.Allocate(kBytes, nBuffers * kBytes);
    ASSERT_EQ(ring.Count(), nBuffers);
    struct Waiting {
      int nBuffer;
      size_t nBytes; // also the byte every position of it holds
    };
    std::deque<Waiting> waiting;
    std::mt19937 random(nBuffers);
    size_t nNext = 1;
    int nRefused = 0, nDrops = 0;
    for (int step = 0; step < 20000; ++step) {
      const int nWrite = ring.WriteIndex();
      ASSERT_GE(nWrite, 0);
      for (const Waiting &w : waiting)
        ASSERT_NE(w.nBuffer, nWrite) << "the buffer being filled waits to be written";
      ASSERT_EQ(ring.Queued(), waiting.size());
      ASSERT_EQ(ring.HasFreeBuffer(), waiting.size() + 1 < nBuffers);
      const unsigned int nAction = random() % 20;
      if (nAction < 11) {
        // A buffer is full.
        if (!ring.HasFreeBuffer()) {
          ++nRefused;
          continue;
        }
        const size_t nFill = nNext++ % 250 + 1;
        std::memset(ring.Data(nWrite), static_cast<int>(nFill), kBytes);
        ring.HandOver(nFill, false);
        waiting.push_back({nWrite, nFill});
      } else if (nAction < 19) {
        // The writer takes the oldest.
        if (waiting.empty()) {
          ASSERT_EQ(ring.Oldest(), -1);
          continue;
        }
        const int nOldest = ring.Oldest();
        ASSERT_EQ(nOldest, waiting.front().nBuffer);
        ASSERT_EQ(ring.Bytes(nOldest), waiting.front().nBytes);
        for (size_t i = 0; i < kBytes; ++i)
          ASSERT_EQ(ring.Data(nOldest)[i], static_cast<unsigned char>(waiting.front().nBytes)) << "overwritten";
        ring.Written();
        waiting.pop_front();
      } else {
        // A failed write forgets what waits.
        uint64_t nExpected = 0;
        for (const Waiting &w : waiting)
          nExpected += w.nBytes;
        ASSERT_EQ(ring.DropQueued(), nExpected);
        ASSERT_EQ(ring.WriteIndex(), nWrite);
        waiting.clear();
        ++nDrops;
      }
    }
    EXPECT_GT(nRefused, 0) << "the ring never filled up";
    EXPECT_GT(nDrops, 0);
  }
}

// The last buffer of a save is handed over without a next one; it is written
// after those handed over before it.
TEST(WriteRing, LastBufferLeavesNoWriteBufferAndComesLast) {
  CWriteRing ring;
  ring.Allocate(4, 3 * 4);
  ring.HandOver(4, false);
  ring.HandOver(3, false);
  ASSERT_FALSE(ring.HasFreeBuffer());
  ring.HandOver(2, true);
  EXPECT_EQ(ring.WriteIndex(), -1);
  EXPECT_FALSE(ring.HasFreeBuffer());
  std::vector<size_t> written;
  for (int nOldest; (nOldest = ring.Oldest()) != -1; ring.Written())
    written.push_back(ring.Bytes(nOldest));
  EXPECT_EQ(written, (std::vector<size_t>{4, 3, 2}));
}

} // namespace
