// The ring of write buffers in the recorder: a writer that falls behind loses
// nothing while the ring has room, whole buffers are dropped and counted
// exactly once it is full, a stop writes every buffered profile, the memory
// setting keeps to its bounds, and the files do not depend on the ring's size.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "recording/SavePipelineFixture.h"

using namespace vks_test;

namespace {

// PURE_PROFILEs of 1024 points with the buffer size of 100: buffers of 100
// profiles, 411200 bytes.
constexpr uint32_t kPerBuffer = 100;

class RecordingRing : public SavePipeline {
protected:
  void ExpectDropped(uint64_t nDropped, uint64_t nWritten) {
    const VKSStreamStatistics statistics = Statistics();
    EXPECT_EQ(statistics.ProfilesDroppedByRecorder, nDropped);
    EXPECT_EQ(statistics.BytesWritten, nWritten * kPureRecord);
    EXPECT_EQ(statistics.WriteFailures, 0u);
  }
};

std::vector<uint32_t> Joined(std::vector<uint32_t> first, const std::vector<uint32_t> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The writer is stuck on the first buffer: the ring takes every further full
// buffer until only the one being filled is left, from then on each full
// buffer is dropped and counted, and once the writer is back nothing more is
// lost.
TEST_F(RecordingRing, StuckWriterLosesNothingUntilTheRingIsFullThenWholeBuffers) {
  struct Case {
    unsigned int nMiB;
    uint32_t nBuffers; // buffers of 411200 bytes in that memory
  };
  WriteSeam seam;
  for (const Case c : {Case{1, 2}, Case{2, 5}, Case{4, 10}}) {
    SCOPED_TRACE(c.nMiB);
    const std::string file = m_Directory.File("ring" + std::to_string(c.nMiB) + ".vks");
    seam.Block();
    ASSERT_EQ(m_Owner.SetRecordingMemory(c.nMiB), 1);
    ASSERT_EQ(m_Owner.SaveProfiles(file.c_str(), FILE_TYPE_VKS), 1);
    const int nWrites = seam.Writes();
    FeedPure(0, kPerBuffer);
    ASSERT_TRUE(WaitFor([&] { return seam.Writes() > nWrites; })) << "the first buffer never reached the writer";
    // Buffers handed over while the writer is stuck, the first included.
    const uint32_t nKept = kPerBuffer * (c.nBuffers - 1);
    FeedPure(kPerBuffer, nKept);
    EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 0u) << "dropped while the ring had room";
    FeedPure(nKept, nKept + 3 * kPerBuffer);
    EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 3 * kPerBuffer);
    seam.Release();
    ASSERT_TRUE(WaitFor([&] { return Statistics().BytesWritten == nKept * kPureRecord; }));
    const uint32_t nAfter = nKept + 3 * kPerBuffer;
    FeedPure(nAfter, nAfter + kPerBuffer + 50);
    ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
    EXPECT_EQ(RecordNumbers(file, kHeader, kPureRecord),
              Joined(Range(0, nKept), Range(nAfter, nAfter + kPerBuffer + 50)));
    ExpectDropped(3 * kPerBuffer, nKept + kPerBuffer + 50);
  }
}

// Twenty full buffers and a partial one wait behind a stuck writer when the
// stop comes: the stop waits for all of them.
TEST_F(RecordingRing, StopWritesEveryBufferedProfile) {
  WriteSeam seam;
  seam.Block();
  ASSERT_EQ(m_Owner.SetRecordingMemory(32), 1);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  const uint32_t nFed = 20 * kPerBuffer + 50;
  FeedPure(0, nFed);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    seam.Release();
  });
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  releaser.join();
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, nFed));
  ExpectDropped(0, nFed);
}

// A write that fails while buffers wait: the save ends, and every profile
// that did not reach the file is counted, those of the waiting buffers too.
TEST_F(RecordingRing, FailedWriteCountsTheWaitingBuffersAsDropped) {
  WriteSeam seam;
  StopWindow window(m_Owner);
  seam.Block();
  seam.Allow(kHeader + 2 * kPerBuffer * kPureRecord + kPureRecord / 2);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 6 * kPerBuffer + 30);
  seam.Release();
  ExpectEndedByItself(window);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 2 * kPerBuffer));
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_EQ(statistics.WriteFailures, 1u);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 4 * kPerBuffer + 30);
}

// The same profiles give the same file whether the ring has two buffers and
// the writer keeps up, or many buffers that wait behind a stuck writer; the
// native file holds the header and the profiles as they came.
TEST_F(RecordingRing, FileIsTheSameWhateverTheRingHolds) {
  struct Case {
    int FileType;
    unsigned int nPoints;
  };
  for (const Case c : {Case{FILE_TYPE_VKS, 1024}, Case{FILE_TYPE_AVI, 640}}) {
    SCOPED_TRACE(c.FileType);
    m_Owner.m_Resolution = c.nPoints;
    m_Owner.m_PartialProfile = {0, 0, c.nPoints, 64};
    const uint32_t nFed = 7 * kPerBuffer + 30;
    std::vector<std::string> files;
    for (const bool bTwoBuffers : {true, false}) {
      WriteSeam seam;
      files.push_back(m_Directory.File(std::string(bTwoBuffers ? "two" : "ring") + std::to_string(c.FileType)));
      ASSERT_EQ(m_Owner.SetRecordingMemory(bTwoBuffers ? 1 : VKS_RECORDING_MEMORY_DEFAULT_MIB), 1);
      if (!bTwoBuffers)
        seam.Block();
      ASSERT_EQ(m_Owner.SaveProfiles(files.back().c_str(), c.FileType), 1);
      for (uint32_t n = 0; n < nFed; ++n) {
        const uint64_t nBefore = Statistics().BytesWritten;
        m_Owner.Feed(PureProfile(c.nPoints, n));
        // With two buffers, each full one is written before the next fills.
        if (bTwoBuffers && (n + 1) % kPerBuffer == 0) {
          ASSERT_TRUE(WaitFor([&] { return Statistics().BytesWritten > nBefore; }));
        }
      }
      seam.Release();
      ASSERT_EQ(m_Owner.SaveProfiles(nullptr, c.FileType), 1);
      EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 0u);
    }
    const std::vector<unsigned char> bytes = FileBytes(files[0]);
    EXPECT_EQ(bytes, FileBytes(files[1]));
    if (c.FileType == FILE_TYPE_VKS) {
      std::vector<unsigned char> records;
      for (uint32_t n = 0; n < nFed; ++n) {
        const std::vector<unsigned char> profile = PureProfile(c.nPoints, n);
        records.insert(records.end(), profile.begin(), profile.end());
      }
      ASSERT_EQ(bytes.size(), kHeader + records.size());
      EXPECT_TRUE(std::equal(records.begin(), records.end(), bytes.begin() + kHeader));
    }
  }
}

// The memory is a setting of each device, in MiB, from 1 to the maximum; a
// value outside is refused and leaves the setting as it was.
TEST(RecordingMemory, SettingOfEachDeviceWithinItsBounds) {
  DeviceHandle h = s_CreateVKSFirewire();
  DeviceHandle other = s_CreateVKSFirewire();
  ASSERT_NE(h, nullptr);
  ASSERT_NE(other, nullptr);
  unsigned int nMiB = 0;
  ASSERT_EQ(VKS_GetRecordingMemory(h, &nMiB), 1);
  EXPECT_EQ(nMiB, static_cast<unsigned int>(VKS_RECORDING_MEMORY_DEFAULT_MIB));
  struct Case {
    unsigned int nSet;
    int nResult;
    unsigned int nAfter;
  };
  const Case cases[] = {{1, 1, 1},
                        {VKS_RECORDING_MEMORY_MAX_MIB, 1, VKS_RECORDING_MEMORY_MAX_MIB},
                        {0, ERROR_SETTING_BUFFER_COUNT, VKS_RECORDING_MEMORY_MAX_MIB},
                        {VKS_RECORDING_MEMORY_MAX_MIB + 1, ERROR_SETTING_BUFFER_COUNT, VKS_RECORDING_MEMORY_MAX_MIB},
                        {UINT_MAX, ERROR_SETTING_BUFFER_COUNT, VKS_RECORDING_MEMORY_MAX_MIB},
                        {64, 1, 64}};
  for (const Case &c : cases) {
    EXPECT_EQ(VKS_SetRecordingMemory(h, c.nSet), c.nResult) << c.nSet;
    ASSERT_EQ(VKS_GetRecordingMemory(h, &nMiB), 1);
    EXPECT_EQ(nMiB, c.nAfter) << c.nSet;
  }
  ASSERT_EQ(VKS_GetRecordingMemory(other, &nMiB), 1);
  EXPECT_EQ(nMiB, static_cast<unsigned int>(VKS_RECORDING_MEMORY_DEFAULT_MIB));
  EXPECT_EQ(VKS_GetRecordingMemory(h, nullptr), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(s_DelDevice(h), 1);
  EXPECT_EQ(s_DelDevice(other), 1);
  EXPECT_EQ(VKS_SetRecordingMemory(h, 8), 0);
}

} // namespace
