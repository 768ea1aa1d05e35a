// A client that ended while its scanner streamed leaves the stream on, and
// with it the video mode and the channel it had set. A later connect, from
// any handle, brings such a scanner back to a known state.
#include "StreamingSupport.h"

namespace {

constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;
constexpr uint32_t CHANNEL_REGISTER = 0xF0F0060Cu;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr unsigned int PROFILE_BYTES = 256 * 64;

// What the client left behind: a video mode, a channel and speed, written
// while the stream was off (0: the register keeps its value); then the
// stream on.
struct SLeftStateCase {
  const char *pName;
  uint32_t nVideoMode;
  uint32_t nChannel;
};

void PrintTo(const SLeftStateCase &c, std::ostream *pStream) { *pStream << c.pName; }

class LeftStreaming : public ::testing::TestWithParam<SLeftStateCase> {
protected:
  LeftStreaming() : m_Scanner(m_Bus.AddScanner()) {}

  void SetUp() override {
    m_Scanner.Stream().SetBusLimit(false);
    m_Scanner.Stream().SetReceiveTimeout(100);
  }
  void TearDown() override {
    if (m_Handle != nullptr) {
      s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0);
      s_Disconnect(m_Handle);
      s_DelDevice(m_Handle);
    }
  }
  uint32_t Register(uint32_t nAddress) {
    uint32_t nValue = 0;
    EXPECT_EQ(0u, m_Scanner.Registers().Read(nAddress, &nValue));
    return nValue;
  }

  CPrivateBus m_Bus;
  vkssim::CSimDevice &m_Scanner;
  DeviceHandle m_Handle = nullptr;
};

TEST_P(LeftStreaming, ConnectSwitchesTheStreamOffAndTheScannerStreamsAgain) {
  const SLeftStateCase c = GetParam();
  if (c.nVideoMode != 0) {
    ASSERT_EQ(0u, m_Scanner.Registers().Write(VIDEO_MODE_REGISTER, c.nVideoMode));
  }
  if (c.nChannel != 0) {
    ASSERT_EQ(0u, m_Scanner.Registers().Write(CHANNEL_REGISTER, c.nChannel));
  }
  ASSERT_EQ(0u, m_Scanner.Registers().Write(STREAM_REGISTER, STREAM_ON));

  m_Handle = s_CreateVKSFirewire();
  ASSERT_NE(m_Handle, nullptr);
  ASSERT_EQ(s_Connect(m_Handle), 1);
  EXPECT_EQ(Register(STREAM_REGISTER), 0u);
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 2u << 29);

  // The scanner is the new client's now: a transfer starts and brings frames.
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_SHUTTERTIME, 1), 1);
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_IDLETIME, 1), 1);
  ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  CReceived received;
  ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_CDECL, &CReceived::Callback, &received), 1);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(PROFILE_BYTES));
  EXPECT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  EXPECT_EQ(Register(STREAM_REGISTER), 0u);
}

INSTANTIATE_TEST_SUITE_P(States, LeftStreaming,
                         ::testing::Values(SLeftStateCase{"StreamOnly", 0, 0},
                                           SLeftStateCase{"ProfileModeOnChannel5", 2u << 29, 5u << 28},
                                           SLeftStateCase{"ContainerModeOnChannel1", 7u << 29, 1u << 28}),
                         [](const ::testing::TestParamInfo<SLeftStateCase> &info) {
                           return std::string(info.param.pName);
                         });

// A handle that vanished in the middle of a transfer: its process left the
// scanner streaming on its channel. The next handle connects.
class AbandonedTransfer : public StreamingHandle {};

TEST_F(AbandonedTransfer, NextHandleConnects) {
  // The registers as the running transfer set them, left as they were.
  ASSERT_EQ(0u, m_Scanner.Registers().Write(CHANNEL_REGISTER, 3u << 28));
  ASSERT_EQ(0u, m_Scanner.Registers().Write(STREAM_REGISTER, STREAM_ON));
  // The library's own handle knows of no transfer; its end does not touch the stream.
  ASSERT_EQ(s_Disconnect(m_Handle), 1);
  ASSERT_EQ(Register(STREAM_REGISTER), STREAM_ON);

  DeviceHandle other = s_CreateVKSFirewire();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(s_Connect(other), 1);
  EXPECT_EQ(Register(STREAM_REGISTER), 0u);
  s_Disconnect(other);
  s_DelDevice(other);
}

} // namespace
