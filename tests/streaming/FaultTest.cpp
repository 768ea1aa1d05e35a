// Faults during a transfer: time-outs of the driver, a scanner that leaves
// the bus, a handle deleted or disconnected while its receive thread runs.
#include "StreamingSupport.h"

namespace {

// Disturbs running transfers and checks that the receive thread either carries on or ends with its
// bus resources given back. The receiver's atomic count is the main probe: waiting for it to grow
// proves that frames flow, and reading it twice around a pause proves that they have stopped.
// Faults that depend on the stream are set up before the start, so that they apply from the first
// buffers. The last test manages its own bus and handle, because it deletes the handle that the
// fixture would still use in TearDown.
constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;

TEST_F(StreamingHandle, TimedOutBuffersAreQueuedAgainAndFramesGoOn) {
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  SetProfileRate(50, 50); // 1 ms per profile
  m_Scanner.Stream().TimeOutNextBuffers(5);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 30; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  const std::vector<uint32_t> counters = received.CountersCopy();
  // Only a strict rise is required, not steps of one, because profiles may be missed around the
  // time-outs.
  for (size_t i = 1; i < counters.size(); ++i)
    ASSERT_GT(counters[i], counters[i - 1]) << "no frame twice, none out of order";
}

TEST_F(StreamingHandle, ShotTransferWithoutShotsOnlyTimesOut) {
  // With two buffers and about three time-outs of 100 ms each, the shot fired below needs a buffer
  // that was queued again after timing out.
  ASSERT_EQ(s_SetBufferCount(m_Handle, 2), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, SHOT_TRANSFER, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(350)); // three receive time-outs
  EXPECT_EQ(received.Count.load(), 0u);
  // Time-outs alone must not end the transfer; the receive thread keeps waiting for a shot.
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 1);
  ASSERT_EQ(s_MultiShot(m_Handle, 1), 1);
  EXPECT_TRUE(WaitFor([&] { return received.Count.load() == 1; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, SHOT_TRANSFER, 0), 1);
}

// False removes the scanner by a call from the test thread; true lets the stream remove it by
// itself after 50 frames.
class ScannerLeaves : public StreamingHandle, public ::testing::WithParamInterface<bool> {};

TEST_P(ScannerLeaves, ReceiveThreadEndsAndTheHandleStaysUsable) {
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  const bool bAfterFrames = GetParam();
  // The removal is armed before the start so that the frame count covers the whole stream. The
  // wait for 20 frames further down stays below the 50, so it can be met before the scanner goes.
  if (bAfterFrames)
    m_Scanner.Stream().RemoveAfterFrames(50);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 20; }));
  if (!bAfterFrames)
    m_Scanner.Remove();
  // Nobody has called stop yet: the state must drop to 0 because the receive thread itself notices
  // the loss. Only then is the count final enough to compare later.
  ASSERT_TRUE(WaitFor([&] { return s_IsTransferingProfiles(m_Handle) == 0; }));
  const size_t nCount = received.Count.load();
  if (bAfterFrames) {
    EXPECT_LE(nCount, 50u);
  }
  // Stopping a transfer that has already ended still succeeds, so a caller can clean up in the
  // usual way.
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  unsigned char buffer[16384];
  EXPECT_EQ(s_GetActualProfile(m_Handle, buffer, sizeof(buffer), PROFILE, nullptr), ERROR_TRANSFER_NOT_STARTED);
  EXPECT_EQ(received.Count.load(), nCount);
  EXPECT_LT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 0) << "the scanner is gone";
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScannerLeaves, ::testing::Values(false, true));

TEST_F(StreamingHandle, DisconnectWhileTransferringEndsTheThread) {
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  // The container mode changes the video mode register, which gives the disconnect something to
  // restore besides the stream and the bus resources.
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 3; }));
  ASSERT_EQ(s_Disconnect(m_Handle), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  // The count is taken after the disconnect returned, so one more callback during the 50 ms pause
  // would mean that the thread outlived it.
  const size_t nCount = received.Count.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(received.Count.load(), nCount);
  EXPECT_EQ(m_Bus.Bus().Resources().ResourceAllocations(), 0u);
  EXPECT_EQ(m_Scanner.Stream().Listening(), false);
  uint32_t nMode = 0;
  ASSERT_EQ(0u, m_Scanner.Registers().Read(VIDEO_MODE_REGISTER, &nMode));
  EXPECT_EQ(nMode, 2u << 29) << "the container mode is left";
  // The scanner can be used again.
  ASSERT_EQ(s_Connect(m_Handle), 1);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  // The receiver was not registered again, so growth here also shows that the registration
  // survives a disconnect and reconnect.
  const size_t nAgain = received.Count.load();
  EXPECT_TRUE(WaitFor([&] { return received.Count.load() > nAgain; }));
}

TEST(StreamingHandleLife, DeletingAHandleThatTransfersStopsEverything) {
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  std::atomic<size_t> nFrames{0};
  // A lambda without captures converts to the plain function pointer the library takes, so the
  // counter travels through pUser. It is atomic because the receive thread adds to it while the
  // test reads it.
  auto callback = [](const unsigned char *, unsigned int, void *pUser) {
    static_cast<std::atomic<size_t> *>(pUser)->fetch_add(1);
  };
  DeviceHandle h = s_CreateVKSFirewire();
  ASSERT_EQ(s_Connect(h), 1);
  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, 1), 1);
  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, 1), 1);
  ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, callback, &nFrames), 1);
  ASSERT_GT(s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return nFrames.load() >= 10; }));
  // Deleted without a stop or a disconnect first, so this one call has to end the thread and free
  // the channel resources and bandwidth.
  ASSERT_EQ(s_DelDevice(h), 1);
  const size_t nCount = nFrames.load();
  // At 20 us per profile, 20 ms is time for about 1000 more callbacks.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(nFrames.load(), nCount) << "no callback after the handle is gone";
  EXPECT_FALSE(scanner.Stream().Listening());
  EXPECT_EQ(bus.Bus().Resources().ResourceAllocations(), 0u);
  EXPECT_EQ(bus.Bus().Resources().BandwidthAllocations(), 0u);
}

} // namespace
