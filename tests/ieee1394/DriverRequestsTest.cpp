// The driver request functions: their records on the wire, and what they
// make of devices that fail, vanish or answer nonsense.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "WireWords.h"
#include "ieee1394/DriverRequests.h"
#include "platform/DeviceRequest.h"
#include "simulator/PrivateBus.h"

using namespace vks;

namespace {

class DriverRequests : public ::testing::Test {
protected:
  CPrivateBus m_Bus;
  // Uses m_Bus in its initialiser and therefore has to follow it.
  vkssim::CSimDevice &m_Scanner = m_Bus.AddScanner();
  const std::string &Path() { return m_Scanner.Path(); }
};

// A device that answers one request with the given raw bytes, then hangs up.
class CScriptedDevice {
public:
  // Binding and listening happen before the thread starts, so a client can connect as soon as the
  // constructor returns, even if accept has not been reached yet.
  CScriptedDevice(const std::string &path, std::vector<uint8_t> answer) : m_Path(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(0, ::bind(m_nListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    EXPECT_EQ(0, ::listen(m_nListen, 4));
    // The answer is captured by copy because the thread outlives the constructor's parameter.
    m_Thread = std::thread([this, answer] {
      int nConnection = ::accept(m_nListen, nullptr, nullptr);
      if (nConnection < 0)
        return;
      // The request is taken off the socket, but its content has no influence on the answer.
      uint8_t request[64];
      [[maybe_unused]] ssize_t nRead = ::recv(nConnection, request, sizeof(request), 0);
      // An empty answer means hanging up at once, so the client meets the end of the stream where
      // it expects a header.
      if (!answer.empty()) [[maybe_unused]]
        ssize_t nSent = ::send(nConnection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(nConnection);
    });
  }
  ~CScriptedDevice() {
    // The thread ends only after accept has returned, so each device needs one client connection
    // before it goes out of scope. The listening socket is closed after the join because the
    // thread still uses it until then.
    m_Thread.join();
    ::close(m_nListen);
    ::unlink(m_Path.c_str());
  }

private:
  std::string m_Path;
  int m_nListen = -1;
  std::thread m_Thread;
};

} // namespace

TEST_F(DriverRequests, RegisterValuesCrossTheWireInBusOrder) {
  uint32_t nValue = 0;
  EXPECT_EQ(0, driver::ReadDWORD(Path(), 0xF0000410u, &nValue));
  EXPECT_EQ(0x00C0FFEEu, nValue);
  EXPECT_EQ(0, driver::WriteDWORD(Path(), 0xF0F00810u, 0x11223344u));
  uint32_t nStored = 0;
  // Reads the simulator's register directly, without the wire, so a byte swap made on both the
  // write and the read path could not cancel itself out.
  m_Scanner.Registers().Read(0xF0F00810u, &nStored);
  EXPECT_EQ(0x11223344u, nStored);
  EXPECT_EQ(0, driver::ReadDWORD(Path(), 0x604, &nValue)); // command register offset
  // 2 in the top three bits of the word, 0x40000000.
  EXPECT_EQ(2u << 29, nValue);
}

TEST_F(DriverRequests, DeviceErrorsComeBackAsTheirCodes) {
  // Preset to 7 so that the 0 expected after the failure shows that the output is cleared and not
  // just left alone.
  uint32_t nValue = 7;
  EXPECT_EQ(487, driver::ReadDWORD(Path(), 0xF0D00000u, &nValue));
  EXPECT_EQ(0u, nValue);
  // The same address can be read, as the test above does; only the write is refused.
  EXPECT_EQ(5, driver::WriteDWORD(Path(), 0xF0000410u, 1));
  // Queues one failure with code 121, which the next access uses up.
  m_Scanner.Driver().FailNextAccesses(1, 121);
  EXPECT_EQ(121, driver::ReadDWORD(Path(), 0xF0000410u, &nValue));
}

TEST_F(DriverRequests, PathThatCannotBeOpened) {
  const std::string missing = m_Bus.Directory() + "/node09-kestrel-photon-gone";
  uint32_t nValue = 7;
  // -1 tells a path that could not be opened from the positive codes a device sends back.
  EXPECT_EQ(-1, driver::ReadDWORD(missing, 0xF0000410u, &nValue));
  EXPECT_EQ(0u, nValue);
  EXPECT_EQ(-1, driver::WriteDWORD(missing, 0xF0F00810u, 1));
  EXPECT_EQ(-1, driver::ReadDWORD(std::string(200, 'x'), 0xF0000410u, &nValue)); // no socket path that long
  driver::SDeviceSpec spec{1, 1};
  EXPECT_FALSE(driver::GetDeviceSpec(missing, &spec));
  uint32_t nSpeed = 0;
  EXPECT_FALSE(driver::GetMaxSpeed2VKS(missing, 0, &nSpeed));
  EXPECT_FALSE(driver::FreeChannel(missing, 0));
}

TEST_F(DriverRequests, IdentityAndSpeed) {
  driver::SDeviceSpec spec{0, 0};
  ASSERT_TRUE(driver::GetDeviceSpec(Path(), &spec));
  EXPECT_EQ(0x00A02Du, spec.ulSpecification);
  EXPECT_EQ(0x000102u, spec.ulVersion);
  uint32_t nSpeed = 0;
  ASSERT_TRUE(driver::GetMaxSpeed2VKS(Path(), 1, &nSpeed));
  EXPECT_EQ(4u, nSpeed);
  // The log is copied here, before InitializeRequest below, so it holds just the two queries.
  const auto log = m_Scanner.Driver().RequestLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(driver::IOCTL_GET_DEVICE_SPEC, log[0].nCode);
  EXPECT_EQ(driver::IOCTL_GET_MAX_SPEED, log[1].nCode);
  EXPECT_EQ(1u, log[1].nAddress); // the flags word
  EXPECT_EQ(0, driver::InitializeRequest(Path()));
}

TEST_F(DriverRequests, ResourcesAreTakenAndGivenBack) {
  vkssim::CBusResources &resources = m_Bus.Bus().Resources();
  uint32_t nAvailable = 0;
  uint64_t nChannels = 0;
  // Nothing is allocated yet: the whole cycle is available and all 64 channel bits are set.
  ASSERT_TRUE(driver::QueryResources(Path(), 4, &nAvailable, &nChannels));
  EXPECT_EQ(vkssim::BUS_BYTES_PER_CYCLE_S400, nAvailable);
  EXPECT_EQ(~0ull, nChannels);

  // 99 is no valid channel number (they run from 0 to 63), so the 37 expected later must come from
  // the call.
  uint32_t nBandwidth = 0, nChannel = 99, nResource = 0;
  ASSERT_TRUE(driver::AllocateBandwidth(Path(), 1024, 4, &nBandwidth));
  ASSERT_TRUE(driver::AllocateChannel(Path(), 37, &nChannel, &nChannels));
  EXPECT_EQ(37u, nChannel);
  // A set bit is a free channel; taking channel 37 clears bit 37 and leaves the other 63 set.
  EXPECT_EQ(~(1ull << 37), nChannels);
  EXPECT_EQ(~(1ull << 37), resources.ChannelsAvailable());
  ASSERT_TRUE(driver::AllocateResources(
      Path(), driver::SResourceRequest{4, driver::RESOURCE_FLAGS_RECEIVE_STRIP, 37, 1024, 21, 16384, 1}, &nResource));
  EXPECT_EQ(1u, resources.ResourceAllocations());
  ASSERT_TRUE(driver::QueryResources(Path(), 2, &nAvailable, &nChannels));
  // Speed 2 is half as fast as speed 4, so what is left of the cycle holds half as many bytes. The
  // 1024 bytes are deducted once, for AllocateBandwidth, although the resource request names 1024
  // as well.
  EXPECT_EQ((vkssim::BUS_BYTES_PER_CYCLE_S400 - 1024) / 2, nAvailable);

  // The refused call must not disturb the first allocation, which is still there to be freed
  // below.
  EXPECT_FALSE(driver::AllocateChannel(Path(), 37, &nChannel, &nChannels)); // taken
  EXPECT_TRUE(driver::FreeResources(Path(), nResource));
  EXPECT_TRUE(driver::FreeChannel(Path(), 37));
  EXPECT_TRUE(driver::FreeBandwidth(Path(), nBandwidth));
  EXPECT_FALSE(driver::FreeBandwidth(Path(), nBandwidth)); // once only
  // Everything is back to the initial state, including after the refused second release.
  EXPECT_EQ(0u, resources.BandwidthAllocations());
  EXPECT_EQ(~0ull, resources.ChannelsAvailable());
}

// Each answer starts with two 32-bit words, the error code and the number of output bytes that
// follow. The cases break one expectation each: a missing or short header, a length above the
// room, fewer bytes than announced, a record of 4 bytes where 8 are needed, and the code
// 0x80000001, which is larger than the int maximum 0x7FFFFFFF.
TEST(DriverAnswers, MalformedAnswersFailWithoutReadingPastThem) {
  struct SCase {
    const char *pWhat;
    std::vector<uint8_t> Answer;
    // A connection that ends too early counts as a lost device; an answer that arrives but makes
    // no sense counts as an I/O error.
    int nExpected;
  } cases[] = {
      {"no answer at all", {}, SYSTEM_ERROR_DEVICE_NOT_CONNECTED},
      {"half a header", std::vector<uint8_t>{0, 0}, SYSTEM_ERROR_DEVICE_NOT_CONNECTED},
      {"more output than room for it", Words({0, 16}, 16), SYSTEM_ERROR_IO_DEVICE},
      {"output cut short", Words({0, 8}, 4), SYSTEM_ERROR_DEVICE_NOT_CONNECTED},
      {"success with half a record", Words({0, 4}, 4), SYSTEM_ERROR_IO_DEVICE},
      {"an error code beyond the int range", Words({0x80000001u, 0}), SYSTEM_ERROR_IO_DEVICE},
  };
  CPrivateBus bus;
  for (const SCase &c : cases) {
    // The same path serves every case, which works because the device's destructor unlinks the
    // socket before the next one binds it.
    const std::string path = bus.Directory() + "/scripted";
    CScriptedDevice device(path, c.Answer);
    uint32_t nValue = 7;
    EXPECT_EQ(c.nExpected, driver::ReadDWORD(path, 0xF0000410u, &nValue)) << c.pWhat;
    EXPECT_EQ(0u, nValue) << c.pWhat;
  }
}
