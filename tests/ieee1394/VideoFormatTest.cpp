// Video mode, packet size, partial profile and container size at register level.
#include <gtest/gtest.h>

#include "FirewireTestSupport.h"
#include "SimErrors.h"

using namespace vks;

namespace {

// The mode number sits in the top three bits of this register, so mode 3 is expected as 3 << 29
// and the container mode as 7 << 29.
constexpr uint32_t VIDEO_MODE = 0xF0F00604u;

// Each mode has its own register block, 0x100 apart: ModeRegister(0xF0E00044, 5) is 0xF0E00544. A
// literal such as 0xF0E00248 below is therefore a register of mode 2, and 0xF0E0070C one of mode
// 7.
uint32_t ModeRegister(uint32_t nBase, int nMode) { return nBase + 0x100u * static_cast<uint32_t>(nMode); }

class VideoFormat : public ConnectedFirewire {
protected:
  // Counts the write requests logged since the log was last cleared, refused ones included. A
  // count of 0 after an error shows that the arguments were rejected before a register was
  // touched.
  size_t Writes() { return RegisterRequests(m_Scanner, vkssim::CODE_WRITE_DWORD).size(); }
};

class ProfileMode : public VideoFormat {
protected:
  // Starts each test in the 256-point mode, where a full profile takes 256 * 64 = 16384 bytes. The
  // log is cleared last, so that Writes() leaves out what SetResolution wrote.
  void SetUp() override {
    VideoFormat::SetUp();
    ASSERT_EQ(1, m_Firewire.SetResolution(256));
    m_Scanner.Driver().ClearRequestLog();
  }
};

} // namespace

TEST_F(VideoFormat, ContainerModeReadsItsOwnBlock) {
  ASSERT_EQ(1, m_Firewire.SetActualVideoMode(VIDEO_MODE_CONTAINER));
  EXPECT_EQ(7u << 29, SimRegister(m_Scanner, VIDEO_MODE));
  // The base address has moved to the block of mode 7; the packet sizes below are read from there.
  EXPECT_EQ(0xF0E00700u, m_Firewire.Offset());
  unsigned int nMin = 0, nMax = 0, nPacket = 0;
  ASSERT_EQ(1, m_Firewire.GetMinMaxPacketSize(&nMin, &nMax));
  ASSERT_EQ(1, m_Firewire.GetActualPacketSize(&nPacket));
  EXPECT_EQ(2u, nMin);
  EXPECT_EQ(4096u, nMax);
  EXPECT_EQ(1024u, nPacket);
  EXPECT_EQ(1024u * 100u, m_Firewire.MaxBufferSize()); // 100 packets of 1024 bytes
  EXPECT_EQ(VIDEO_MODE_CONTAINER, m_Firewire.ActualMode());
}

TEST_F(VideoFormat, RefusedModeWriteKeepsTheModeAndFails) {
  m_Scanner.Registers().FailRegister(VIDEO_MODE, vkssim::SIM_ERROR_INVALID_DATA);
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.SetActualVideoMode(VIDEO_MODE_CONTAINER));
  // ActualMode reports the mode that was asked for although the register write was refused, so
  // callers have to look at the return value.
  EXPECT_EQ(VIDEO_MODE_CONTAINER, m_Firewire.ActualMode());
  // The nearest numbers on either side of the valid modes 0 to 7.
  for (int nMode : {-1, 8}) {
    EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.SetActualVideoMode(nMode));
    unsigned int nWidth = 0;
    EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.GetProfileSize(nMode, &nWidth, nullptr));
  }
  // The one write counted is the refused one to VIDEO_MODE.
  EXPECT_EQ(1u, Writes()) << "modes without registers are not written";
}

// The buffer size is packets per frame times packet size. When the packet count reads 0, cannot be
// read or gives a product beyond 32 bits, the plain frame size of 16384 bytes is used and
// UpdateParameters still succeeds. In the last row 0x00800000 * 1000 is 8388608000, above the
// 32-bit limit of 4294967295.
TEST_F(ProfileMode, BufferSizeFromPacketsPerFrameOrFrameBytes) {
  struct SCase {
    const char *pWhat;
    bool bOverride;
    uint32_t nPackets;
    uint32_t nError;
    uint32_t nExpected;
  } cases[] = {
      {"packets per frame times packet size", false, 0, 0, 17 * 1000},
      {"packets per frame read 0", true, 0, 0, 16384},
      {"packets per frame unreadable", false, 0, vkssim::SIM_ERROR_INVALID_ADDRESS, 16384},
      {"a frame beyond 32 bits", true, 0x00800000u, 0, 16384},
  };
  // 16384 / 1000 is 16.4, rounded up to 17 packets, hence 17000 bytes in the first row.
  ASSERT_EQ(1, m_Firewire.SetActualPacketSize(1000)); // 17 packets per frame
  for (const SCase &c : cases) {
    // Without this, a fault set for one row would still act in the next.
    m_Scanner.Registers().ClearRegisterFaults();
    if (c.bOverride)
      m_Scanner.Registers().OverrideRegister(0xF0E00248u, c.nPackets);
    if (c.nError != 0)
      m_Scanner.Registers().FailRegister(0xF0E00248u, c.nError);
    EXPECT_EQ(1, m_Firewire.UpdateParameters()) << c.pWhat;
    EXPECT_EQ(c.nExpected, m_Firewire.MaxBufferSize()) << c.pWhat;
  }
  m_Scanner.Registers().ClearRegisterFaults();
  // Unlike the packet count, this register has no fallback: when it cannot be read, the whole
  // update fails.
  m_Scanner.Registers().FailRegister(0xF0E0023Cu, vkssim::SIM_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.UpdateParameters());
}

TEST_F(ProfileMode, PacketSizeBelowTheUnitCountsAsTheUnit) {
  // The packet size is kept in the upper 16 bits, so this makes it read as 0, which is raised to
  // the minimum of 2.
  m_Scanner.Registers().OverrideRegister(0xF0E00244u, 0);
  ASSERT_EQ(1, m_Firewire.UpdateParameters());
  unsigned int nPacket = 0;
  ASSERT_EQ(1, m_Firewire.GetActualPacketSize(&nPacket));
  EXPECT_EQ(2u, nPacket);
}

TEST_F(VideoFormat, SetResolutionChoosesTheModeAndTheFullProfile) {
  ASSERT_EQ(1, m_Firewire.SetResolution(512));
  EXPECT_EQ(3, m_Firewire.ActualMode());
  EXPECT_EQ(3, m_Firewire.NormalMode());
  EXPECT_EQ(3u << 29, SimRegister(m_Scanner, VIDEO_MODE));
  EXPECT_EQ(0u, SimRegister(m_Scanner, ModeRegister(0xF0E00008u, 3)));
  // Data width in the upper half, point count in the lower: 64 << 16 | 512 is 0x00400200. Together
  // with the zero start above, this is the full profile.
  EXPECT_EQ(64u << 16 | 512u, SimRegister(m_Scanner, ModeRegister(0xF0E0000Cu, 3)));
  for (int nMode = 0; nMode < 8; ++nMode)
    EXPECT_EQ(1024u << 16, SimRegister(m_Scanner, ModeRegister(0xF0E00044u, nMode))) << nMode;
  // The owner's copy of the window has to follow the registers.
  EXPECT_EQ(64u, m_Owner.nPointDataWidth);
  EXPECT_EQ(0u, m_Owner.Partial.StartPoint);
  EXPECT_EQ(512u, m_Owner.Partial.PointCount);
  EXPECT_EQ(64u, m_Owner.Partial.PointDataWidth);
  unsigned int nResolution = 0;
  ASSERT_EQ(1, m_Firewire.GetResolution(&nResolution));
  EXPECT_EQ(512u, nResolution);
  EXPECT_EQ(512u * 64u, m_Firewire.GetActualProfileSize());
  EXPECT_EQ(ERROR_GENERAL_POINTER_MISSING, m_Firewire.GetResolution(nullptr));
}

TEST(SetResolution, TakesTheLowerModeOfTwo) {
  CPrivateBus bus;
  vkssim::SScannerSettings settings;
  settings.ResolutionTable[1] = 0x00400400u; // modes 3 and 4 both of 1024 points
  vkssim::CSimDevice &scanner = bus.AddScanner(settings);
  CTestOwner owner;
  // The owner's table gets the same entry as the simulated scanner, before InitializeVKS, so that
  // both describe the same modes.
  owner.Table[1] = 0x00400400u;
  CVKS4100Firewire firewire;
  SelectScanner(firewire);
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));
  ASSERT_EQ(1, firewire.SetResolution(1024));
  EXPECT_EQ(3, firewire.ActualMode());
  EXPECT_EQ(3u << 29, SimRegister(scanner, VIDEO_MODE));
}

TEST_F(VideoFormat, SetResolutionRefusals) {
  // With empty entries in the table, a request for 0 points must still be refused and not match
  // one of them.
  m_Owner.Table[3] = 0;
  m_Owner.Table[4] = 0;
  for (unsigned int nResolution : {300u, 0u, 128u}) {
    EXPECT_EQ(ERROR_SETTING_RESOLUTION, m_Firewire.SetResolution(nResolution)) << nResolution;
    EXPECT_EQ(0u, Writes()) << nResolution;
  }
  ASSERT_EQ(1, m_Firewire.SetActualVideoMode(VIDEO_MODE_CONTAINER));
  // 256 points is a valid choice in the profile modes, so the container mode alone causes this
  // refusal.
  EXPECT_EQ(ERROR_GENERAL_DEVICE_BUSY, m_Firewire.SetResolution(256));
  CVKS4100Firewire unconnected;
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, unconnected.SetResolution(256));
}

TEST_F(ProfileMode, PacketSizeLimitsAreAllowedOneByteBeyondIsNot) {
  // Both limits, then a size that does not divide the frame. 750 comes last because the end of the
  // test expects it to have survived the refused sizes.
  for (unsigned int nSize : {2u, 4096u, 750u}) {
    m_Scanner.Driver().ClearRequestLog();
    ASSERT_EQ(1, m_Firewire.SetActualPacketSize(nSize)) << nSize;
    for (int nMode = 0; nMode < 8; ++nMode)
      EXPECT_EQ(nSize << 16, SimRegister(m_Scanner, ModeRegister(0xF0E00044u, nMode))) << nSize << " " << nMode;
    unsigned int nPacket = 0;
    ASSERT_EQ(1, m_Firewire.GetActualPacketSize(&nPacket));
    EXPECT_EQ(nSize, nPacket);
    // The frame rounded up to whole packets: for 750 bytes, (16384 + 749) / 750 = 22 packets,
    // 16500 bytes. For 4096 it is exactly 4 packets, 16384 bytes.
    EXPECT_EQ((16384u + nSize - 1) / nSize * nSize, m_Firewire.MaxBufferSize());
  }
  for (unsigned int nSize : {1u, 4097u, 0u}) {
    m_Scanner.Driver().ClearRequestLog();
    EXPECT_EQ(ERROR_SETTING_PACKET_SIZE, m_Firewire.SetActualPacketSize(nSize)) << nSize;
    EXPECT_EQ(0u, Writes()) << nSize;
  }
  unsigned int nPacket = 0;
  ASSERT_EQ(1, m_Firewire.GetActualPacketSize(&nPacket));
  EXPECT_EQ(750u, nPacket);
}

// The size is written mode by mode in ascending order and stops at the first failure, with no
// rollback: mode 4 already has 2048 while mode 6 still has 1024.
TEST_F(ProfileMode, PacketSizeWrittenToSomeModesStaysWhenOneFails) {
  m_Scanner.Registers().FailRegister(ModeRegister(0xF0E00044u, 5), vkssim::SIM_ERROR_INVALID_DATA);
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.SetActualPacketSize(2048));
  EXPECT_EQ(2048u << 16, SimRegister(m_Scanner, ModeRegister(0xF0E00044u, 4)));
  EXPECT_EQ(1024u << 16, SimRegister(m_Scanner, ModeRegister(0xF0E00044u, 6)));
}

TEST(PacketSizeAtS200, MaximumFollowsTheSpeed) {
  CPrivateBus bus;
  vkssim::SScannerSettings settings;
  // At this speed 4096, which the default scanner accepts, is too large, while 2048 is still
  // allowed.
  settings.MaxSpeed = 2;
  bus.AddScanner(settings);
  CTestOwner owner;
  CVKS4100Firewire firewire;
  SelectScanner(firewire);
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));
  ASSERT_EQ(1, firewire.SetResolution(1024));
  EXPECT_EQ(ERROR_SETTING_PACKET_SIZE, firewire.SetActualPacketSize(4096));
  EXPECT_EQ(1, firewire.SetActualPacketSize(2048));
}

TEST_F(ProfileMode, UnitSizesLowIsPointsHighIsData) {
  unsigned int nPoint = 0, nData = 0;
  ASSERT_EQ(1, m_Firewire.GetPartialProfileUnitSize(&nPoint, &nData));
  EXPECT_EQ(8u, nPoint);
  EXPECT_EQ(4u, nData);
  // Either output may be left out here, whereas GetResolution reports a null pointer as an error.
  EXPECT_EQ(1, m_Firewire.GetPartialProfileUnitSize(nullptr, nullptr));
}

// Only PARTIAL_PROFILE accepts a window smaller than the full 256 x 64. Its start plus length must
// stay within that size, neither length may be 0, and points go in steps of 8, data in steps of 4.
// The starts near 2^32 guard against wrap-around: 0xFFFFFFF8 + 16 is 8 in 32 bits and would seem
// to fit.
TEST_F(ProfileMode, PartialProfileChecks) {
  struct SCase {
    int nConfig;
    PartialProfile Window;
    int nExpected;
  } cases[] = {
      {QUARTER_PROFILE, {0, 0, 256, 64}, 1},
      {PROFILE, {0, 0, 256, 64}, 1},
      {QUARTER_PROFILE, {8, 0, 248, 64}, ERROR_PARTIAL_NOT_PARTIAL_CONFIG},
      {QUARTER_PROFILE, {0, 4, 256, 60}, ERROR_PARTIAL_NOT_PARTIAL_CONFIG},
      {PURE_PROFILE, {0, 0, 128, 64}, ERROR_PARTIAL_NOT_PARTIAL_CONFIG},
      {PARTIAL_PROFILE, {8, 0, 248, 64}, 1},
      {PARTIAL_PROFILE, {0, 4, 256, 16}, 1},
      {PARTIAL_PROFILE, {8, 0, 256, 64}, ERROR_PARTIAL_POINT_DATA_TOO_HIGH},
      {PARTIAL_PROFILE, {0, 4, 256, 64}, ERROR_PARTIAL_POINT_DATA_TOO_HIGH},
      {PARTIAL_PROFILE, {0xFFFFFFF8u, 0, 16, 64}, ERROR_PARTIAL_POINT_DATA_TOO_HIGH},
      {PARTIAL_PROFILE, {0, 0xFFFFFFFCu, 256, 8}, ERROR_PARTIAL_POINT_DATA_TOO_HIGH},
      {PARTIAL_PROFILE, {0, 0, 0, 64}, ERROR_PARTIAL_ZERO},
      {PARTIAL_PROFILE, {0, 0, 256, 0}, ERROR_PARTIAL_ZERO},
      {PARTIAL_PROFILE, {4, 0, 248, 64}, ERROR_PARTIAL_POINT_UNIT},
      {PARTIAL_PROFILE, {0, 0, 252, 64}, ERROR_PARTIAL_POINT_UNIT},
      {PARTIAL_PROFILE, {0, 2, 256, 60}, ERROR_PARTIAL_DATA_UNIT},
      {PARTIAL_PROFILE, {0, 0, 256, 62}, ERROR_PARTIAL_DATA_UNIT},
  };
  for (const SCase &c : cases) {
    const PartialProfile &w = c.Window;
    const std::string what = std::to_string(c.nConfig) + ": " + std::to_string(w.StartPoint) + " " +
                             std::to_string(w.StartPointData) + " " + std::to_string(w.PointCount) + " " +
                             std::to_string(w.PointDataWidth);
    m_Owner.nProfileConfig = c.nConfig;
    // A window that no row uses, so that it shows whether SetPartialProfile stored anything in the
    // owner.
    m_Owner.Partial = {1, 1, 1, 1};
    m_Scanner.Driver().ClearRequestLog();
    ASSERT_EQ(c.nExpected, m_Firewire.SetPartialProfile(&w)) << what;
    if (c.nExpected == 1) {
      // The start of the data goes in the upper half, the start point in the lower. For {0, 4,
      // 256, 16} this register holds 0x00040000 and the next one 0x00100100.
      EXPECT_EQ(w.StartPointData << 16 | w.StartPoint, SimRegister(m_Scanner, 0xF0E00208u)) << what;
      EXPECT_EQ(w.PointDataWidth << 16 | w.PointCount, SimRegister(m_Scanner, 0xF0E0020Cu)) << what;
      EXPECT_EQ(w.PointCount, m_Owner.Partial.PointCount) << what;
      EXPECT_EQ(w.StartPointData, m_Owner.Partial.StartPointData) << what;
      EXPECT_EQ(w.PointCount * w.PointDataWidth, m_Firewire.GetActualProfileSize()) << what;
      unsigned int nResolution = 0;
      m_Firewire.GetResolution(&nResolution);
      // The resolution follows the window and not the mode: 248 points for a window that starts at
      // point 8.
      EXPECT_EQ(w.PointCount, nResolution) << what;
    } else {
      // A refused window leaves both the registers and the owner's copy as they were.
      EXPECT_EQ(0u, Writes()) << what;
      EXPECT_EQ(1u, m_Owner.Partial.PointCount) << what;
    }
  }
  EXPECT_EQ(ERROR_GENERAL_POINTER_MISSING, m_Firewire.SetPartialProfile(nullptr));
}

// A unit of 0 must end in an error, as a remainder by zero is undefined. The point unit is checked
// first: a register of 0 gives the point error, while 8 sets only the lower half and leaves the
// data unit at 0.
TEST_F(ProfileMode, PartialProfileWithoutUsableUnits) {
  m_Owner.nProfileConfig = PARTIAL_PROFILE;
  const PartialProfile window = {8, 0, 248, 64};
  m_Scanner.Registers().FailRegister(0xF0E00204u, vkssim::SIM_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.SetPartialProfile(&window));
  m_Scanner.Registers().ClearRegisterFaults();
  m_Scanner.Registers().OverrideRegister(0xF0E00204u, 0);
  EXPECT_EQ(ERROR_PARTIAL_POINT_UNIT, m_Firewire.SetPartialProfile(&window));
  m_Scanner.Registers().OverrideRegister(0xF0E00204u, 8);
  EXPECT_EQ(ERROR_PARTIAL_DATA_UNIT, m_Firewire.SetPartialProfile(&window));
  EXPECT_EQ(0u, Writes());
}

TEST_F(VideoFormat, NoProfileWindowOutsideTheProfileModes) {
  m_Owner.nProfileConfig = PARTIAL_PROFILE;
  ASSERT_EQ(1, m_Firewire.SetActualVideoMode(VIDEO_MODE_CONTAINER));
  m_Scanner.Driver().ClearRequestLog();
  // Small and aligned to both units, so the container mode is what gets it refused.
  const PartialProfile window = {0, 0, 16, 4};
  EXPECT_EQ(ERROR_PARTIAL_POINT_DATA_TOO_HIGH, m_Firewire.SetPartialProfile(&window));
  EXPECT_EQ(0u, Writes());
}

// A width or height of 0 keeps the current value. The rows build on one another: after the width
// becomes 2048, the row {0, 112} changes only the height. 0x4000 x 0x1000 is the largest size, and
// 0x4004 and 0x1001 lie just beyond it.
TEST_F(VideoFormat, ContainerSize) {
  struct SCase {
    unsigned int nWidth, nHeight;
    int nExpected;
    uint32_t nSize; // the size register afterwards
  } cases[] = {
      {0, 0, 1, 1024u << 16 | 100u},
      {1024, 100, 1, 1024u << 16 | 100u},
      {1002, 0, ERROR_SETTING_CONTAINER_WIDTH, 1024u << 16 | 100u},
      {0x4004, 0, ERROR_SETTING_CONTAINER_SIZE, 1024u << 16 | 100u},
      {0, 0x1001, ERROR_SETTING_CONTAINER_SIZE, 1024u << 16 | 100u},
      {2048, 0, 1, 2048u << 16 | 100u},
      {0, 112, 1, 2048u << 16 | 112u},
      {0x4000, 0x1000, 1, 0x4000u << 16 | 0x1000u},
  };
  for (const SCase &c : cases) {
    m_Scanner.Driver().ClearRequestLog();
    const uint32_t nBefore = SimRegister(m_Scanner, 0xF0E0070Cu);
    EXPECT_EQ(c.nExpected, m_Firewire.SetProfileContainerSize(c.nWidth, c.nHeight)) << c.nWidth << "x" << c.nHeight;
    EXPECT_EQ(c.nSize, SimRegister(m_Scanner, 0xF0E0070Cu)) << c.nWidth << "x" << c.nHeight;
    // Neither a refused size nor one equal to the current size may cause a write.
    if (c.nSize == nBefore) {
      EXPECT_EQ(0u, Writes()) << c.nWidth << "x" << c.nHeight;
    }
  }
  unsigned int nWidth = 0, nHeight = 0;
  ASSERT_EQ(1, m_Firewire.GetMaxProfileSize(VIDEO_MODE_CONTAINER, &nWidth, &nHeight));
  EXPECT_EQ(0x4000u, nWidth);
  EXPECT_EQ(0x1000u, nHeight);
}

TEST_F(VideoFormat, UnreadableSizesStoreNothing) {
  m_Scanner.Registers().FailRegister(0xF0E0070Cu, vkssim::SIM_ERROR_INVALID_ADDRESS);
  m_Scanner.Registers().FailRegister(0xF0E0020Cu, vkssim::SIM_ERROR_INVALID_ADDRESS);
  // Values that no register would give, to show that a failed read leaves the outputs alone.
  unsigned int nWidth = 11, nHeight = 12;
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.GetProfileSize(VIDEO_MODE_CONTAINER, &nWidth, &nHeight));
  EXPECT_EQ(11u, nWidth);
  EXPECT_EQ(12u, nHeight);
  // The height of 0 stands for the current one, which has to come from the unreadable register.
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.SetProfileContainerSize(2048, 0));
  // This method returns a size and no error code, so a failed read shows as 0.
  EXPECT_EQ(0u, m_Firewire.GetActualProfileSize());
}

TEST_F(VideoFormat, BufferCountFromTwoTo200) {
  int nCount = 0;
  ASSERT_EQ(1, m_Firewire.GetBufferCount(&nCount));
  EXPECT_EQ(20, nCount);
  // The values just outside the range of 2 to 200, then a negative one and 0.
  for (int nValue : {1, 201, -2, 0})
    EXPECT_EQ(ERROR_SETTING_BUFFER_COUNT, m_Firewire.SetBufferCount(nValue)) << nValue;
  for (int nValue : {2, 200}) {
    ASSERT_EQ(1, m_Firewire.SetBufferCount(nValue));
    ASSERT_EQ(1, m_Firewire.GetBufferCount(&nCount));
    EXPECT_EQ(nValue, nCount);
  }
  EXPECT_EQ(ERROR_GENERAL_POINTER_MISSING, m_Firewire.GetBufferCount(nullptr));
  CVKS4100Firewire unconnected;
  // The connection is checked before the pointer, so a null pointer does not change the answer
  // here.
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, unconnected.GetBufferCount(nullptr));
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, unconnected.SetBufferCount(20));
}
