// Profile transfers and video streams through the exported functions: frame
// sizes per configuration, order and completeness of a long stream, the
// video mode around a transfer, bus resources.
#include <set>

#include "StreamingSupport.h"

namespace {

constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;
constexpr uint32_t CHANNEL_REGISTER = 0xF0F0060Cu;

struct SSizeCase {
  int ProfileConfig;
  unsigned int nResolution;
  unsigned int nExpected; // bytes per profile the callback receives
};

class ProfileSizes : public StreamingHandle, public ::testing::WithParamInterface<SSizeCase> {};

TEST_P(ProfileSizes, CallbackGetsProfilesOfTheConfiguration) {
  const SSizeCase c = GetParam();
  ASSERT_EQ(s_SetResolution(m_Handle, c.nResolution), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, c.ProfileConfig), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(c.nResolution * 64));
  EXPECT_EQ(Register(STREAM_REGISTER), 0x80000000u);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 20; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  const std::vector<unsigned int> sizes = received.SizesCopy();
  const std::vector<uint32_t> counters = received.CountersCopy();
  for (unsigned int nSize : sizes)
    ASSERT_EQ(nSize, c.nExpected);
  // The TimestampBlock ends the delivered block in every configuration.
  for (size_t i = 1; i < counters.size(); ++i)
    ASSERT_GT(counters[i], counters[i - 1]) << i;
  EXPECT_EQ(Register(STREAM_REGISTER), 0u);
}

INSTANTIATE_TEST_SUITE_P(Configurations, ProfileSizes,
                         ::testing::Values(SSizeCase{PROFILE, 256, 16384}, SSizeCase{PURE_PROFILE, 1024, 4112},
                                           SSizeCase{PURE_PROFILE_CSV, 512, 2064},
                                           SSizeCase{QUARTER_PROFILE, 256, 4112}));

TEST_F(StreamingHandle, PureProfileCarriesXAndZOfTheMainReflection) {
  // The same scanner data once as PROFILE and once converted.
  ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
  ASSERT_EQ(s_SetMainReflection(m_Handle, 1), 1);
  std::vector<unsigned char> full, pure;
  std::mutex mutex;
  CReceived &received = NewReceiver();
  received.OnFrame = [&](const unsigned char *pData, unsigned int nSize) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<unsigned char> &target = nSize == 16384 ? full : pure;
    if (target.empty())
      target.assign(pData, pData + nSize);
  };
  RegisterReceiver(received);
  for (int config : {PROFILE, PURE_PROFILE}) {
    ASSERT_EQ(s_SetProfileConfig(m_Handle, config), 1);
    ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 16384);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return !(config == PROFILE ? full : pure).empty();
    }));
    ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  }
  ASSERT_EQ(pure.size(), 4u * 256 + 16);
  // Point 10's X and Z of reflection 1 (bytes 20 to 23), now little-endian.
  EXPECT_EQ(pure[40], full[64 * 10 + 21]);
  EXPECT_EQ(pure[41], full[64 * 10 + 20]);
  EXPECT_EQ(pure[42], full[64 * 10 + 23]);
  EXPECT_EQ(pure[43], full[64 * 10 + 22]);
}

class LongStream : public StreamingHandle, public ::testing::WithParamInterface<int> {};

TEST_P(LongStream, EveryFrameArrivesOnceAndInOrder) {
  // The scanner holds frames back until a buffer is free, so every frame it
  // sends must reach the callback exactly once.
  m_Scanner.Stream().SetWaitForBuffers(true);
  ASSERT_EQ(s_SetBufferCount(m_Handle, GetParam()), 1);
  ASSERT_EQ(s_SetResolution(m_Handle, 1024), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  const uint64_t nSentBefore = m_Scanner.Stream().FramesSent();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 65536);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 3000; }, 60000));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  const std::vector<uint32_t> counters = received.CountersCopy();
  for (size_t i = 1; i < counters.size(); ++i)
    ASSERT_EQ(counters[i], (counters[i - 1] + 1) & 0xFFFFFFu) << "at " << i;
  EXPECT_EQ(m_Scanner.Stream().FramesLost(), 0u);
  // Frames still queued when the transfer stops are not delivered; no more.
  const uint64_t nSent = m_Scanner.Stream().FramesSent() - nSentBefore;
  EXPECT_LE(counters.size(), nSent);
#ifndef VKS_TEST_OVER_CDEV
  // Over the kernel's firewire backend, frames also wait in the packet ring
  // below the buffers when the transfer stops, and are lost with it.
  EXPECT_GE(counters.size() + static_cast<size_t>(GetParam()), nSent);
#endif
}

INSTANTIATE_TEST_SUITE_P(BufferCounts, LongStream, ::testing::Values(2, 20));

TEST_F(StreamingHandle, LostFramesShowAsGapsOfTheProfileCounter) {
  // Only the frames dropped on the bus are missing, none for want of a buffer.
  m_Scanner.Stream().SetWaitForBuffers(true);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 5; }));
  m_Scanner.Stream().DropNextFrames(3);
  ASSERT_TRUE(WaitFor([&] { return m_Scanner.Stream().FramesLost() >= 3; }));
  // Frames sent before the drops may still be on their way; wait for one
  // sent after them.
  const uint64_t nSentBeforeDrops = m_Scanner.Stream().FramesSent();
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() > nSentBeforeDrops; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  const std::vector<uint32_t> counters = received.CountersCopy();
  uint32_t nMissing = 0;
  for (size_t i = 1; i < counters.size(); ++i)
    nMissing += counters[i] - counters[i - 1] - 1;
  EXPECT_EQ(nMissing, 3u);
  EXPECT_EQ(m_Scanner.Stream().FramesLost(), 3u);
}

TEST_F(StreamingHandle, EnableTwiceAndDisableIdle) {
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1) << "nothing runs";
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 1);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), ERROR_GENERAL_TRANSFER_ACTIVE);
  EXPECT_EQ(s_SetBufferCount(m_Handle, 10), ERROR_GENERAL_TRANSFER_ACTIVE);
  EXPECT_EQ(s_SetResolution(m_Handle, 512), ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  EXPECT_EQ(s_SetBufferCount(m_Handle, 10), 1);
  // Nothing stays reserved on the bus.
  EXPECT_EQ(m_Bus.Bus().Resources().BandwidthAllocations(), 0u);
  EXPECT_EQ(m_Bus.Bus().Resources().ResourceAllocations(), 0u);
  EXPECT_EQ(m_Bus.Bus().Resources().ChannelsAvailable(), ~0ull);
}

TEST_F(StreamingHandle, VideoStreamSendsSensorImagesAndRestoresTheProfileMode) {
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  unsigned int nWidth = 0, nHeight = 0;
  const int nSize = s_TransferVideoStream(m_Handle, 1, 1, &nWidth, &nHeight);
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 1u << 29);
  ASSERT_GT(nSize, 1);
  EXPECT_EQ(static_cast<unsigned int>(nSize), nWidth * nHeight);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 3; }));
  ASSERT_EQ(s_TransferVideoStream(m_Handle, 1, 0, nullptr, nullptr), 1);
  for (unsigned int n : received.SizesCopy())
    EXPECT_EQ(n, static_cast<unsigned int>(nSize));
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 2u << 29) << "back in the profile mode of 256 points";
  EXPECT_EQ(s_TransferVideoStream(m_Handle, 5, 1, nullptr, nullptr), -10000);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
}

TEST(StreamingBus, TwoScannersGetTwoChannelsAndShareTheBandwidth) {
  CPrivateBus bus;
  vkssim::SScannerSettings second;
  second.SerialNumber = 0x1234;
  CPrivateBus::CDevice &scanner0 = bus.AddScanner();
  CPrivateBus::CDevice &scanner1 = bus.AddScanner(second);
  DeviceHandle h[2] = {s_CreateVKSFirewire(), s_CreateVKSFirewire()};
  for (unsigned int i = 0; i < 2; ++i) {
    ASSERT_EQ(s_SetDeviceInterface(h[i], i, 0), 1);
    ASSERT_EQ(s_Connect(h[i]), 1);
  }
  ASSERT_GE(s_SetPacketSize(h[0], 2048), 1);
  ASSERT_GE(s_SetPacketSize(h[1], 2048), 1);
  ASSERT_GT(s_TransferProfiles(h[0], SHOT_TRANSFER, 1), 1);
  ASSERT_GT(s_TransferProfiles(h[1], SHOT_TRANSFER, 1), 1);
  uint32_t nChannel0 = 0, nChannel1 = 0;
  ASSERT_EQ(0u, scanner0.Registers().Read(CHANNEL_REGISTER, &nChannel0));
  ASSERT_EQ(0u, scanner1.Registers().Read(CHANNEL_REGISTER, &nChannel1));
  EXPECT_NE(nChannel0 >> 28, nChannel1 >> 28);
  EXPECT_EQ((nChannel0 >> 24) & 3u, 2u) << "S400";
  ASSERT_EQ(s_TransferProfiles(h[1], SHOT_TRANSFER, 0), 1);
  // 2048 of the bus's bytes per cycle are taken: 4096 more do not fit.
  ASSERT_GE(s_SetPacketSize(h[1], 4096), 1);
  EXPECT_EQ(s_TransferProfiles(h[1], CONTINUOUS_TRANSFER, 1), ERROR_TRANSFER_PACKET_TOO_BIG);
  EXPECT_EQ(s_IsTransferingProfiles(h[1]), 0);
  EXPECT_EQ(s_TransferProfiles(h[1], CONTINUOUS_TRANSFER, 1), ERROR_TRANSFER_PACKET_TOO_BIG);
  ASSERT_EQ(s_TransferProfiles(h[0], SHOT_TRANSFER, 0), 1);
  EXPECT_GT(s_TransferProfiles(h[1], CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_EQ(s_TransferProfiles(h[1], CONTINUOUS_TRANSFER, 0), 1);
  for (DeviceHandle handle : h) {
    s_Disconnect(handle);
    s_DelDevice(handle);
  }
}

} // namespace
