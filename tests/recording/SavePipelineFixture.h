#pragma once
// What the save pipeline tests share: a seam for the recorder's disk writes,
// to make them slow, blocked or short for one test, helpers that read the
// records of a native file back, and a recorder fed with PURE_PROFILEs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TempDirectory.h"
#include "common/WaitFor.h"
#include "platform/RecordingFile.h"
#include "recording/RecorderOwner.h"

namespace vks_test {

inline constexpr unsigned int kPoints = 1024;
inline constexpr size_t kPureRecord = kPoints * 4 + 16;
inline constexpr size_t kHeader = 10;

// Makes the recorder's writes slow, blocked, or short, for one test.
class WriteSeam {
public:
  WriteSeam() { vks::SetRecordingWriteHook(&Hook); }
  ~WriteSeam() {
    Release();
    vks::SetRecordingWriteHook(nullptr);
    s_nAllowed = SIZE_MAX;
    s_nDelayMs = 0;
  }
  // Writes wait until Release.
  void Block() {
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_bBlocked = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(s_Mutex);
      s_bBlocked = false;
    }
    s_Released.notify_all();
  }
  // Every write takes at least nMs.
  void Slow(int nMs) { s_nDelayMs = nMs; }
  // Only nBytes more reach the disk; then writes fail with ENOSPC.
  void Allow(size_t nBytes) { s_nAllowed = nBytes; }
  int Writes() const { return s_nWrites; }

private:
  static size_t Hook(size_t nRequested, int *pErrno) {
    ++s_nWrites;
    {
      std::unique_lock<std::mutex> lock(s_Mutex);
      s_Released.wait_for(lock, std::chrono::seconds(20), [] { return !s_bBlocked; });
    }
    if (s_nDelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(s_nDelayMs.load()));
    const size_t nAllowed = std::min(nRequested, s_nAllowed.load());
    if (s_nAllowed != SIZE_MAX)
      s_nAllowed -= nAllowed;
    *pErrno = ENOSPC;
    return nAllowed;
  }
  static inline std::mutex s_Mutex;
  static inline std::condition_variable s_Released;
  static inline bool s_bBlocked = false;
  static inline std::atomic<int> s_nDelayMs{0};
  static inline std::atomic<size_t> s_nAllowed{SIZE_MAX};
  static inline std::atomic<int> s_nWrites{0};
};

// Record numbers in a native file of fixed-size records after its header.
inline std::vector<uint32_t> RecordNumbers(const std::string &path, size_t nHeader, size_t nRecord) {
  const std::vector<unsigned char> bytes = FileBytes(path);
  std::vector<uint32_t> numbers;
  EXPECT_GE(bytes.size(), nHeader);
  EXPECT_EQ((bytes.size() - nHeader) % nRecord, 0u) << "the file ends in a partial record";
  for (size_t at = nHeader; at + nRecord <= bytes.size(); at += nRecord)
    numbers.push_back(RecordNumber(bytes.data() + at, nRecord));
  return numbers;
}

inline std::vector<uint32_t> Range(uint32_t nFirst, uint32_t nEnd) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = nFirst; n < nEnd; ++n)
    numbers.push_back(n);
  return numbers;
}

class SavePipeline : public ::testing::Test {
protected:
  SavePipeline() { m_Owner.StartTransfer(CONTINUOUS_TRANSFER); }
  void FeedPure(uint32_t nFirst, uint32_t nEnd) {
    for (uint32_t n = nFirst; n < nEnd; ++n)
      m_Owner.Feed(PureProfile(kPoints, n));
  }
  // A save that ends by itself posts one notice and frees the device's settings.
  void ExpectEndedByItself(StopWindow &window) {
    EXPECT_EQ(window.Take(5000), std::vector<intptr_t>{ERROR_STOPSAVING});
    EXPECT_TRUE(WaitFor([&] { return !m_Owner.Recorder().IsSaving(); }));
    EXPECT_FALSE(m_Owner.m_bSavingActive);
  }
  VKSStreamStatistics Statistics() {
    VKSStreamStatistics statistics{};
    EXPECT_EQ(m_Owner.GetStreamStatistics(&statistics), 1);
    return statistics;
  }

  CTempDirectory m_Directory;
  std::string m_File = m_Directory.File("scan.vks");
  RecorderOwner m_Owner;
};

} // namespace vks_test
