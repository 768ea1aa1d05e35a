// The CMM trigger procedures against the simulated scanner: a start that
// hands the stream over at the first profile taken with the trigger output
// on, with and without a recording, a stop that passes on the profiles taken
// while it was on, and the ways both can fail.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "StreamingSupport.h"
#include "common/TempDirectory.h"

namespace {

constexpr uint32_t CMM_REGISTER = FEATURE_FUNCTION_CMMTRIGGER;
constexpr unsigned int OUTPUT_ON = 0x00000401u; // mode bit 10, every profile triggers

bool Flagged(const std::vector<unsigned char> &profile) {
  return profile.size() >= 16 && profile[profile.size() - 6] >= 0x40;
}

class Cmm : public StreamingHandle {
protected:
  void SetUp() override {
    StreamingHandle::SetUp();
    if (HasFatalFailure())
      return;
    // 200 us a profile; frames wait for buffers, so no profile is lost.
    m_Scanner.Stream().SetWaitForBuffers(true);
    SetProfileRate(10, 10);
    ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  }
  // True when a normal transfer still reaches the receiver (the caller's
  // callbacks are in place).
  bool CallbackStillReceives(CReceived &received) {
    const size_t nBefore = received.Count.load();
    EXPECT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
    const bool bReceived = WaitFor([&] { return received.Count.load() >= nBefore + 5; });
    EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
    return bReceived;
  }

  CTempDirectory m_Directory;
};

TEST_F(Cmm, RecordingHoldsExactlyTheFlaggedProfilesTheCallbackGot) {
  // 1 ms a profile: the save thread keeps up even in sanitizer builds.
  SetProfileRate(50, 50);
  CReceived &received = CopyingReceiver();
  const std::string file = m_Directory.File("cmm.vks");
  ASSERT_EQ(
      s_StartTransmissionAndCmmTrigger(m_Handle, OUTPUT_ON, CONTINUOUS_TRANSFER, 10, file.c_str(), FILE_TYPE_VKS, 5000),
      1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 300; }, 30000));
  ASSERT_EQ(s_StopTransmissionAndCmmTrigger(m_Handle, 0, 5000), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  uint32_t nRegister = 1;
  ASSERT_EQ(0u, m_Scanner.Registers().Read(CMM_REGISTER, &nRegister));
  EXPECT_EQ(nRegister & 0xFFFu, 0u);

  const std::vector<std::vector<unsigned char>> copies = Copies();
  ASSERT_GE(copies.size(), 300u);
  for (size_t i = 0; i < copies.size(); ++i) {
    ASSERT_TRUE(Flagged(copies[i])) << "profile " << i << " reached the callback without the trigger";
    if (i > 0) {
      ASSERT_EQ(CounterAt(copies[i].data(), 1040), CounterAt(copies[i - 1].data(), 1040) + 1) << i;
    }
  }
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 0u);
  // The file holds the same profiles, the first flagged one first.
  PartialProfile partial;
  unsigned int nRearrangement = 0;
  ASSERT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, nullptr, nullptr, &nRearrangement),
            static_cast<int>(copies.size()));
  std::vector<unsigned char> record(1040);
  for (size_t i = 0; i < copies.size(); ++i) {
    ASSERT_EQ(s_GetActualProfile(m_Handle, record.data(), 1040, PURE_PROFILE, nullptr), 1040) << i;
    ASSERT_EQ(record, copies[i]) << "record " << i;
  }
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Cmm, DivisorZeroWithModeBitsIsRefusedBeforeAnyWrite) {
  ASSERT_EQ(s_SetFeature(m_Handle, CMM_REGISTER, 0x005u), 1);
  EXPECT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, 0x00000C00u, CONTINUOUS_TRANSFER, 5, nullptr, 0, 1000),
            ERROR_CMM_ZERO_DIVISOR);
  uint32_t nRegister = 0;
  ASSERT_EQ(0u, m_Scanner.Registers().Read(CMM_REGISTER, &nRegister));
  EXPECT_EQ(nRegister & 0xFFFu, 0x005u);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);

  EXPECT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, 0x00000C05u, CONTINUOUS_TRANSFER, 5, nullptr, 0, 5000), 1);
  // Polarity true leaves the polarity bit when the output goes off.
  EXPECT_EQ(s_StopTransmissionAndCmmTrigger(m_Handle, 1, 5000), 1);
  ASSERT_EQ(0u, m_Scanner.Registers().Read(CMM_REGISTER, &nRegister));
  EXPECT_EQ(nRegister & 0xFFFu, 0x200u);
}

// Drops one frame every few milliseconds while it lives: each loss starts a
// forerun count anew, which then completes again between two losses.
class CLossyBus {
public:
  explicit CLossyBus(vkssim::CStreamModel &stream)
      : m_Thread([this, &stream] {
          while (!m_bStop.load()) {
            stream.DropNextFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~CLossyBus() {
    m_bStop = true;
    m_Thread.join();
  }

private:
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

struct FailureCase {
  const char *Name;
  unsigned int cmmTrigger;
  unsigned int nForerun;
  bool bLossy;
  bool bRecording;
  int nExpected;
};

// A start that fails stops its transfer, gives the caller's callbacks back
// and closes a recording it armed; profiles lost on the bus after the
// forerun do not make it succeed without a flagged profile.
TEST_F(Cmm, FailedStartsLeaveTheCallbacksAsTheyWere) {
  const FailureCase cases[] = {
      {"forerun never completes", OUTPUT_ON, 1000000, false, false, ERROR_CMM_NO_PROFILES},
      {"output never goes on", 0, 5, false, false, ERROR_CMM_NOT_ENOUGH_TRIGGERED},
      {"output never goes on, profiles lost", 0, 5, true, false, ERROR_CMM_NOT_ENOUGH_TRIGGERED},
      {"output never goes on, profiles lost, recording", 0, 5, true, true, ERROR_CMM_NOT_ENOUGH_TRIGGERED},
  };
  CReceived &received = CopyingReceiver();
  for (const FailureCase &c : cases) {
    const std::string file = m_Directory.File("failed.vks");
    std::unique_ptr<CLossyBus> pLossy(c.bLossy ? new CLossyBus(m_Scanner.Stream()) : nullptr);
    EXPECT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, c.cmmTrigger, CONTINUOUS_TRANSFER, c.nForerun,
                                               c.bRecording ? file.c_str() : nullptr, FILE_TYPE_VKS, 400),
              c.nExpected)
        << c.Name;
    pLossy.reset();
    EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0) << c.Name;
    EXPECT_EQ(received.Count.load(), 0u) << c.Name << ": a profile reached the caller during the forerun";
    if (c.bRecording) {
      // No recording is left running: the settings are free and nothing was stored.
      EXPECT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1) << c.Name;
      EXPECT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1) << c.Name;
      EXPECT_FALSE(std::filesystem::exists(file)) << c.Name;
    }
  }
  EXPECT_TRUE(CallbackStillReceives(received));
}

// With profiles lost while the trigger output takes its time to come on, the
// start returns only once the first flagged profile has reached the caller's
// callbacks, of both types; after the stop both are in place again.
TEST_F(Cmm, LossyStartHandsOverAtTheFlaggedProfileAndTheStopGivesBothCallbacksBack) {
  m_Scanner.Stream().SetCmmDelay(100);
  CReceived &received = CopyingReceiver();
  CReceived &stdcall = NewReceiver();
  ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_STDCALL, &CReceived::Callback, &stdcall), 1);
  {
    CLossyBus lossy(m_Scanner.Stream());
    ASSERT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, OUTPUT_ON, CONTINUOUS_TRANSFER, 5, nullptr, 0, 5000), 1);
    EXPECT_GE(received.Count.load(), 1u) << "the start returned before a flagged profile reached the caller";
    EXPECT_GE(stdcall.Count.load(), 1u);
  }
  const std::vector<std::vector<unsigned char>> copies = Copies();
  ASSERT_FALSE(copies.empty());
  EXPECT_TRUE(Flagged(copies.front()));
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 10; }));
  ASSERT_EQ(s_StopTransmissionAndCmmTrigger(m_Handle, 0, 5000), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  const size_t nStdcall = stdcall.Count.load();
  EXPECT_TRUE(CallbackStillReceives(received));
  EXPECT_GT(stdcall.Count.load(), nStdcall) << "the library's own callback stayed in place of the caller's";
}

TEST_F(Cmm, FailedStartClosesTheRecordingItArmed) {
  const std::string file = m_Directory.File("never.vks");
  EXPECT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, OUTPUT_ON, CONTINUOUS_TRANSFER, 1000000, file.c_str(),
                                             FILE_TYPE_VKS, 300),
            ERROR_CMM_NO_PROFILES);
  // No recording is left running: the settings are free and nothing was stored.
  EXPECT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Cmm, StopWithoutAnUnflaggedProfileFailsAndStopsTheTransfer) {
  CReceived &received = CopyingReceiver();
  ASSERT_EQ(s_StartTransmissionAndCmmTrigger(m_Handle, OUTPUT_ON, CONTINUOUS_TRANSFER, 5, nullptr, 0, 5000), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 10; }));
  // The scanner takes far longer than the stop waits to switch the output off.
  m_Scanner.Stream().SetCmmDelay(1000000);
  EXPECT_EQ(s_StopTransmissionAndCmmTrigger(m_Handle, 0, 200), ERROR_CMM_NO_PROFILES);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  ASSERT_EQ(s_SetFeature(m_Handle, CMM_REGISTER, 0), 1);
  EXPECT_TRUE(CallbackStillReceives(received));
}

// Deleting the handle on another thread while a start waits for its forerun
// neither crashes nor hangs.
TEST_F(Cmm, DeletionDuringAStartEndsBoth) {
  std::atomic<int> nResult{1};
  std::thread starter([&] {
    nResult = s_StartTransmissionAndCmmTrigger(m_Handle, OUTPUT_ON, CONTINUOUS_TRANSFER, 1000000, nullptr, 0, 3000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(s_DelDevice(m_Handle), 1);
  starter.join();
  EXPECT_LT(nResult.load(), 0);
  m_Handle = s_CreateVKSFirewire(); // for TearDown
}

} // namespace
