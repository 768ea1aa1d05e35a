// The save pipeline: acceptance of a start, the write buffers between the
// receiving thread and the save thread, drops when the writer falls behind,
// the size limit, failing and short writes, and what every ending leaves in
// the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/WaitFor.h"
#include "recording/SavePipelineFixture.h"

using namespace vks_test;

namespace {

struct StartCase {
  const char *Name;
  int TransferType;
  int VideoType;
  int ProfileConfig;
  bool bSerial;
  bool bCmmRequest;
  int FileType;
  int nExpected;
};

TEST_F(SavePipeline, StartIsAcceptedOrRefusedByTransferConfigurationAndType) {
  const StartCase cases[] = {
      {"profiles", CONTINUOUS_TRANSFER, 255, PURE_PROFILE, false, false, FILE_TYPE_VKS, 1},
      {"no transfer", 255, 255, PURE_PROFILE, false, false, FILE_TYPE_VKS, ERROR_FILE_TRANSFER_NOT_ACTIVE},
      {"serial without transfer", 255, 255, PURE_PROFILE, true, false, FILE_TYPE_VKS, 1},
      {"CMM request without transfer", 255, 255, PURE_PROFILE, false, true, FILE_TYPE_VKS, 1},
      {"video stream, not BMP", 255, 0, PURE_PROFILE, false, false, FILE_TYPE_VKS, ERROR_FILE_CONFIG_MISMATCH},
      {"containers need PROFILE", CONTINUOUS_CONTAINER_MODE, 255, PURE_PROFILE, false, false, FILE_TYPE_VKS,
       ERROR_FILE_CONFIG_MISMATCH},
      {"AVI", CONTINUOUS_TRANSFER, 255, PURE_PROFILE, false, false, FILE_TYPE_AVI, 1},
      {"unknown file type", CONTINUOUS_TRANSFER, 255, PURE_PROFILE, false, false, 9, ERROR_FILE_CONFIG_MISMATCH},
      {"no length rule", CONTINUOUS_TRANSFER, 255, 7, false, false, FILE_TYPE_VKS, ERROR_FILE_INVALID_PROFILE_CONFIG},
  };
  for (const StartCase &c : cases) {
    RecorderOwner owner;
    owner.m_TransferProfileType = c.TransferType;
    owner.m_TransferVideoType = c.VideoType;
    owner.m_ProfileConfig = c.ProfileConfig;
    owner.m_bSerial = c.bSerial;
    owner.m_bCmmSaveRequest = c.bCmmRequest;
    EXPECT_EQ(owner.SaveProfiles(m_File.c_str(), c.FileType), c.nExpected) << c.Name;
    EXPECT_EQ(owner.m_bSavingActive, c.nExpected == 1) << c.Name;
    EXPECT_EQ(owner.Recorder().IsSaving(), c.nExpected == 1) << c.Name;
    if (c.nExpected != 1) {
      EXPECT_EQ(owner.m_SavedTransferProfileType, 255) << c.Name;
      EXPECT_EQ(owner.m_SavedTransferVideoType, 255) << c.Name;
    }
    EXPECT_EQ(owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1) << c.Name;
    EXPECT_FALSE(owner.m_bSavingActive) << c.Name;
  }
}

TEST_F(SavePipeline, EveryProfileReachesTheFileInOrderIncludingTheLastPartialBuffer) {
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  EXPECT_EQ(m_Owner.m_SavedTransferProfileType, CONTINUOUS_TRANSFER);
  // Two full buffers of 100, each written before the next one is full, and
  // half of a third.
  for (uint32_t nBuffer = 0; nBuffer < 2; ++nBuffer) {
    FeedPure(nBuffer * 100, nBuffer * 100 + 100);
    ASSERT_TRUE(WaitFor([&] { return Statistics().BytesWritten == (nBuffer + 1) * 100 * kPureRecord; }));
  }
  FeedPure(200, 250);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(m_Owner.m_SavedTransferProfileType, 255);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 250));
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_EQ(statistics.BytesWritten, 250 * kPureRecord);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 0u);
  EXPECT_EQ(statistics.WriteFailures, 0u);
  // Profiles after the stop are not recorded.
  FeedPure(250, 260);
  EXPECT_EQ(FileBytes(m_File).size(), kHeader + 250 * kPureRecord);
}

TEST_F(SavePipeline, SaveThatReceivedNothingLeavesNoFile) {
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_FALSE(std::filesystem::exists(m_File));
  // Stopping again, and stopping with nothing running, is fine.
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
}

TEST_F(SavePipeline, FileNameWhileSavingStopsTheRunningSave) {
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 3);
  const std::string other = m_Directory.File("other.vks");
  EXPECT_EQ(m_Owner.SaveProfiles(other.c_str(), FILE_TYPE_VKS), 1);
  EXPECT_FALSE(m_Owner.Recorder().IsSaving());
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 3));
}

// 40000-byte profiles with a buffer size of 100 make buffers of 20 profiles,
// and the least memory a ring of two of them: with the writer blocked on the
// first buffer, every further full buffer is dropped, and counted, while the
// receiving thread goes on.
TEST_F(SavePipeline, WriterBehindDropsWholeBuffersAndCountsThem) {
  WriteSeam seam;
  seam.Block();
  ASSERT_EQ(m_Owner.SetRecordingMemory(1), 1);
  m_Owner.m_ProfileConfig = PARTIAL_PROFILE;
  m_Owner.m_Resolution = 1000;
  m_Owner.m_PartialProfile = {0, 0, 1000, 40};
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  auto feed = [&](uint32_t nFirst, uint32_t nEnd) {
    for (uint32_t n = nFirst; n < nEnd; ++n) {
      std::vector<unsigned char> profile(40000, static_cast<unsigned char>(n));
      profile[40000 - 16 + 1] = profile[40000 - 16 + 2] = 0;
      profile[40000 - 16 + 3] = static_cast<unsigned char>(n);
      m_Owner.Feed(profile);
    }
  };
  feed(0, 20);
  ASSERT_TRUE(WaitFor([&] { return seam.Writes() >= 1; })) << "the first buffer never reached the writer";
  feed(20, 60); // two more full buffers while the first is being written
  EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 40u);
  seam.Release();
  ASSERT_TRUE(WaitFor([&] { return Statistics().BytesWritten == 800000u; }));
  feed(60, 65);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  std::vector<uint32_t> expected = Range(0, 20);
  for (uint32_t n = 60; n < 65; ++n)
    expected.push_back(n);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, 40000), expected);
  EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 40u);
  EXPECT_EQ(Statistics().BytesWritten, 25u * 40000u);
}

// A slow disk: whatever is fed, every profile is either in the file, in order,
// or counted as dropped. The ring of 1 MiB (25 buffers of 10 profiles) fills
// long before the 300 buffers are fed.
TEST_F(SavePipeline, SlowWriterLosesNothingUncounted) {
  WriteSeam seam;
  seam.Slow(20);
  m_Owner.m_BufferSize = 10;
  ASSERT_EQ(m_Owner.SetRecordingMemory(1), 1);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  const uint32_t nFed = 3000;
  for (uint32_t n = 0; n < nFed; ++n) {
    m_Owner.Feed(PureProfile(kPoints, n));
    if (n % 50 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  const std::vector<uint32_t> numbers = RecordNumbers(m_File, kHeader, kPureRecord);
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_GT(statistics.ProfilesDroppedByRecorder, 0u) << "the writer was expected to fall behind";
  EXPECT_EQ(numbers.size() + statistics.ProfilesDroppedByRecorder, nFed);
  EXPECT_EQ(statistics.BytesWritten, numbers.size() * kPureRecord);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a record written twice";
}

TEST_F(SavePipeline, StopWaitsForASlowWriterAndKeepsEveryProfile) {
  WriteSeam seam;
  seam.Slow(400);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 130);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 130));
}

// A writer stuck for longer than the stop waits: the stop fails, and the next
// save waits for the old thread to finish its write instead of running a
// second one beside it.
TEST_F(SavePipeline, StopThatTimesOutFailsAndTheNextSaveWaitsForTheOldWriter) {
  WriteSeam seam;
  seam.Block();
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 100);
  ASSERT_TRUE(WaitFor([&] { return seam.Writes() >= 1; }));
  FeedPure(100, 130);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), ERROR_FILE_STOP_SAVING_FAILED);
  // The 30 profiles of the write buffer never reach the file: counted.
  EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 30u);
  EXPECT_FALSE(m_Owner.Recorder().IsSaving());
  EXPECT_FALSE(m_Owner.m_bSavingActive);
  EXPECT_EQ(m_Owner.m_SavedTransferProfileType, 255);

  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    seam.Release();
  });
  const std::string next = m_Directory.File("next.vks");
  EXPECT_EQ(m_Owner.SaveProfiles(next.c_str(), FILE_TYPE_VKS), 1);
  releaser.join();
  FeedPure(500, 505);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 100));
  EXPECT_EQ(RecordNumbers(next, kHeader, kPureRecord), Range(500, 505));
}

TEST_F(SavePipeline, MaximumFileSizeZeroEndsAfterTheFirstBuffer) {
  StopWindow window(m_Owner);
  m_Owner.SetMaxFileSize(0);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 100);
  ExpectEndedByItself(window);
  FeedPure(100, 150);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 100));
  // A new save can start after one that ended by itself.
  const std::string next = m_Directory.File("next.vks");
  m_Owner.SetMaxFileSize(-1);
  ASSERT_EQ(m_Owner.SaveProfiles(next.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 5);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(next, kHeader, kPureRecord), Range(0, 5));
}

TEST_F(SavePipeline, ProfileOfAnotherSizeEndsTheSaveAndKeepsTheEarlierOnes) {
  StopWindow window(m_Owner);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 130);
  m_Owner.Feed(PureProfile(512, 130));
  EXPECT_EQ(window.Take(5000), std::vector<intptr_t>{ERROR_STOPSAVING});
  EXPECT_FALSE(m_Owner.Recorder().IsSaving());
  FeedPure(131, 140);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  // The save thread writes the 30 profiles of the partly filled buffer too.
  ASSERT_TRUE(WaitFor([&] { return FileBytes(m_File).size() == kHeader + 130 * kPureRecord; }));
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 130));
  EXPECT_EQ(Statistics().ProfilesDroppedByRecorder, 1u);
}

TEST_F(SavePipeline, FileThatCannotBeCreatedEndsTheSaveWithANotice) {
  StopWindow window(m_Owner);
  const std::string missing = m_Directory.File("no-such-directory/scan.vks");
  ASSERT_EQ(m_Owner.SaveProfiles(missing.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 100);
  ExpectEndedByItself(window);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_EQ(statistics.WriteFailures, 1u);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 100u);
  EXPECT_EQ(statistics.BytesWritten, 0u);
}

// A disk that fills in the middle of a buffer: the file keeps the whole
// records that reached it, the save ends with a notice.
TEST_F(SavePipeline, ShortWriteLeavesWholeRecordsOnly) {
  WriteSeam seam;
  StopWindow window(m_Owner);
  seam.Allow(kHeader + 10 * kPureRecord + kPureRecord / 2);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 100);
  ExpectEndedByItself(window);
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 10));
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_EQ(statistics.WriteFailures, 1u);
  EXPECT_EQ(statistics.BytesWritten, 10 * kPureRecord);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 90u);

  // Every record left in the file loads back.
  m_Owner.m_TransferProfileType = 255;
  PartialProfile partial;
  unsigned int nRearrangement = 1;
  ASSERT_EQ(m_Owner.LoadProfiles(m_File.c_str(), &partial, nullptr, nullptr, &nRearrangement), 10);
  std::vector<unsigned char> record(kPureRecord);
  for (uint32_t n = 0; n < 10; ++n) {
    ASSERT_EQ(m_Owner.Recorder().GetActualProfile(record.data(), kPureRecord, PURE_PROFILE, nullptr),
              static_cast<int>(kPureRecord));
    EXPECT_EQ(record, PureProfile(kPoints, n));
  }
  EXPECT_EQ(m_Owner.Recorder().GetActualProfile(record.data(), kPureRecord, PURE_PROFILE, nullptr),
            ERROR_TRANSFER_END_OF_FILE);
}

// The same with the kernel's file size limit in a child process: the write
// fails with EFBIG part way through a buffer.
TEST_F(SavePipeline, FileSizeLimitOfTheProcessLeavesWholeRecordsOnly) {
  const rlim_t nLimit = kHeader + 10 * kPureRecord + 100;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{nLimit, nLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    int nExit = 0;
    {
      // Destroyed before the exit, so that its save thread has been joined.
      RecorderOwner owner;
      owner.StartTransfer(CONTINUOUS_TRANSFER);
      StopWindow window(owner);
      if (owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS) != 1)
        _exit(2);
      for (uint32_t n = 0; n < 100; ++n)
        owner.Feed(PureProfile(kPoints, n));
      const std::vector<intptr_t> codes = window.Take(5000);
      owner.SaveProfiles(nullptr, FILE_TYPE_VKS);
      VKSStreamStatistics statistics{};
      owner.GetStreamStatistics(&statistics);
      nExit = codes == std::vector<intptr_t>{ERROR_STOPSAVING} && statistics.WriteFailures == 1 ? 0 : 3;
    }
    _exit(nExit);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "2: start refused, 3: no notice or no failure counted";
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 10));
}

TEST_F(SavePipeline, ContainerOfTwoMebibytesIsWrittenOneByOne) {
  m_Owner.m_ProfileConfig = PROFILE;
  m_Owner.StartTransfer(CONTINUOUS_CONTAINER_MODE);
  m_Owner.m_ContainerWidth = 2048;
  m_Owner.m_ContainerHeight = 1024;
  m_Owner.m_Rearrangement = 0x0A0B0C0Du;
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  const std::vector<unsigned char> container(2048 * 1024, 0x5A);
  m_Owner.Recorder().NewProfile(container.data(), static_cast<unsigned int>(container.size()));
  // One container fills a buffer, so it is written without a stop.
  ASSERT_TRUE(WaitFor([&] { return Statistics().BytesWritten == container.size(); }));
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  const std::vector<unsigned char> bytes = FileBytes(m_File);
  ASSERT_EQ(bytes.size(), 14 + container.size());
  const std::vector<unsigned char> header = {0xC8, 0x00, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x08, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 14), header);
}

TEST_F(SavePipeline, SingleShotTypesAreArmedAndEndAtTheNextProfile) {
  struct Case {
    int ProfileConfig;
    int FileType;
  } cases[] = {{PURE_PROFILE, FILE_TYPE_CSV},
               {PURE_PROFILE, FILE_TYPE_CSV_NEGATIVE_Z},
               // PURE_PROFILE_CSV records only as CSV, whatever type is asked for.
               {PURE_PROFILE_CSV, FILE_TYPE_VKS},
               {PURE_PROFILE_CSV, FILE_TYPE_AVI}};
  for (const Case &c : cases) {
    RecorderOwner owner;
    owner.StartTransfer(CONTINUOUS_TRANSFER);
    owner.m_ProfileConfig = c.ProfileConfig;
    StopWindow window(owner);
    ASSERT_EQ(owner.SaveProfiles(m_File.c_str(), c.FileType), 1) << c.FileType;
    EXPECT_TRUE(owner.Recorder().IsSaving());
    // Single shots leave the device's settings free.
    EXPECT_FALSE(owner.m_bSavingActive);
    owner.Feed(PureProfile(kPoints, 0));
    EXPECT_EQ(window.Take(), std::vector<intptr_t>{ERROR_STOPSAVING}) << c.FileType;
    EXPECT_FALSE(owner.Recorder().IsSaving());
    // The CSV file names the device and holds a line per point after 9 lines.
    const std::string text = ReadFileBytes(m_File);
    EXPECT_EQ(text.rfind("Device name: VKS4100-100 v17-3F\r\nSerial number: 00012345\r\n", 0), 0u) << c.FileType;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9 + kPoints) << c.FileType;
    const bool bNegative = c.FileType == FILE_TYPE_CSV_NEGATIVE_Z;
    EXPECT_EQ(text.find(", -") != std::string::npos, bNegative) << c.FileType;
    EXPECT_EQ(owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
    std::remove(m_File.c_str());
  }
}

// CSV needs single profiles: at a container it only says so, every time,
// and stays armed until the caller stops it.
TEST_F(SavePipeline, CsvOfAContainerTransferOnlyPostsANotice) {
  m_Owner.m_ProfileConfig = PROFILE;
  m_Owner.StartTransfer(CONTINUOUS_CONTAINER_MODE);
  StopWindow window(m_Owner);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_CSV), 1);
  const std::vector<unsigned char> container(4096, 1);
  m_Owner.Feed(container);
  m_Owner.Feed(container);
  EXPECT_EQ(window.Take(), (std::vector<intptr_t>{ERROR_STOPSAVING, ERROR_STOPSAVING}));
  EXPECT_TRUE(m_Owner.Recorder().IsSaving());
  EXPECT_FALSE(std::filesystem::exists(m_File));
  EXPECT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_FALSE(m_Owner.Recorder().IsSaving());
}

TEST_F(SavePipeline, BitmapTakesTheNextFrameOfTheVideoSize) {
  const std::string bitmap = m_Directory.File("frame.bmp");
  m_Owner.m_TransferProfileType = 255;
  m_Owner.m_TransferVideoType = 0;
  m_Owner.Recorder().SetVideoModeSize(64, 48);
  StopWindow window(m_Owner);
  // A video stream records only as a bitmap.
  EXPECT_EQ(m_Owner.SaveProfiles(bitmap.c_str(), FILE_TYPE_VKS), ERROR_FILE_CONFIG_MISMATCH);
  ASSERT_EQ(m_Owner.SaveProfiles(bitmap.c_str(), FILE_TYPE_BMP), 1);
  // A frame of another size is skipped without a notice.
  m_Owner.Feed(std::vector<unsigned char>(64 * 47, 9));
  EXPECT_TRUE(window.Take().empty());
  EXPECT_TRUE(m_Owner.Recorder().IsSaving());
  EXPECT_FALSE(std::filesystem::exists(bitmap));
  std::vector<unsigned char> frame(64 * 48);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<unsigned char>(i / 64);
  m_Owner.Feed(frame);
  EXPECT_EQ(window.Take(), std::vector<intptr_t>{ERROR_STOPSAVING});
  EXPECT_FALSE(m_Owner.Recorder().IsSaving());
  const std::vector<unsigned char> bytes = FileBytes(bitmap);
  ASSERT_EQ(bytes.size(), 1078u + frame.size());
  // Rows bottom-up: the frame's last row comes first.
  EXPECT_EQ(bytes[1078], 47);
  EXPECT_EQ(bytes.back(), 0);
}

// A container recording played back earlier must not make later profile
// recordings of the same device take profiles for containers.
TEST_F(SavePipeline, ProfileSaveAfterPlayingBackContainers) {
  const std::string containers = m_Directory.File("containers.vks");
  {
    std::vector<unsigned char> bytes = {0xC8, 0x00, 0, 0, 0, 0, 4, 0, 32, 0, 0x11, 0, 0, 0};
    bytes.resize(bytes.size() + 128, 0x22);
    std::ofstream(containers, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  m_Owner.m_TransferProfileType = 255;
  PartialProfile partial;
  unsigned int nRearrangement = 0;
  ASSERT_EQ(m_Owner.LoadProfiles(containers.c_str(), &partial, nullptr, nullptr, &nRearrangement), 1);
  ASSERT_EQ(m_Owner.LoadProfiles(nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  StopWindow window(m_Owner);
  m_Owner.StartTransfer(CONTINUOUS_TRANSFER);
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
  FeedPure(0, 20);
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_VKS), 1);
  EXPECT_TRUE(window.Take().empty());
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 20));
}

TEST_F(SavePipeline, DestroyingTheDeviceWhileSavingClosesTheFileWithWholeRecords) {
  {
    RecorderOwner owner;
    owner.StartTransfer(CONTINUOUS_TRANSFER);
    ASSERT_EQ(owner.SaveProfiles(m_File.c_str(), FILE_TYPE_VKS), 1);
    for (uint32_t n = 0; n < 142; ++n)
      owner.Feed(PureProfile(kPoints, n));
  }
  EXPECT_EQ(RecordNumbers(m_File, kHeader, kPureRecord), Range(0, 142));
}

} // namespace
