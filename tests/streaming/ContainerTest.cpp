// Container mode: the container's size from the rearrangement register, the
// big-packet height, the packet size of a container transfer and the
// containers themselves.
#include "StreamingSupport.h"

namespace {

// Runs container transfers against a simulated scanner and compares sizes, register contents and
// received bytes with fixed expectations. Writing the rearrangement value sets the container's
// width, a later size call can override it, and the size in force at the start decides the bytes
// per callback and the packet size used meanwhile. The setting calls therefore come in that order,
// before the transfer starts. The fixture from StreamingHandle owns the connected handle and stops
// the transfer after the test. Rejected settings and a failed start are expected to leave the
// earlier state in place.
constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;
constexpr uint32_t CHANNEL_REGISTER = 0xF0F0060Cu;
// Bit 19 is clear in XZ_256, so combining the two gives 0x00188003 and leaves the selection itself
// unchanged.
constexpr uint32_t BIG_PACKETS = 1u << 19;
// 256 points (code 8), X and Z (bits 0 and 1), one reflection (bit 20).
constexpr uint32_t XZ_256 = 0x00108003u;

class Containers : public StreamingHandle {
protected:
  // The sizes come back through pointers because a gtest ASSERT can only stand in a function that
  // returns void. A failure leaves only this helper; the calling test runs on. Results above 1
  // pass too, since the library returns 2 for a size it had to adjust.
  void ContainerSize(unsigned int *pWidth, unsigned int *pHeight) {
    ASSERT_GE(s_GetProfileContainerSize(m_Handle, pWidth, pHeight), 1);
  }
};

struct SRearrangementCase {
  uint32_t Value;
  int nResult;
  unsigned int nWidth; // 0: unchanged
};

class Rearrangement : public Containers, public ::testing::WithParamInterface<SRearrangementCase> {};

TEST_P(Rearrangement, SelectionGivesTheContainerWidth) {
  const SRearrangementCase c = GetParam();
  unsigned int nWidth = 0, nHeight = 0;
  // 400 differs from the widths that the accepted values give (1024, 1536 and 2048), so a rejected
  // value that still changed the width would show.
  ASSERT_EQ(s_SetProfileContainerSize(m_Handle, 400, 0), 1);
  EXPECT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, c.Value), c.nResult);
  ContainerSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, c.nWidth != 0 ? c.nWidth : 400u);
  EXPECT_EQ(nHeight, 100u);
}

// The width is points * 2 bytes * selected blocks * reflections: 256 * 2 * 2 * 1 = 1024 for
// XZ_256, and 2048 with a second reflection. Bit 10 adds a third block, 256 * 2 * 3 = 1536, but is
// refused without the others. The point code sits in bits 12 to 15, so 0x5003 carries 5 and 0xB003
// carries 11.
INSTANTIATE_TEST_SUITE_P(Values, Rearrangement,
                         ::testing::Values(SRearrangementCase{XZ_256, 1, 1024},
                                           SRearrangementCase{0x00308003u, 1, 2048},   // two reflections
                                           SRearrangementCase{0x00108403u, 1, 1536},   // bit 10 counts too
                                           SRearrangementCase{0x00108400u, -159, 0},   // bit 10 alone
                                           SRearrangementCase{0x00108200u, -159, 0},   // bit 9 alone
                                           SRearrangementCase{0x00105003u, -159, 0},   // code 5
                                           SRearrangementCase{0x0010B003u, -159, 0},   // code 11
                                           SRearrangementCase{0x00008003u, -159, 0})); // no reflection

TEST_F(Containers, BigPacketsRoundTheHeightUp) {
  unsigned int nWidth = 0, nHeight = 0;
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256), 1);
  ContainerSize(&nWidth, &nHeight);
  ASSERT_EQ(nWidth, 1024u);
  ASSERT_EQ(nHeight, 100u);
  // 1024 x 112 is the first whole multiple of 16384 from a height of 100.
  EXPECT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256 | BIG_PACKETS), 2);
  EXPECT_EQ(s_GetProfileContainerSize(m_Handle, &nWidth, &nHeight), 1);
  EXPECT_EQ(nHeight, 112u);
  // 16384 is 8 * 2048 and 1000 is 8 * 125, so the height has to supply the whole factor 2048. The
  // requested 100 becomes 2048, and the result 2 reports the adjustment.
  EXPECT_EQ(s_SetProfileContainerSize(m_Handle, 1000, 100), 2);
  ContainerSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, 1000u);
  EXPECT_EQ(nHeight, 2048u);
  EXPECT_EQ(s_SetProfileContainerSize(m_Handle, 4096, 4), 1) << "16384 bytes already";
  // Zero keeps the current width or height, so this call succeeds and leaves 4096 x 4.
  EXPECT_EQ(s_SetProfileContainerSize(m_Handle, 0, 0), 1);
  // The two rejected calls must not store part of their arguments: the read after them still finds
  // 4096 x 4.
  EXPECT_EQ(s_SetProfileContainerSize(m_Handle, 1002, 0), ERROR_SETTING_CONTAINER_WIDTH);
  EXPECT_EQ(s_SetProfileContainerSize(m_Handle, 0, 5000), ERROR_SETTING_CONTAINER_SIZE);
  ContainerSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, 4096u);
  EXPECT_EQ(nHeight, 4u);
}

struct SPacketCase {
  uint32_t Rearrangement;
  unsigned int nContainerWidth; // 0: as the rearrangement gives it
  unsigned int nPacketBefore;
  unsigned int nPacketDuring;
};

class ContainerPacketSize : public Containers, public ::testing::WithParamInterface<SPacketCase> {};

TEST_P(ContainerPacketSize, TransferUsesItAndRestoresTheOldOne) {
  const SPacketCase c = GetParam();
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, c.Rearrangement), 1);
  if (c.nContainerWidth != 0) {
    ASSERT_GE(s_SetProfileContainerSize(m_Handle, c.nContainerWidth, 0), 1);
  }
  ASSERT_GE(s_SetPacketSize(m_Handle, c.nPacketBefore), 1);
  unsigned int nWidth = 0, nHeight = 0, nPacket = 0;
  ContainerSize(&nWidth, &nHeight);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  // A successful start returns the bytes of one container, for example 1024 * 100 = 102400.
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), static_cast<int>(nWidth * nHeight));
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 7u << 29);
  // This has to be read while the transfer runs, because the stop puts the caller's packet size
  // back.
  ASSERT_GE(s_GetPacketSize(m_Handle, &nPacket), 1);
  EXPECT_EQ(nPacket, c.nPacketDuring);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 0), 1);
  for (unsigned int nSize : received.SizesCopy())
    EXPECT_EQ(nSize, nWidth * nHeight);
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 2u << 29);
  ASSERT_GE(s_GetPacketSize(m_Handle, &nPacket), 1);
  EXPECT_EQ(nPacket, c.nPacketBefore);
}

// The expected sizes fit halving the width until it is no larger than the packet size set before:
// 1024 already fits into 4096, and 3000 goes over 1500 to 750 for a limit of 1024. 3000 / 3 = 1000
// would fit as well but is not what is expected.
INSTANTIATE_TEST_SUITE_P(Cases, ContainerPacketSize,
                         ::testing::Values(SPacketCase{XZ_256, 0, 4096, 1024}, SPacketCase{XZ_256, 3000, 1024, 750},
                                           SPacketCase{0, 0, 1000, 512}));

TEST_F(Containers, RowsEndInTimestampsAndPollingNeedsProfile) {
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256), 1);
  ASSERT_EQ(s_SetProfileContainerSize(m_Handle, 1024, 20), 1);
  std::vector<unsigned char> container;
  std::mutex mutex;
  CReceived &received = NewReceiver();
  // A new container overwrites the one before, so the newest is left after the stop. The lock
  // covers the copy on the receive thread; the checks further down read without it and so must
  // stay behind the stop.
  received.OnFrame = [&](const unsigned char *pData, unsigned int nSize) {
    std::lock_guard<std::mutex> lock(mutex);
    container.assign(pData, pData + nSize);
  };
  RegisterReceiver(received);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), 1024 * 20);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
  std::vector<unsigned char> polled(1024 * 20);
  // The buffer is large enough, as the PROFILE poll after it shows with the same one; it is the
  // reduction of a container to PURE_PROFILE that is refused.
  EXPECT_EQ(s_GetActualProfile(m_Handle, polled.data(), 1024 * 20, PURE_PROFILE, nullptr),
            ERROR_TRANSFER_CANNOT_CONVERT);
  EXPECT_EQ(s_GetActualProfile(m_Handle, polled.data(), 1024 * 20, PROFILE, nullptr), 1024 * 20);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 0), 1);
  ASSERT_EQ(container.size(), 1024u * 20);
  // Row j ends at byte 1024 * (j + 1), and its counter lies in the 16 bytes before that. Rows hold
  // successive profiles, so a step other than one would mean a profile lost or repeated inside the
  // container.
  for (unsigned int j = 1; j < 20; ++j)
    EXPECT_EQ(CounterAt(&container[1024 * j], 1024), CounterAt(&container[1024 * (j - 1)], 1024) + 1) << j;
  // The last row's TimestampBlock ends the container.
  EXPECT_EQ(CounterAt(container.data(), 1024 * 20), CounterAt(&container[1024 * 19], 1024));
  // Selector bit 0 is the Z block, from byte 0; bit 1 the X block after it,
  // whose positions grow from point to point (the row's last 16 bytes are its
  // TimestampBlock).
  auto value = [&](unsigned int nIndex) { return container[2 * nIndex] << 8 | container[2 * nIndex + 1]; };
  // Values are 16 bits wide with the high byte first: index 0 is bytes 0 and 1, and index 256 is
  // bytes 512 and 513, where X begins.
  for (unsigned int p = 0; p < 256; ++p)
    EXPECT_GE(value(p), 32768) << "Z of point " << p;
  // The TimestampBlock starts at byte 1024 - 16 = 1008, which is X point (1008 - 512) / 2 = 248,
  // so the loop ends before it.
  for (unsigned int p = 1; p < 248; ++p)
    EXPECT_GT(value(256 + p), value(256 + p - 1)) << "X of point " << p;
}

TEST_F(Containers, FailedStartRestoresModeAndPacketSize) {
  ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256), 1);
  // 4096 is not the 1024 that a container transfer of this width uses, so a packet size left
  // behind by the failed start would be noticed.
  ASSERT_GE(s_SetPacketSize(m_Handle, 4096), 1);
  m_Scanner.Registers().FailRegister(CHANNEL_REGISTER, 31);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), ERROR_GENERAL_DEVICE_BUSY);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  EXPECT_EQ(Register(VIDEO_MODE_REGISTER), 2u << 29);
  unsigned int nPacket = 0;
  ASSERT_GE(s_GetPacketSize(m_Handle, &nPacket), 1);
  EXPECT_EQ(nPacket, 4096u);
  EXPECT_EQ(m_Bus.Bus().Resources().BandwidthAllocations(), 0u);
  m_Scanner.Registers().ClearRegisterFaults();
  // The same handle starts once the fault is cleared, which shows that the failed attempt left
  // nothing behind that blocks the next one.
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), 1024 * 100);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 0), 1);
}

} // namespace
