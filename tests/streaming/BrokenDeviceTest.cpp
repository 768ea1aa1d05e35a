// Scanners that misbehave around a transfer: a frame size that does not fit
// the receive buffers, a refused stream start, frames that arrive short.
#include "StreamingSupport.h"

#include "SimErrors.h"

namespace {

constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;
constexpr uint32_t BYTES_PER_PACKET_MODE2 = 0xF0E00244u;
constexpr uint32_t IMAGE_SIZE_MODE2 = 0xF0E0020Cu;
constexpr uint32_t IMAGE_SIZE_MODE7 = 0xF0E0070Cu;
// 256 points (code 8), X and Z (bits 0 and 1), one reflection (bit 20).
constexpr uint32_t XZ_256 = 0x00108003u;
constexpr unsigned int PROFILE_BYTES = 256 * 64;
constexpr unsigned int ROW_BYTES = 1024;
constexpr unsigned int CONTAINER_ROWS = 20;

bool IsContainerType(int nType) { return nType == CONTINUOUS_CONTAINER_MODE || nType == SHOT_CONTAINER_MODE; }

class BrokenDevice : public StreamingHandle {
protected:
  // Whole PROFILEs of 256 points; containers of 20 rows of 1024 bytes.
  void Prepare(int nType) {
    ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
    if (IsContainerType(nType)) {
      ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256), 1);
      ASSERT_EQ(s_SetProfileContainerSize(m_Handle, ROW_BYTES, CONTAINER_ROWS), 1);
    }
  }
  static unsigned int FrameBytes(int nType) {
    return IsContainerType(nType) ? ROW_BYTES * CONTAINER_ROWS : PROFILE_BYTES;
  }
  // Nothing of a start that failed is left: no transfer, no bus resources,
  // no listening, the stream off and the profile mode back.
  void ExpectNothingLeft() {
    EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
    EXPECT_EQ(m_Bus.Bus().Resources().ResourceAllocations(), 0u);
    EXPECT_EQ(m_Bus.Bus().Resources().BandwidthAllocations(), 0u);
    EXPECT_EQ(m_Bus.Bus().Resources().ChannelsAvailable(), ~0ull);
    EXPECT_FALSE(m_Scanner.Stream().Listening());
    m_Scanner.Registers().ClearRegisterFaults();
    EXPECT_EQ(Register(STREAM_REGISTER), 0u);
    EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 2u << 29);
    unsigned char buffer[PROFILE_BYTES];
    EXPECT_EQ(s_GetActualProfile(m_Handle, buffer, sizeof(buffer), PROFILE, nullptr), ERROR_TRANSFER_NOT_STARTED);
  }
  // After the fault is gone, the scanner streams again.
  void ExpectUsableAgain(int nType) {
    m_Scanner.Registers().ClearRegisterFaults();
    CReceived &received = NewReceiver();
    RegisterReceiver(received);
    ASSERT_EQ(s_TransferProfiles(m_Handle, nType, 1), static_cast<int>(FrameBytes(nType)));
    if (nType == SHOT_TRANSFER || nType == SHOT_CONTAINER_MODE) {
      ASSERT_EQ(s_MultiShot(m_Handle, 2), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
    ASSERT_EQ(s_TransferProfiles(m_Handle, nType, 0), 1);
    for (unsigned int nSize : received.SizesCopy())
      EXPECT_EQ(nSize, FrameBytes(nType));
  }
};

// ---- a frame size that does not fit the receive buffers ----

struct SImageSizeCase {
  const char *pName;
  int nType;
  uint32_t nImageSize; // what the image-size register reads at the start
};

void PrintTo(const SImageSizeCase &c, std::ostream *pStream) { *pStream << c.pName; }

class BrokenImageSize : public BrokenDevice, public ::testing::WithParamInterface<SImageSizeCase> {};

TEST_P(BrokenImageSize, StartFailsAndLeavesNothingBehind) {
  const SImageSizeCase c = GetParam();
  Prepare(c.nType);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  m_Scanner.Registers().OverrideRegister(IsContainerType(c.nType) ? IMAGE_SIZE_MODE7 : IMAGE_SIZE_MODE2, c.nImageSize);
  EXPECT_EQ(s_TransferProfiles(m_Handle, c.nType, 1), ERROR_TRANSFER_DRIVER_BUFFER);
  ExpectNothingLeft();
  EXPECT_EQ(m_Scanner.Stream().FramesSent(), 0u);
  EXPECT_EQ(received.Count.load(), 0u);
  ExpectUsableAgain(c.nType);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrokenImageSize,
                         ::testing::Values(SImageSizeCase{"Empty", CONTINUOUS_TRANSFER, 0},
                                           SImageSizeCase{"AllOnes", CONTINUOUS_TRANSFER, 0xFFFFFFFFu},
                                           SImageSizeCase{"AboveInt", CONTINUOUS_TRANSFER, 0x7FFFFFFFu},
                                           SImageSizeCase{"OnePointTooMany", CONTINUOUS_TRANSFER, 0x00400101u},
                                           SImageSizeCase{"Shots", SHOT_TRANSFER, 0xFFFFFFFFu},
                                           SImageSizeCase{"ContainerTooBig", CONTINUOUS_CONTAINER_MODE, 0x40001000u}),
                         [](const ::testing::TestParamInfo<SImageSizeCase> &info) {
                           return std::string(info.param.pName);
                         });

// A scanner whose bytes-per-packet register reads 0 while it is connected
// gets buffers sized from the packet minimum: a start whose frame does not fit
// them fails instead of reading beyond them.
class NoBytesPerPacket : public BrokenDevice {
protected:
  NoBytesPerPacket() { m_Scanner.Registers().OverrideRegister(BYTES_PER_PACKET_MODE2, 0); }
};

TEST_F(NoBytesPerPacket, StartFailsAndPollingReadsNothing) {
  // Connected at 256 points; nothing since then has written the packet size.
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  const int nResult = s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1);
  EXPECT_EQ(nResult, ERROR_TRANSFER_DRIVER_BUFFER);
  if (nResult > 0) {
    // The copy that overran the buffer.
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 1; }));
    std::vector<unsigned char> polled(PROFILE_BYTES);
    s_GetActualProfile(m_Handle, polled.data(), PROFILE_BYTES, PROFILE, nullptr);
  }
  ExpectNothingLeft();
  EXPECT_EQ(received.Count.load(), 0u);
}

// ---- a refused stream start ----

struct SStreamRefusalCase {
  const char *pName;
  int nType;
  uint32_t nError; // the scanner's answer to every access of the stream register
  int nResult;
};

void PrintTo(const SStreamRefusalCase &c, std::ostream *pStream) { *pStream << c.pName; }

class StreamRefused : public BrokenDevice, public ::testing::WithParamInterface<SStreamRefusalCase> {};

TEST_P(StreamRefused, StartFailsAndLeavesNothingBehind) {
  const SStreamRefusalCase c = GetParam();
  Prepare(c.nType);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  m_Scanner.Registers().FailRegister(STREAM_REGISTER, c.nError);
  EXPECT_EQ(s_TransferProfiles(m_Handle, c.nType, 1), c.nResult);
  ExpectNothingLeft();
  EXPECT_EQ(m_Scanner.Stream().FramesSent(), 0u);
  EXPECT_EQ(received.Count.load(), 0u);
  ExpectUsableAgain(c.nType);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StreamRefused,
    ::testing::Values(
        SStreamRefusalCase{"Refused", CONTINUOUS_TRANSFER, vkssim::SIM_ERROR_INVALID_DATA,
                           ERROR_GENERAL_ADDRESS_ACCESS},
        SStreamRefusalCase{"Failed", CONTINUOUS_TRANSFER, vkssim::SIM_ERROR_GEN_FAILURE, ERROR_GENERAL_ADDRESS_ACCESS},
        SStreamRefusalCase{"TimedOut", CONTINUOUS_TRANSFER, vkssim::SIM_ERROR_SEM_TIMEOUT, ERROR_GENERAL_DEVICE_BUSY},
        SStreamRefusalCase{"Container", CONTINUOUS_CONTAINER_MODE, vkssim::SIM_ERROR_GEN_FAILURE,
                           ERROR_GENERAL_ADDRESS_ACCESS}),
    [](const ::testing::TestParamInfo<SStreamRefusalCase> &info) { return std::string(info.param.pName); });

// ---- frames that arrive short ----

struct SShortFrameCase {
  const char *pName;
  int nType;
  uint32_t nBytes; // of a short frame
};

void PrintTo(const SShortFrameCase &c, std::ostream *pStream) { *pStream << c.pName; }

class ShortFrames : public BrokenDevice, public ::testing::WithParamInterface<SShortFrameCase> {
protected:
  void SetUp() override {
    BrokenDevice::SetUp();
    // No frame is lost for want of a buffer: every loss is a short frame.
    m_Scanner.Stream().SetWaitForBuffers(true);
  }
  VKSStreamStatistics Statistics() {
    VKSStreamStatistics statistics{};
    EXPECT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
    return statistics;
  }
};

TEST_P(ShortFrames, OnlyWholeFramesAreDeliveredAndTheOthersCountAsLost) {
  const SShortFrameCase c = GetParam();
  const unsigned int nFrame = FrameBytes(c.nType);
  const uint64_t nProfilesPerFrame = IsContainerType(c.nType) ? CONTAINER_ROWS : 1;
  Prepare(c.nType);
  CopyingReceiver();
  ASSERT_EQ(s_TransferProfiles(m_Handle, c.nType, 1), static_cast<int>(nFrame));
  // Frames 3, 6, 9 and 12 of 12 come short; the last one ends the shots.
  m_Scanner.Stream().ShortenFrames(3, c.nBytes);
  ASSERT_EQ(s_MultiShot(m_Handle, 12), 1);
  ASSERT_TRUE(WaitFor([&] { return m_Scanner.Stream().FramesSent() >= 12; }));
  ASSERT_EQ(m_Scanner.Stream().FramesShortened(), 4u);
  ASSERT_TRUE(WaitFor([&] {
    const VKSStreamStatistics statistics = Statistics();
    return statistics.ProfilesReceived + statistics.ProfilesLostOnBus / nProfilesPerFrame >= 12;
  }));
  const VKSStreamStatistics statistics = Statistics();
  EXPECT_EQ(statistics.ProfilesReceived, 8u);
  EXPECT_EQ(statistics.ProfilesLostOnBus, 4 * nProfilesPerFrame);
  // The last frame came short: polling gives the last whole one, once.
  std::vector<unsigned char> polled(nFrame);
  ASSERT_EQ(s_GetActualProfile(m_Handle, polled.data(), nFrame, PROFILE, nullptr), static_cast<int>(nFrame));
  EXPECT_EQ(s_GetActualProfile(m_Handle, polled.data(), nFrame, PROFILE, nullptr), ERROR_TRANSFER_NO_NEW_PROFILE);
  ASSERT_EQ(s_TransferProfiles(m_Handle, c.nType, 0), 1);

  // Whole frames only, each of one shot: its first row (or its only one) and
  // its last carry the counters of the profiles of that shot.
  const std::vector<std::vector<unsigned char>> copies = Copies();
  ASSERT_EQ(copies.size(), 8u);
  const uint32_t nFirst = CounterAt(copies[0].data(), static_cast<unsigned int>(copies[0].size())) -
                          static_cast<uint32_t>(nProfilesPerFrame - 1);
  for (size_t i = 0; i < copies.size(); ++i) {
    ASSERT_EQ(copies[i].size(), nFrame) << i;
    // Shots 0, 1, 3, 4, 6, 7, 9, 10 come whole.
    const uint32_t nShot = static_cast<uint32_t>(i / 2 * 3 + i % 2);
    const uint32_t nExpected = nFirst + nShot * static_cast<uint32_t>(nProfilesPerFrame);
    const unsigned int nRow = IsContainerType(c.nType) ? ROW_BYTES : nFrame;
    EXPECT_EQ(CounterAt(copies[i].data(), nRow), nExpected) << i;
    EXPECT_EQ(CounterAt(copies[i].data(), nFrame), nExpected + nProfilesPerFrame - 1) << i;
  }
  EXPECT_EQ(polled, copies.back());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortFrames,
    ::testing::Values(SShortFrameCase{"Empty", SHOT_TRANSFER, 0}, SShortFrameCase{"OneQuadlet", SHOT_TRANSFER, 4},
                      SShortFrameCase{"Half", SHOT_TRANSFER, PROFILE_BYTES / 2},
                      SShortFrameCase{"AllButTheTimestamp", SHOT_TRANSFER, PROFILE_BYTES - 16},
                      SShortFrameCase{"AllButOneByte", SHOT_TRANSFER, PROFILE_BYTES - 1},
                      SShortFrameCase{"ContainerHalf", SHOT_CONTAINER_MODE, ROW_BYTES *CONTAINER_ROWS / 2}),
    [](const ::testing::TestParamInfo<SShortFrameCase> &info) { return std::string(info.param.pName); });

// A continuous stream with an empty frame every fifth: the callbacks see
// whole frames only, and every frame sent is counted received or lost.
TEST_F(BrokenDevice, ContinuousStreamSkipsShortFrames) {
  Prepare(CONTINUOUS_TRANSFER);
  m_Scanner.Stream().SetWaitForBuffers(true);
  m_Scanner.Stream().ShortenFrames(5, 0);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(PROFILE_BYTES));
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 100; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  EXPECT_EQ(statistics.ProfilesReceived, received.Count.load());
  const std::vector<uint32_t> counters = received.CountersCopy();
  uint64_t nGaps = 0;
  for (size_t i = 1; i < counters.size(); ++i) {
    ASSERT_GT(counters[i], counters[i - 1]) << "no stale frame, none twice";
    nGaps += (counters[i] - counters[i - 1] - 1) & 0xFFFFFFu;
  }
  // Every gap between two delivered frames is a short frame, counted as lost;
  // short frames after the last delivered one count too.
  EXPECT_GE(nGaps, counters.size() / 5 - 1);
  EXPECT_GE(statistics.ProfilesLostOnBus, nGaps);
  EXPECT_LE(statistics.ProfilesLostOnBus, m_Scanner.Stream().FramesShortened());
  for (unsigned int nSize : received.SizesCopy())
    ASSERT_EQ(nSize, PROFILE_BYTES);
}

} // namespace
