// Polling with GetActualProfile, lost-profile counts and shot transfers.
#include "StreamingSupport.h"

namespace {

// Checks how polling, callbacks and shot requests work together on one transfer. Shots make the
// number of frames exact, so the tests can say which frame a poll returns and how many were lost.
// The usual path is to start a shot transfer, register a receiver, fire shots, wait until they are
// sent and handed out, and then poll. The later tests turn to stopping a shot transfer, where
// extra frames and pending shots must not show up in the callback or the statistics.
constexpr uint32_t SHOT_REGISTER = 0xF0F0061Cu;

class Polling : public StreamingHandle {
protected:
  // A shot transfer of PROFILEs of 256 points whose frames a callback counts.
  void StartShots() {
    ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
    // The start reports the full PROFILE, 256 * 64 = 16384 bytes, although PURE_PROFILE is
    // configured and a poll of that kind returns 256 * 4 + 16 = 1040.
    ASSERT_EQ(s_TransferProfiles(m_Handle, SHOT_TRANSFER, 1), 16384);
  }
  // Both starting counts are read before the request, since frames may arrive while it returns.
  // Without a receiver this waits only until the scanner has sent the frames, not until the
  // library holds them, so the caller must retry its poll.
  void Shoot(unsigned int nCount, CReceived *pCounted) {
    const size_t nBefore = pCounted != nullptr ? pCounted->Count.load() : 0;
    const uint64_t nSent = m_Scanner.Stream().FramesSent();
    ASSERT_EQ(s_MultiShot(m_Handle, nCount), 1);
    ASSERT_TRUE(WaitFor([&] { return m_Scanner.Stream().FramesSent() >= nSent + nCount; }));
    if (pCounted != nullptr) {
      ASSERT_TRUE(WaitFor([&] { return pCounted->Count.load() >= nBefore + nCount; }));
    }
  }
  // The values written to the shot register since the request log was cleared.
  std::vector<uint32_t> ShotRegisterWrites() {
    std::vector<uint32_t> writes;
    for (const vkssim::SRequestRecord &record : m_Scanner.Driver().RequestLog())
      if (record.nCode == vkssim::CODE_WRITE_DWORD && record.nAddress == SHOT_REGISTER)
        writes.push_back(record.nValue);
    return writes;
  }
  // 4112 bytes hold a PURE_PROFILE of up to 1024 points with its 16-byte TimestampBlock, but not a
  // PROFILE of 16384 bytes.
  unsigned char m_Buffer[4 * 1024 + 16] = {};
};

TEST_F(Polling, WithoutTransferThereIsNothingToPoll) {
  // 99 is a marker: a failed poll must leave the lost count untouched.
  unsigned int nLost = 99;
  EXPECT_EQ(s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer), PURE_PROFILE, &nLost), ERROR_TRANSFER_NOT_STARTED);
  // The missing buffer is reported ahead of the missing transfer, although both apply here.
  EXPECT_EQ(s_GetActualProfile(m_Handle, nullptr, 0, PURE_PROFILE, &nLost), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(nLost, 99u);
}

TEST_F(Polling, EachFrameIsReturnedOnceAndLostOnesAreCounted) {
  StartShots();
  EXPECT_EQ(s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer), PURE_PROFILE, nullptr),
            ERROR_TRANSFER_NO_NEW_PROFILE);
  Shoot(1, nullptr);
  unsigned int nLost = 99;
  int nResult = ERROR_TRANSFER_NO_NEW_PROFILE;
  // No receiver is registered yet, so the frame's arrival can only be seen by polling. The loop
  // ends on any other result, including an error, which the check after it then catches.
  ASSERT_TRUE(WaitFor([&] {
    nResult = s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer) - 16, PURE_PROFILE, &nLost);
    return nResult != ERROR_TRANSFER_NO_NEW_PROFILE;
  }));
  EXPECT_EQ(nResult, 256 * 4 + 16);
  EXPECT_EQ(nLost, 0u);
  const uint32_t nFirst = CounterAt(m_Buffer, 256 * 4 + 16);
  EXPECT_EQ(s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer), PURE_PROFILE, &nLost),
            ERROR_TRANSFER_NO_NEW_PROFILE);

  // Three frames between two polls: the latest comes, two are lost.
  CReceived &counted = NewReceiver();
  RegisterReceiver(counted);
  // Waiting for the third callback makes the poll's result definite: it returns the newest frame,
  // the two before it are lost, and the counter is 3 above the first one.
  Shoot(3, &counted);
  ASSERT_EQ(s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer), PURE_PROFILE, &nLost), 256 * 4 + 16);
  EXPECT_EQ(nLost, 2u);
  EXPECT_EQ(CounterAt(m_Buffer, 256 * 4 + 16), nFirst + 3);

  // The whole PROFILE does not fit the caller's buffer.
  Shoot(1, &counted);
  // 16384 bytes do not fit into the 4112 of the buffer, and the poll reports this instead of
  // returning a cut profile.
  EXPECT_EQ(s_GetActualProfile(m_Handle, m_Buffer, sizeof(m_Buffer), PROFILE, &nLost), ERROR_TRANSFER_BUFFER_TOO_SMALL);
  ASSERT_EQ(s_TransferProfiles(m_Handle, SHOT_TRANSFER, 0), 1);
}

TEST_F(Polling, CallbackMayPollAndRegisterOnItsOwnThread) {
  ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  CReceived &received = NewReceiver();
  std::vector<unsigned char> polled(16384);
  std::atomic<int> nPolled{0}, nSecondCalls{0};
  CReceived &second = NewReceiver();
  second.OnFrame = [&](const unsigned char *, unsigned int) { nSecondCalls.fetch_add(1); };
  // Runs on the receive thread, inside the library's callback, so a lock held across the callback
  // that the poll or the registration also needs would hang here.
  received.OnFrame = [&](const unsigned char *, unsigned int) {
    if (s_GetActualProfile(m_Handle, polled.data(), 16384, PROFILE, nullptr) == 16384)
      nPolled.fetch_add(1);
    // Count goes up only after OnFrame returns, so it reads 10 during the eleventh frame and the
    // second receiver is registered once.
    if (received.Count.load() == 10)
      s_RegisterCallback(m_Handle, CALLBACK_TYPE_STDCALL, &CReceived::Callback, &second);
  };
  RegisterReceiver(received);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 16384);
  // The first receiver has polled at most 11 times when the second is added, so reaching 20 shows
  // that a callback of the other type joins it rather than replacing it.
  ASSERT_TRUE(WaitFor([&] { return nSecondCalls.load() >= 5 && nPolled.load() >= 20; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
}

TEST_F(Polling, ShotRequestsAreCheckedAndWritten) {
  // The count is checked before the transfer state: 65536 is refused as too high even though no
  // transfer runs, while 5 is refused for the missing shot mode.
  EXPECT_EQ(s_MultiShot(m_Handle, 65536), ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH);
  EXPECT_EQ(s_MultiShot(m_Handle, 5), ERROR_TRANSFER_NO_SHOT_MODE) << "no transfer";
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  EXPECT_EQ(s_MultiShot(m_Handle, 5), ERROR_TRANSFER_NO_SHOT_MODE);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  StartShots();
  EXPECT_EQ(Register(0xF0F00614u), 0u) << "shot transfers leave the stream off";
  ASSERT_EQ(s_MultiShot(m_Handle, 65535), 1);
  // The register holds 0x40000000 combined with the count, and 65535 = 0xFFFF is the largest count
  // accepted.
  EXPECT_EQ(Register(SHOT_REGISTER), 0x4000FFFFu);
}

class ShotDisable : public Polling, public ::testing::WithParamInterface<int> {};

TEST_P(ShotDisable, ExtraShotsEmptyTheBuffersWithoutReachingTheCallbacks) {
  // The stop asks for as many shots as there are buffers, so 20 appears below as 0x14 in
  // 0x40000014.
  ASSERT_EQ(s_SetBufferCount(m_Handle, 20), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, GetParam(), 1), 1);
  Shoot(2, &received);
  const size_t nBefore = received.Count.load();
  const uint64_t nSent = m_Scanner.Stream().FramesSent();
  // Clears the requests made by Shoot, so that the log holds only what the stop writes.
  m_Scanner.Driver().ClearRequestLog();
  ASSERT_EQ(s_TransferProfiles(m_Handle, GetParam(), 0), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  // As many shots as buffers, then what is still pending is cancelled.
  EXPECT_EQ(ShotRegisterWrites(), (std::vector<uint32_t>{0x40000014u, 0u}));
  // 19 rather than 20, because the write of 0 may cancel the last shot before it is sent.
  EXPECT_TRUE(WaitFor([&] { return m_Scanner.Stream().FramesSent() >= nSent + 19; }));
  EXPECT_EQ(received.Count.load(), nBefore);
  // The callback is still registered.
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  EXPECT_TRUE(WaitFor([&] { return received.Count.load() > nBefore; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(ShotTypes, ShotDisable, ::testing::Values(SHOT_TRANSFER, SHOT_CONTAINER_MODE));

// A stop while far more shots are asked for than the scanner has taken, with
// the stop given as the transfer's own type or as a continuous one: the
// scanner keeps none for the next shot transfer, and only the frames the
// callback got count as received.
struct SShotStop {
  const char *pName;
  int nType;
  int nStopType;
};

// gtest finds this by its name and uses it to print the parameter as readable text.
void PrintTo(const SShotStop &stop, std::ostream *pStream) { *pStream << stop.pName; }

class ShotStop : public Polling, public ::testing::WithParamInterface<SShotStop> {};

TEST_P(ShotStop, LeavesNoShotPendingAndCountsOnlyDeliveredFrames) {
  // 1 ms a profile: the scanner is far from done when the stop comes.
  SetProfileRate(50, 50);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, GetParam().nType, 1), 1);
  // 1000 shots at 1 ms each take about a second, while the stop comes after a few frames, so many
  // are still pending.
  ASSERT_EQ(s_MultiShot(m_Handle, 1000), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, GetParam().nStopType, 0), 1);
  EXPECT_EQ(m_Scanner.Registers().PendingShots(), 0u) << "shots left for the next transfer";
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  // Compared after the stop, when neither number changes any more. Frames that the stop lets
  // through to empty the buffers must not raise the statistic above what the callback got.
  EXPECT_EQ(statistics.ProfilesReceived, received.Count.load());
}

// The last lambda turns pName into the test's name suffix, so a new entry needs a unique name of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stops, ShotStop,
                         ::testing::Values(SShotStop{"Shots", SHOT_TRANSFER, SHOT_TRANSFER},
                                           SShotStop{"ContainerShots", SHOT_CONTAINER_MODE, SHOT_CONTAINER_MODE},
                                           SShotStop{"ShotsStoppedAsContinuous", SHOT_TRANSFER, CONTINUOUS_TRANSFER}),
                         [](const ::testing::TestParamInfo<SShotStop> &info) { return std::string(info.param.pName); });

} // namespace
