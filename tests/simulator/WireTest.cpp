// Requests to a simulated device over its socket: framing, record layouts,
// the driver's checks and the injected faults.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "PrivateBus.h"
#include "SimErrors.h"
#include "platform/DeviceRequest.h"

using namespace vkssim;

namespace {

// Each request goes through Send, which passes the socket path, a control code and raw input bytes
// to vks::SendDeviceRequest and hands back its result, the returned length and the output buffer.
// Le builds the little-endian words of a record, and LeAt and BusOrder take answers apart. The
// fixture gives every test its own bus with one scanner, so logs, fault counters and registers
// start fresh. Several tests also look behind the socket at the scanner's registers, its request
// log or the bus's allocation counts, to check what a request did and not just what it answered.
constexpr uint32_t READ = 0x2220DC, WRITE = 0x2220E0, SPEC = 0x2220EC, SPEED = 0x222058;

// Shifts make the layout independent of the host's byte order: Le({0xF0F00810}) gives 10 08 F0 F0.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t nWord : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(nWord >> (8 * i)));
  return bytes;
}

// The caller must make sure that nOffset + 3 lies inside bytes. The cast comes before the shift so
// that a top byte of 0x80 or more does not overflow a signed int.
uint32_t LeAt(const std::vector<uint8_t> &bytes, size_t nOffset) {
  uint32_t nValue = 0;
  for (int i = 0; i < 4; ++i)
    nValue |= static_cast<uint32_t>(bytes[nOffset + i]) << (8 * i);
  return nValue;
}

// nResult is 0 on success and an error code otherwise. Out keeps the full capacity asked for,
// whatever nReturned says.
struct SAnswer {
  int nResult;
  uint32_t nReturned;
  std::vector<uint8_t> Out;
};

SAnswer Send(const std::string &path, uint32_t nCode, const std::vector<uint8_t> &in, uint32_t nCapacity) {
  // The 0xEE filling makes bytes the call did not write stand out; with zeros, a missing answer
  // could pass for a register holding 0.
  SAnswer answer{0, 0, std::vector<uint8_t>(nCapacity, 0xEE)};
  answer.nResult = vks::SendDeviceRequest(path, nCode, in.data(), static_cast<uint32_t>(in.size()), answer.Out.data(),
                                          nCapacity, &answer.nReturned);
  return answer;
}

// A register read as the wire carries it: the value's bytes in bus order.
SAnswer ReadRegister(const std::string &path, uint32_t nAddress) { return Send(path, READ, Le({nAddress, 0}), 8); }

// The value sits behind the 4 address bytes and is big-endian, while the address is little-endian,
// so LeAt would give it reversed. Needs at least 8 bytes.
uint32_t BusOrder(const std::vector<uint8_t> &bytes) {
  return static_cast<uint32_t>(bytes[4]) << 24 | static_cast<uint32_t>(bytes[5]) << 16 |
         static_cast<uint32_t>(bytes[6]) << 8 | bytes[7];
}

class Wire : public ::testing::Test {
protected:
  // Must stay declared before m_Scanner, whose initialiser calls AddScanner on it.
  CPrivateBus m_Bus;
  CSimDevice &m_Scanner = m_Bus.AddScanner();
  const std::string &Path() { return m_Scanner.Path(); }
};

} // namespace

TEST_F(Wire, ReadCarriesTheRegisterMostSignificantByteFirst) {
  SAnswer answer = ReadRegister(Path(), 0xF0000404u);
  ASSERT_EQ(0, answer.nResult);
  EXPECT_EQ(8u, answer.nReturned);
  EXPECT_EQ(0xF0000404u, LeAt(answer.Out, 0));
  EXPECT_EQ(0, std::memcmp(&answer.Out[4], "1394", 4));
}

TEST_F(Wire, WriteTakesTheRegisterMostSignificantByteFirst) {
  // The finished record is 10 08 F0 F0 01 02 03 04: address little-endian, value in bus order.
  std::vector<uint8_t> in = Le({0xF0F00810u});
  for (uint8_t nByte : {0x01, 0x02, 0x03, 0x04})
    in.push_back(nByte);
  ASSERT_EQ(0, Send(Path(), WRITE, in, 8).nResult);
  uint32_t nValue = 0;
  // Read straight from the register, not over the socket: a byte swap made in both directions
  // would cancel out in a round trip. It also leaves the log at one entry.
  ASSERT_EQ(SIM_OK, m_Scanner.Registers().Read(0xF0F00810u, &nValue));
  EXPECT_EQ(0x01020304u, nValue);
  const std::vector<SRequestRecord> log = m_Scanner.Driver().RequestLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(WRITE, log[0].nCode);
  EXPECT_EQ(0xF0F00810u, log[0].nAddress);
}

TEST_F(Wire, SmallAddressesAreCommandRegisterOffsets) {
  SAnswer mode = ReadRegister(Path(), 0x604);
  ASSERT_EQ(0, mode.nResult);
  EXPECT_EQ(2u << 29, BusOrder(mode.Out));
  EXPECT_EQ(0x604u, LeAt(mode.Out, 0)); // the address comes back as given
  // Offset 0x2FC. The register holds a distance from 0xF0000000 in 4-byte units: 0x003801C0 * 4 =
  // 0xE00700, hence 0xF0E00700.
  SAnswer block = ReadRegister(Path(), 0x2E0 + 4 * 7);
  ASSERT_EQ(0, block.nResult);
  EXPECT_EQ(0xF0E00700u, 0xF0000000u + 4 * BusOrder(block.Out));
  // The log keeps the full address after translation, unlike the answer, which echoes 0x604.
  EXPECT_EQ(0xF0F00604u, m_Scanner.Driver().RequestLog()[0].nAddress);
}

TEST_F(Wire, DriverRefusesMalformedRequests) {
  // Rows differ in code, input or capacity so that each reaches one check. The offset 0x0F200000
  // added to the command base 0xF0F00000 gives 0x100100000, which no longer fits in 32 bits.
  struct SCase {
    const char *pWhat;
    uint32_t nCode;
    std::vector<uint8_t> In;
    uint32_t nCapacity;
    int nExpected;
  } cases[] = {
      {"unknown code", 0x222000, Le({0, 0}), 8, static_cast<int>(SIM_ERROR_INVALID_FUNCTION)},
      {"read record too short", READ, Le({0xF0000404u}), 8, static_cast<int>(SIM_ERROR_INVALID_PARAMETER)},
      {"read record too long", READ, Le({0xF0000404u, 0, 0}), 12, static_cast<int>(SIM_ERROR_INVALID_PARAMETER)},
      {"no room for the answer", READ, Le({0xF0000404u, 0}), 4, static_cast<int>(SIM_ERROR_INSUFFICIENT_BUFFER)},
      {"unaligned address", READ, Le({0xF0000406u, 0}), 8, static_cast<int>(SIM_ERROR_INVALID_PARAMETER)},
      {"no register there", READ, Le({0xF0D00000u, 0}), 8, static_cast<int>(SIM_ERROR_INVALID_ADDRESS)},
      {"offset beyond the address space", READ, Le({0x0F200000u, 0}), 8, static_cast<int>(SIM_ERROR_INVALID_ADDRESS)},
      {"speed query with unknown flags", SPEED, std::vector<uint8_t>(268, 0), 268, 0},
  };
  // The row above can only fill its 268 bytes with one value, so the flag byte and the expected
  // error are set here. The index is the row's position: a row inserted before it must move both
  // lines.
  cases[7].In[0] = 2;
  cases[7].nExpected = static_cast<int>(SIM_ERROR_INVALID_PARAMETER);
  for (const SCase &c : cases) {
    SAnswer answer = Send(Path(), c.nCode, c.In, c.nCapacity);
    EXPECT_EQ(c.nExpected, answer.nResult) << c.pWhat;
    EXPECT_EQ(0u, answer.nReturned) << c.pWhat;
  }
}

TEST_F(Wire, DeviceSpecAndSpeeds) {
  SAnswer spec = Send(Path(), SPEC, Le({0, 0}), 8);
  ASSERT_EQ(0, spec.nResult);
  EXPECT_EQ(0x00A02Du, LeAt(spec.Out, 0));
  EXPECT_EQ(0x000102u, LeAt(spec.Out, 4));
  for (uint32_t nFlags : {0u, 1u}) {
    // Flags are in the first word, the speed comes back in the last one, at offset 264.
    std::vector<uint8_t> in(268, 0);
    in[0] = static_cast<uint8_t>(nFlags);
    SAnswer speed = Send(Path(), SPEED, in, 268);
    ASSERT_EQ(0, speed.nResult);
    EXPECT_EQ(4u, LeAt(speed.Out, 264));
  }
}

TEST_F(Wire, FailedAccessesCountDownAndLeaveOtherRequests) {
  // Only register reads and writes use up the count: the SPEC request passes, the next read and
  // write fail, and the read after them succeeds.
  m_Scanner.Driver().FailNextAccesses(2, SIM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(0, Send(Path(), SPEC, Le({0, 0}), 8).nResult);
  EXPECT_EQ(121, ReadRegister(Path(), 0xF0000404u).nResult);
  EXPECT_EQ(121, Send(Path(), WRITE, Le({0xF0F00810u, 0}), 8).nResult);
  EXPECT_EQ(0, ReadRegister(Path(), 0xF0000404u).nResult);
  uint32_t nThreshold = 0;
  m_Scanner.Registers().Read(0xF0F00810u, &nThreshold);
  // The refused write carried 0, so a nonzero value proves it was not stored. This relies on the
  // register starting nonzero.
  EXPECT_NE(0u, nThreshold) << "a timed-out write must not reach the register";
}

TEST_F(Wire, HangUpClosesWithoutAnswerThenServesAgain) {
  m_Scanner.HangUpNextRequests(1);
  EXPECT_EQ(vks::SYSTEM_ERROR_DEVICE_NOT_CONNECTED, ReadRegister(Path(), 0xF0000404u).nResult);
  EXPECT_EQ(0, ReadRegister(Path(), 0xF0000404u).nResult);
}

TEST_F(Wire, RemovedDeviceLeavesTheBus) {
  // The second request is still answered; the third finds no socket path, which is a different
  // error from the dropped connection of a hang-up.
  m_Scanner.RemoveAfterRequests(2);
  EXPECT_EQ(0, ReadRegister(Path(), 0xF0000404u).nResult);
  EXPECT_EQ(0, ReadRegister(Path(), 0xF0000404u).nResult);
  EXPECT_EQ(vks::DEVICE_PATH_UNAVAILABLE, ReadRegister(Path(), 0xF0000404u).nResult);
  EXPECT_FALSE(m_Scanner.IsPresent());
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(Wire, SurvivesOversizeAndSilentClients) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Path().c_str());
  // A client that connects and leaves without a word.
  int nSilent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(nSilent, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  ::close(nSilent);
  // A request that announces more input than any request has.
  int nGreedy = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(nGreedy, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  // Code, input length, output capacity. No input follows, so the device must refuse from these 12
  // bytes alone; waiting for the announced input would leave the recv below blocked.
  const std::vector<uint8_t> header = Le({READ, 0x7FFFFFFFu, 8});
  ASSERT_EQ(12, ::send(nGreedy, header.data(), header.size(), 0));
  uint8_t answer[8] = {};
  ASSERT_EQ(8, ::recv(nGreedy, answer, 8, MSG_WAITALL));
  EXPECT_EQ(SIM_ERROR_INVALID_PARAMETER, LeAt(std::vector<uint8_t>(answer, answer + 8), 0));
  ::close(nGreedy);
  EXPECT_EQ(0, ReadRegister(Path(), 0xF0000404u).nResult);
}

TEST_F(Wire, BusResourcesAreSharedAndReturned) {
  CSimDevice &second = m_Bus.AddScanner([] {
    SScannerSettings settings;
    settings.SerialNumber = 2;
    return settings;
  }());
  // Offset 4 of the answer is the bandwidth left, offset 8 a mask with one bit per free channel.
  SAnswer query = Send(Path(), 0x22203C, Le({4, 0, 0, 0}), 16);
  ASSERT_EQ(0, query.nResult);
  EXPECT_EQ(5000u, LeAt(query.Out, 4));
  EXPECT_EQ(0xFFFFFFFFu, LeAt(query.Out, 8));

  SAnswer bandwidth = Send(Path(), 0x222014, Le({4096, 4, 0, 0, 0}), 20);
  ASSERT_EQ(0, bandwidth.nResult);
  // Asked through the other scanner, yet the first one's share is gone: 5000 - 4096 = 904, too
  // little for the 1024 requested next.
  SAnswer rest = Send(second.Path(), 0x22203C, Le({4, 0, 0, 0}), 16);
  EXPECT_EQ(904u, LeAt(rest.Out, 4));
  EXPECT_EQ(static_cast<int>(SIM_ERROR_NO_RESOURCES),
            Send(second.Path(), 0x222014, Le({1024, 4, 0, 0, 0}), 20).nResult);

  // Taking channel 0 clears bit 0 of the mask, giving 0xFFFFFFFE. The second scanner is then
  // refused channel 0 but gets channel 1.
  SAnswer channel = Send(Path(), 0x222018, Le({0, 0, 0, 0}), 16);
  ASSERT_EQ(0, channel.nResult);
  EXPECT_EQ(0u, LeAt(channel.Out, 4));
  EXPECT_EQ(0xFFFFFFFEu, LeAt(channel.Out, 8));
  EXPECT_EQ(static_cast<int>(SIM_ERROR_NO_RESOURCES), Send(second.Path(), 0x222018, Le({0, 0, 0, 0}), 16).nResult);
  EXPECT_EQ(0, Send(second.Path(), 0x222018, Le({1, 0, 0, 0}), 16).nResult);

  SAnswer resources = Send(Path(), 0x22201C, Le({4, 9, 0, 4096, 21, 16384, 1, 0}), 32);
  ASSERT_EQ(0, resources.nResult);
  EXPECT_EQ(1u, m_Bus.Bus().Resources().ResourceAllocations());
  EXPECT_EQ(static_cast<int>(SIM_ERROR_INVALID_PARAMETER),
            Send(Path(), 0x22201C, Le({3, 9, 0, 4096, 21, 16384, 1, 0}), 32).nResult);

  // Resources and bandwidth are freed by the handle from their answers, at offsets 28 and 8; a
  // channel is freed by its number.
  EXPECT_EQ(0, Send(Path(), 0x222030, Le({LeAt(resources.Out, 28)}), 0).nResult);
  EXPECT_EQ(0, Send(Path(), 0x22202C, Le({0}), 0).nResult);
  EXPECT_EQ(0, Send(Path(), 0x222028, Le({LeAt(bandwidth.Out, 8)}), 0).nResult);
  // A handle or channel already given back is refused, so a double free cannot disturb the counts
  // checked below.
  EXPECT_EQ(static_cast<int>(SIM_ERROR_INVALID_PARAMETER),
            Send(Path(), 0x222028, Le({LeAt(bandwidth.Out, 8)}), 0).nResult);
  EXPECT_EQ(static_cast<int>(SIM_ERROR_INVALID_PARAMETER), Send(Path(), 0x22202C, Le({0}), 0).nResult);
  EXPECT_EQ(0u, m_Bus.Bus().Resources().BandwidthAllocations());
  EXPECT_EQ(0u, m_Bus.Bus().Resources().ResourceAllocations());
}

TEST(Bus, NamesDevicesInTheOrderTheyJoin) {
  CPrivateBus bus;
  CSimDevice &first = bus.AddScanner();
  CSimDevice &other = bus.AddOtherDevice();
  EXPECT_EQ(bus.Directory() + "/node00-kestrel-photon-vks4100-00c0ffee", first.Path());
  EXPECT_EQ(std::string::npos, other.Path().find("kestrel-photon"));
  // Paths compare as text, so sorting them gives the order of joining.
  EXPECT_LT(first.Path(), other.Path());
  std::string error;
  SScannerSettings same;
  same.SocketName = "node00-kestrel-photon-vks4100-00c0ffee";
  // A socket name already taken yields no device, and the reason goes into error.
  EXPECT_EQ(nullptr, bus.Bus().AddDevice(same, &error));
  EXPECT_NE(std::string::npos, error.find("another device"));
}
