// A stop whose release of one bus resource gets no answer still gives back
// every other resource the transfer took, so that later starts find the
// channel and the bandwidth free.
#include "StreamingSupport.h"

#include "SimErrors.h"

namespace {

constexpr unsigned int PROFILE_BYTES = 256 * 64;

struct SLostReleaseCase {
  const char *pName;
  uint32_t nCode; // the release request whose answer is lost
};

void PrintTo(const SLostReleaseCase &c, std::ostream *pStream) { *pStream << c.pName; }

class LostRelease : public StreamingHandle, public ::testing::WithParamInterface<SLostReleaseCase> {
protected:
  void StartAndReceive(CReceived &received) {
    ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(PROFILE_BYTES));
    const size_t nBefore = received.Count.load();
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= nBefore + 2; }));
  }
  // Requests of a code that the driver completed with an error.
  size_t FailedRequests(uint32_t nCode) {
    size_t nCount = 0;
    for (const vkssim::SRequestRecord &record : m_Scanner.Driver().RequestLog())
      if (record.nCode == nCode && record.nError != vkssim::SIM_OK)
        ++nCount;
    return nCount;
  }
};

TEST_P(LostRelease, StopGivesBackEverythingElse) {
  const SLostReleaseCase c = GetParam();
  ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  StartAndReceive(received);

  vkssim::CBusResources &resources = m_Bus.Bus().Resources();
  m_Scanner.Driver().FailNextRequests(c.nCode, 1, vkssim::SIM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  ASSERT_EQ(FailedRequests(c.nCode), 1u);

  // The simulated driver did not carry out the lost request: that resource
  // alone stays taken.
  const bool bResourcesLost = c.nCode == vkssim::CODE_FREE_RESOURCES;
  const bool bChannelLost = c.nCode == vkssim::CODE_FREE_CHANNEL;
  const bool bBandwidthLost = c.nCode == vkssim::CODE_FREE_BANDWIDTH;
  EXPECT_EQ(resources.ResourceAllocations(), bResourcesLost ? 1u : 0u);
  EXPECT_EQ(resources.ChannelsAvailable() == ~0ull, !bChannelLost);
  EXPECT_EQ(resources.BandwidthAllocations(), bBandwidthLost ? 1u : 0u);
  EXPECT_EQ(Register(0xF0F00614u), 0u);

  if (!bChannelLost) {
    // The channel is free again: the next start succeeds and streams.
    StartAndReceive(received);
    EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, LostRelease,
                         ::testing::Values(SLostReleaseCase{"FreeResources", vkssim::CODE_FREE_RESOURCES},
                                           SLostReleaseCase{"FreeChannel", vkssim::CODE_FREE_CHANNEL},
                                           SLostReleaseCase{"FreeBandwidth", vkssim::CODE_FREE_BANDWIDTH}),
                         [](const ::testing::TestParamInfo<SLostReleaseCase> &info) {
                           return std::string(info.param.pName);
                         });

} // namespace
