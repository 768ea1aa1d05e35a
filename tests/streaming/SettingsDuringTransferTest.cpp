// Settings changed and a disconnect made by the caller while the receive
// thread hands out profiles to a callback that calls back into the library:
// every profile is whole in one configuration, and the threads share no
// field without a lock (ThreadSanitizer runs this suite).
#include <functional>
#include <set>

#include "StreamingSupport.h"

namespace {

constexpr unsigned int POINTS = 256;
constexpr unsigned int PURE_BYTES = POINTS * 4 + 16;
constexpr unsigned int QUARTER_BYTES = POINTS * 16 + 16;

struct SSettingChange {
  const char *pName;
  // The caller's change number i.
  std::function<int(DeviceHandle, int)> Change;
};

void PrintTo(const SSettingChange &change, std::ostream *pStream) { *pStream << change.pName; }

class SettingsDuringTransfer : public StreamingHandle, public ::testing::WithParamInterface<SSettingChange> {};

TEST_P(SettingsDuringTransfer, EveryProfileIsWholeInOneConfiguration) {
  ASSERT_EQ(s_SetResolution(m_Handle, POINTS), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = NewReceiver();
  std::atomic<int> nPolled{0};
  received.OnFrame = [&](const unsigned char *, unsigned int) {
    unsigned char polled[QUARTER_BYTES];
    int nConfig = 0;
    if (s_GetProfileConfig(m_Handle, &nConfig) == 1 &&
        s_GetActualProfile(m_Handle, polled, sizeof(polled), PURE_PROFILE, nullptr) == static_cast<int>(PURE_BYTES))
      nPolled.fetch_add(1);
  };
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(GetParam().Change(m_Handle, i), 1) << i;
    const size_t nBefore = received.Count.load();
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() > nBefore; })) << i;
  }
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  EXPECT_GT(nPolled.load(), 0);
  const std::set<unsigned int> sizes{PURE_BYTES, QUARTER_BYTES};
  for (unsigned int nSize : received.SizesCopy())
    ASSERT_EQ(sizes.count(nSize), 1u) << nSize;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingsDuringTransfer,
    ::testing::Values(SSettingChange{"ProfileConfig",
                                     [](DeviceHandle h, int i) {
                                       return s_SetProfileConfig(h, i % 2 == 0 ? QUARTER_PROFILE : PURE_PROFILE);
                                     }},
                      SSettingChange{"MainReflection",
                                     [](DeviceHandle h, int i) {
                                       return s_SetMainReflection(h, static_cast<unsigned int>(i % 4));
                                     }}),
    [](const ::testing::TestParamInfo<SSettingChange> &info) { return std::string(info.param.pName); });

// A disconnect while the callback polls and reads settings: the receive
// thread has ended when it returns, and the handle has no transfer left.
TEST_F(StreamingHandle, DisconnectWhileTheCallbackPollsEndsTheTransfer) {
  ASSERT_EQ(s_SetResolution(m_Handle, POINTS), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = NewReceiver();
  received.OnFrame = [&](const unsigned char *, unsigned int) {
    unsigned char polled[PURE_BYTES];
    int nConfig = 0;
    s_GetProfileConfig(m_Handle, &nConfig);
    s_GetActualProfile(m_Handle, polled, sizeof(polled), PURE_PROFILE, nullptr);
  };
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 50; }));
  ASSERT_EQ(s_Disconnect(m_Handle), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  unsigned char polled[PURE_BYTES];
  EXPECT_EQ(s_GetActualProfile(m_Handle, polled, sizeof(polled), PURE_PROFILE, nullptr), ERROR_TRANSFER_NOT_STARTED);
  int nConfig = 0;
  EXPECT_EQ(s_GetProfileConfig(m_Handle, &nConfig), ERROR_GENERAL_NOT_CONNECTED);
}

} // namespace
