// The fake firewire kernel driven as a kernel client drives /dev/fw*: nodes
// and descriptors, GET_INFO, quadlet requests, bus resets, isochronous
// resources, a node leaving the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "CdevClient.h"
#include "ConfigRom.h"
#include "FakeFirewireBus.h"
#include "ScannerRegisters.h"
#include "common/WaitFor.h"

namespace {

// A writable register that keeps the values these tests store. Addresses passed to the helpers
// have 32 bits; the raw requests in the malformed cases carry the full 48, with 0xFFFF in front,
// as in 0xFFFFF0F00614.
constexpr uint32_t REG_SHUTTER = 0xF0F0081Cu;

// Fixture with one fake bus and one default scanner, which joins as /dev/fw1 behind the host's
// /dev/fw0. Descriptors opened through OpenNode are closed when the test ends, even after a failed
// assertion.
class FakeKernel : public ::testing::Test {
protected:
  // AddScanner fills m_Path through the pointer while m_Scanner is being initialized, so m_Fake
  // and m_Path must both be constructed before it. The declaration order of the members ensures
  // this.
  FakeKernel() : m_Scanner(m_Fake.AddScanner({}, &m_Path)) {}
  ~FakeKernel() override {
    // Runs before the members are destroyed, so the kernel still exists here. A descriptor the
    // test closed itself just gets EBADF again.
    for (int nDescriptor : m_Opened)
      Kernel().Close(nDescriptor);
  }

  CFakeFirewireKernel &Kernel() { return m_Fake.Kernel(); }
  // A descriptor that is closed with the test (closing it twice is harmless).
  int OpenNode(const std::string &path) {
    // A failed open is reported but does not stop the test: the -1 is still recorded and returned.
    const int nDescriptor = Kernel().Open(path);
    EXPECT_GE(nDescriptor, CFakeFirewireKernel::FIRST_DESCRIPTOR) << path;
    m_Opened.push_back(nDescriptor);
    return nDescriptor;
  }
  // Reads the simulated device directly, past the fake kernel and the simulated driver. It
  // therefore uses up no injected fault and shows what a request really left in the register.
  uint32_t SimRegister(uint32_t nAddress) {
    uint32_t nValue = 0;
    EXPECT_EQ(0u, m_Scanner.Registers().Read(nAddress, &nValue));
    return nValue;
  }
  // Asks for the generation at the moment of the call, so the request stays valid after earlier
  // bus resets. Tests that need a stale generation call QuadletRequest themselves.
  SResponse Read(int nDescriptor, uint32_t nAddress) {
    return QuadletRequest(Kernel(), nDescriptor, TCODE_READ_QUADLET_REQUEST, nAddress, 0, Kernel().Generation());
  }
  SResponse Write(int nDescriptor, uint32_t nAddress, uint32_t nValue) {
    return QuadletRequest(Kernel(), nDescriptor, TCODE_WRITE_QUADLET_REQUEST, nAddress, nValue, Kernel().Generation());
  }

  // Order matters: m_Scanner refers to a device inside m_Fake, and its initializer writes m_Path.
  CFakeFirewireBus m_Fake;
  std::string m_Path;
  vkssim::CSimDevice &m_Scanner;
  std::vector<int> m_Opened;
};

// The entries of a ROM directory at quadlet nAt: key byte and value.
std::vector<std::pair<uint32_t, uint32_t>> Directory(const std::vector<uint32_t> &rom, size_t nAt) {
  // The upper 16 bits of the directory's first quadlet count the entries after it. Each entry has
  // its key in the top 8 bits and its value in the other 24: 0x1200A02D becomes {0x12, 0x00A02D}.
  // A start beyond the ROM gives an empty list, and a length that runs past the end is cut off
  // there.
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  const size_t nLength = nAt < rom.size() ? rom[nAt] >> 16 : 0;
  for (size_t i = nAt + 1; i <= nAt + nLength && i < rom.size(); ++i)
    entries.emplace_back(rom[i] >> 24, rom[i] & 0xFFFFFFu);
  return entries;
}

// Where the entry with the key points to, from the directory at nAt; 0 when
// it has none.
size_t Target(const std::vector<uint32_t> &rom, size_t nAt, uint32_t nKey) {
  // The value of a pointing entry counts quadlets from the entry itself, not from the directory.
  // In a directory at 5, the entry with i = 1 lies at 7; with value 4 it points to 11. The first
  // entry with the key wins. 0 can mean "none" because the ROM's own header is there.
  const auto entries = Directory(rom, nAt);
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].first == nKey)
      return nAt + 1 + i + entries[i].second;
  return 0;
}

// The text of a textual descriptor leaf.
std::string LeafText(const std::vector<uint32_t> &rom, size_t nLeaf) {
  // The text starts at the third quadlet after the leaf's header, most significant byte first.
  // Zero bytes are padding and are skipped: the 14 characters of "kestrel-photon" fill four
  // quadlets with two bytes left over.
  std::string text;
  const size_t nLength = nLeaf < rom.size() ? rom[nLeaf] >> 16 : 0;
  for (size_t i = nLeaf + 3; i <= nLeaf + nLength && i < rom.size(); ++i)
    for (int nShift = 24; nShift >= 0; nShift -= 8)
      if (const char c = static_cast<char>(rom[i] >> nShift))
        text += c;
  return text;
}

TEST_F(FakeKernel, NodesAreListedOpenedAndClosedLikeFiles) {
  // A slower scanner than the fixture's: its GET_SPEED must answer SCODE_200 below, where the
  // default one gives SCODE_400.
  vkssim::SScannerSettings s200;
  s200.MaxSpeed = 2;
  EXPECT_EQ("/dev/fw2", Kernel().AddNode(m_Fake.Bus().AddScanner(s200)));
  EXPECT_EQ((std::vector<std::string>{"/dev/fw0", "/dev/fw1", "/dev/fw2"}), Kernel().ListNodes());

  const int nLocal = OpenNode("/dev/fw0");
  const int nScanner = OpenNode(m_Path);
  const int nAgain = OpenNode(m_Path);
  EXPECT_NE(nScanner, nAgain);
  EXPECT_NE(nLocal, nScanner);
  // Counts nLocal, nScanner and nAgain. The next check opens a fourth descriptor, which is why the
  // count is 3 again after nAgain is closed.
  EXPECT_EQ(3u, Kernel().Statistics().nOpenDescriptors);
  EXPECT_EQ(SCODE_200, Kernel().Ioctl(OpenNode("/dev/fw2"), FW_CDEV_IOC_GET_SPEED, nullptr));

  // Cleared first so that an errno left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(-1, Kernel().Open("/dev/fw7"));
  EXPECT_EQ(ENOENT, errno);

  // Nothing queued: a non-blocking read.
  uint8_t buffer[64];
  EXPECT_EQ(-1, Kernel().Read(nScanner, buffer, sizeof(buffer)));
  EXPECT_EQ(EAGAIN, errno);
  pollfd entry{nScanner, POLLIN, 0};
  EXPECT_EQ(0, Kernel().Poll(&entry, 1, 0));

  ASSERT_EQ(0, Kernel().Close(nAgain));
  EXPECT_EQ(3u, Kernel().Statistics().nOpenDescriptors);
  // The calls return int, ssize_t and a pointer; the lambdas turn each into a long so that one
  // loop can expect -1 with EBADF from all four.
  const std::vector<std::function<long()>> onClosed = {
      [&] { return Kernel().Close(nAgain); },
      [&] { return Kernel().Read(nAgain, buffer, sizeof(buffer)); },
      [&] { return Kernel().Ioctl(nAgain, FW_CDEV_IOC_GET_SPEED, nullptr); },
      [&] { return Kernel().Map(nAgain, 4096) == MAP_FAILED ? -1L : 0L; },
  };
  for (size_t i = 0; i < onClosed.size(); ++i) {
    errno = 0;
    EXPECT_EQ(-1, onClosed[i]()) << i;
    EXPECT_EQ(EBADF, errno) << i;
  }
  // A closed fake descriptor is invalid to poll; a real one cannot be mixed in.
  pollfd closed{nAgain, POLLIN, 0};
  // As with the system's poll, an invalid descriptor does not fail the call: it counts as one
  // ready entry and gets POLLNVAL although only POLLIN was asked for.
  EXPECT_EQ(1, Kernel().Poll(&closed, 1, 0));
  EXPECT_EQ(POLLNVAL, closed.revents);
  // Descriptor 0 lies below FIRST_DESCRIPTOR, so it belongs to the process and not to the fake.
  // One such entry fails the whole call, even beside a valid one.
  pollfd mixed[2] = {{nScanner, POLLIN, 0}, {0, POLLIN, 0}};
  EXPECT_EQ(-1, Kernel().Poll(mixed, 2, 0));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(FakeKernel, GetInfoCopiesTheConfigurationRomAndTheBusState) {
  struct SCase {
    std::string Path;
    bool bIidcUnit;
  };
  const SCase CASES[] = {{m_Path, true}, {"/dev/fw0", false}};
  for (const SCase &c : CASES) {
    SCOPED_TRACE(c.Path);
    const int nDescriptor = OpenNode(c.Path);
    std::vector<uint32_t> rom;
    const fw_cdev_event_bus_reset reset = GetInfo(Kernel(), nDescriptor, 0xABCD, &rom);
    EXPECT_EQ(0xABCDu, reset.closure);
    EXPECT_EQ(static_cast<uint32_t>(FW_CDEV_EVENT_BUS_RESET), reset.type);
    EXPECT_EQ(Kernel().Generation(), reset.generation);
    // The upper ten bits, all set, mean the local bus and the lower six are the node's number:
    // 0xFFC0 is node 0, the host, and 0xFFC1 is node 1, the scanner. local_node_id is the host's
    // whichever node was opened.
    EXPECT_EQ(0xFFC0u, reset.local_node_id);
    EXPECT_EQ(c.bIidcUnit ? 0xFFC1u : 0xFFC0u, reset.node_id);
    EXPECT_EQ(SCODE_400, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_GET_SPEED, nullptr));

    // Fatal, because the lines below index into the ROM and would read past a shorter one.
    ASSERT_GE(rom.size(), 6u);
    EXPECT_EQ(0x31333934u, rom[1]); // "1394"
    // The top byte of the first quadlet is the length of the bus information block that follows
    // it. With a length of 4 the root directory starts at quadlet 5.
    const size_t nRoot = 1 + (rom[0] >> 24);
    // A directory header holds its length in the upper half and, in the lower half, the CRC of the
    // quadlets it counts. The header itself is not part of the sum.
    EXPECT_EQ(rom[nRoot] & 0xFFFFu, vkssim::RomCrc(&rom[nRoot + 1], rom[nRoot] >> 16));
    const size_t nUnit = Target(rom, nRoot, 0xD1);
    // The host's controller must have no unit directory; the checks after this one need the
    // scanner's ROM.
    if (!c.bIidcUnit) {
      EXPECT_EQ(0u, nUnit);
      continue;
    }
    EXPECT_EQ(vkssim::BuildConfigRom(m_Scanner.Settings()), rom);
    const auto unit = Directory(rom, nUnit);
    EXPECT_NE(unit.end(), std::find(unit.begin(), unit.end(), std::make_pair(0x12u, 0x00A02Du)));
    EXPECT_NE(unit.end(), std::find(unit.begin(), unit.end(), std::make_pair(0x13u, 0x000102u)));
    EXPECT_EQ("kestrel-photon", LeafText(rom, Target(rom, nRoot, 0x81)));
  }
}

TEST_F(FakeKernel, GetInfoCopiesNoMoreRomThanAskedAndTellsTheWholeLength) {
  const int nDescriptor = OpenNode(m_Path);
  const std::vector<uint32_t> full = vkssim::BuildConfigRom(m_Scanner.Settings());
  // Filled with 0xEE so that a copy running past the requested length shows up in the last bytes.
  std::vector<uint8_t> rom(16, 0xEE);
  fw_cdev_get_info info{};
  info.version = 4;
  // In bytes, and deliberately not a multiple of four: a copy rounded up to whole quadlets would
  // write 12 bytes and fail the check of the six untouched ones. The ioctl replaces the value with
  // the full length of the ROM.
  info.rom_length = 10;
  info.rom = reinterpret_cast<uintptr_t>(rom.data());
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_GET_INFO, &info));
  EXPECT_EQ(full.size() * 4, info.rom_length);
  // The field works both ways: the client passed 4 and gets back the version the fake implements.
  EXPECT_EQ(CFakeFirewireKernel::ABI_VERSION, info.version);
  EXPECT_EQ(0, std::memcmp(rom.data(), full.data(), 10));
  EXPECT_EQ(std::vector<uint8_t>(6, 0xEE), std::vector<uint8_t>(rom.begin() + 10, rom.end()));
}

TEST_F(FakeKernel, QuadletRequestsReachTheRegistersThroughTheSimulatedDriver) {
  struct SCase {
    const char *pName;
    std::function<void()> Setup;
    uint32_t nTcode;
    uint32_t nAddress;
    uint32_t nValue;
    uint32_t nRcode;
  };
  const uint32_t R = TCODE_READ_QUADLET_REQUEST, W = TCODE_WRITE_QUADLET_REQUEST;
  // The rows run in order on one descriptor and one scanner. Each injected fault counts 1, so the
  // row's own request uses it up and the next row starts without it. The second argument of
  // FailNextAccesses decides the outcome: 121 is expected as RCODE_CANCELLED, 31 as
  // RCODE_SEND_ERROR. The shutter value 0x123 of the write row must still be there after the busy
  // row tried 0x321.
  const SCase CASES[] = {
      {"read", [] {}, R, vkssim::REG_VIDEO_MODE, 0, RCODE_COMPLETE},
      {"read of the ROM", [] {}, R, vkssim::ROM_UNIT_SPEC, 0, RCODE_COMPLETE},
      {"write", [] {}, W, REG_SHUTTER, 0x123, RCODE_COMPLETE},
      {"no register there", [] {}, R, 0xF0F00FF0u, 0, RCODE_ADDRESS_ERROR},
      {"below the register space", [] {}, R, 0x00000604u, 0, RCODE_ADDRESS_ERROR},
      {"read-only register", [] {}, W, vkssim::REG_FEATURE_HI, 1, RCODE_TYPE_ERROR},
      {"refused value", [] {}, W, vkssim::REG_ISO_ENABLE, 1, RCODE_DATA_ERROR},
      {"device time-out", [this] { m_Scanner.Driver().FailNextAccesses(1, 121); }, R, REG_SHUTTER, 0, RCODE_CANCELLED},
      {"device failure", [this] { m_Scanner.Driver().FailNextAccesses(1, 31); }, R, REG_SHUTTER, 0, RCODE_SEND_ERROR},
      {"busy node", [this] { Kernel().AnswerBusy(m_Path, 1); }, W, REG_SHUTTER, 0x321, RCODE_BUSY},
  };
  const int nDescriptor = OpenNode(m_Path);
  for (const SCase &c : CASES) {
    SCOPED_TRACE(c.pName);
    c.Setup();
    // Taken after Setup and before the request. This works because SimRegister does not touch the
    // fault that Setup has just armed.
    const uint32_t nBefore = SimRegister(REG_SHUTTER);
    // The closure differs by address, so an answer to a request for another address is noticed.
    // The sum wraps in 32 bits, here and in the check below alike: 0x5EED0000 + 0xF0F0081C gives
    // 0x4FDD081C.
    const SResponse response = QuadletRequest(Kernel(), nDescriptor, c.nTcode, c.nAddress, c.nValue,
                                              Kernel().Generation(), 0x5EED0000u + c.nAddress);
    EXPECT_EQ(static_cast<uint32_t>(FW_CDEV_EVENT_RESPONSE), response.nType);
    EXPECT_EQ(0x5EED0000u + c.nAddress, response.nClosure);
    EXPECT_EQ(c.nRcode, response.nRcode);
    // The same size with and without data. Where 64-bit members are aligned to 8, the fields take
    // 20 bytes and the structure 24, so a quadlet of data fits into the padding at its end.
    EXPECT_EQ(sizeof(fw_cdev_event_response), response.nEventSize);
    // Only a completed read carries data; writes and failed reads must report a length of 0.
    const bool bData = c.nTcode == R && c.nRcode == RCODE_COMPLETE;
    EXPECT_EQ(bData ? 4u : 0u, response.nLength);
    if (bData) {
      EXPECT_EQ(SimRegister(c.nAddress), response.nValue);
    }
    if (c.nTcode == W && c.nAddress == REG_SHUTTER) {
      EXPECT_EQ(c.nRcode == RCODE_COMPLETE ? c.nValue : nBefore, SimRegister(REG_SHUTTER));
    }
  }
  // The host's controller has none of the scanner's registers.
  EXPECT_EQ(static_cast<uint32_t>(RCODE_ADDRESS_ERROR), Read(OpenNode("/dev/fw0"), vkssim::REG_VIDEO_MODE).nRcode);
}

// These requests are refused by the ioctl itself with an errno. A well-formed request to an
// address without a register is different: its ioctl succeeds and the error arrives as the rcode
// of a response event.
TEST_F(FakeKernel, MalformedRequestsFailTheIoctl) {
  const int nDescriptor = OpenNode(m_Path);
  // A valid buffer for the rows that test something else, so that their EINVAL cannot come from
  // the data pointer.
  const uint8_t data[8] = {};
  struct SCase {
    const char *pName;
    uint32_t nTcode;
    uint32_t nLength;
    uint64_t nOffset;
    const void *pData;
    int nErrno;
  };
  // The offset "beyond 48 bits" is the valid 0xFFFFF0F00614 with bit 48 set as well. Code that
  // merely cut the offset to 48 bits would accept it.
  const SCase CASES[] = {
      {"block read", TCODE_READ_BLOCK_REQUEST, 8, 0xFFFFF0F00614ull, data, EINVAL},
      {"lock", TCODE_LOCK_COMPARE_SWAP, 8, 0xFFFFF0F00614ull, data, EINVAL},
      {"quadlet of 8 bytes", TCODE_READ_QUADLET_REQUEST, 8, 0xFFFFF0F00614ull, data, EINVAL},
      {"outside the register space", TCODE_READ_QUADLET_REQUEST, 4, 0xFFFEF0F00614ull, data, EINVAL},
      {"beyond 48 bits", TCODE_READ_QUADLET_REQUEST, 4, 0x1FFFFF0F00614ull, data, EINVAL},
      {"write without data", TCODE_WRITE_QUADLET_REQUEST, 4, 0xFFFFF0F00614ull, nullptr, EFAULT},
  };
  for (const SCase &c : CASES) {
    SCOPED_TRACE(c.pName);
    fw_cdev_send_request request{
        c.nTcode, c.nLength, c.nOffset, 1, reinterpret_cast<uintptr_t>(c.pData), Kernel().Generation()};
    errno = 0;
    EXPECT_EQ(-1, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_SEND_REQUEST, &request));
    EXPECT_EQ(c.nErrno, errno);
  }
  EXPECT_EQ(-1, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_SEND_REQUEST, nullptr));
  EXPECT_EQ(EFAULT, errno);
  // Stands for the requests the fake does not model.
  fw_cdev_allocate region{};
  EXPECT_EQ(-1, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_ALLOCATE, &region));
  EXPECT_EQ(ENOTTY, errno);
  // No response was queued for any of them.
  EXPECT_TRUE(NextEvent(Kernel(), nDescriptor, 0).empty());
}

TEST_F(FakeKernel, BusResetIsAnEventForGetInfoClientsAndEndsTheGeneration) {
  const int nWatching = OpenNode(m_Path);
  // Never calls GET_INFO, and so must not be told of the reset.
  const int nSilent = OpenNode(m_Path);
  // GET_INFO is what subscribes the descriptor to bus reset events; its closure 0x77 comes back in
  // each of them.
  const uint32_t nOld = GetInfo(Kernel(), nWatching, 0x77).generation;

  Kernel().BusReset();
  const std::vector<uint8_t> event = NextEvent(Kernel(), nWatching);
  const auto reset = EventAs<fw_cdev_event_bus_reset>(event);
  EXPECT_EQ(sizeof(fw_cdev_event_bus_reset), event.size());
  EXPECT_EQ(static_cast<uint32_t>(FW_CDEV_EVENT_BUS_RESET), reset.type);
  EXPECT_EQ(0x77u, reset.closure);
  EXPECT_EQ(nOld + 1, reset.generation);
  EXPECT_EQ(Kernel().Generation(), reset.generation);
  EXPECT_TRUE(NextEvent(Kernel(), nSilent, 0).empty());

  // The refused write must not reach the device either, hence the look at the register. The same
  // write succeeds once it carries the new generation.
  EXPECT_EQ(static_cast<uint32_t>(RCODE_GENERATION),
            QuadletRequest(Kernel(), nWatching, TCODE_WRITE_QUADLET_REQUEST, REG_SHUTTER, 7, nOld).nRcode);
  EXPECT_NE(7u, SimRegister(REG_SHUTTER));
  EXPECT_EQ(static_cast<uint32_t>(RCODE_COMPLETE), Write(nWatching, REG_SHUTTER, 7).nRcode);
  EXPECT_EQ(7u, SimRegister(REG_SHUTTER));

  // A client may reset the bus as well.
  fw_cdev_initiate_bus_reset initiate{FW_CDEV_SHORT_RESET};
  // Sent on the descriptor that gets no reset events, and seen on the other one: a reset concerns
  // the whole bus. It is the second reset since nOld was read.
  ASSERT_EQ(0, Kernel().Ioctl(nSilent, FW_CDEV_IOC_INITIATE_BUS_RESET, &initiate));
  EXPECT_EQ(nOld + 2, EventAs<fw_cdev_event_bus_reset>(NextEvent(Kernel(), nWatching)).generation);
}

TEST_F(FakeKernel, ALostResponseIsCancelledAfterTheSplitTimeout) {
  const int nDescriptor = OpenNode(m_Path);
  const uint32_t nBefore = SimRegister(REG_SHUTTER);
  // Armed for one request only, so the second write of 55 goes through without any further setup.
  ASSERT_TRUE(Kernel().LoseNextResponses(m_Path, 1));
  // Takes about SPLIT_TIMEOUT_MS, since the answer is held back until then.
  const SResponse lost = QuadletRequest(Kernel(), nDescriptor, TCODE_WRITE_QUADLET_REQUEST, REG_SHUTTER, 55,
                                        Kernel().Generation(), 0xDEAD);
  EXPECT_EQ(0xDEADu, lost.nClosure);
  EXPECT_EQ(static_cast<uint32_t>(RCODE_CANCELLED), lost.nRcode);
  EXPECT_EQ(nBefore, SimRegister(REG_SHUTTER));
  EXPECT_EQ(static_cast<uint32_t>(RCODE_COMPLETE), Write(nDescriptor, REG_SHUTTER, 55).nRcode);
  // The host's own node has no device behind it, so faults cannot be armed for it.
  EXPECT_FALSE(Kernel().LoseNextResponses("/dev/fw0", 1));
}

// Adds allocation helpers and a view of the simulated bus's own bookkeeping, so the tests check
// what is really held and not just what the events claim.
class FakeKernelResources : public FakeKernel {
protected:
  // An allocation ioctl and the event it brings; *pHandle gets the handle
  // the ioctl wrote back.
  fw_cdev_event_iso_resource Allocate(int nDescriptor, unsigned long nRequest, uint64_t nChannels, uint32_t nBandwidth,
                                      uint32_t *pHandle = nullptr) {
    // The handle starts as 0xFFFF and the ioctl must overwrite it; callers then compare it with
    // the handle in the event.
    fw_cdev_allocate_iso_resource request{0xC105u, nChannels, nBandwidth, 0xFFFFu};
    EXPECT_EQ(0, Kernel().Ioctl(nDescriptor, nRequest, &request));
    if (pHandle != nullptr)
      *pHandle = request.handle;
    // Takes the next event whatever it is, so the descriptor must have nothing else queued. That
    // holds here because these tests do not subscribe to bus resets with GET_INFO.
    return EventAs<fw_cdev_event_iso_resource>(NextEvent(Kernel(), nDescriptor));
  }
  bool ChannelFree(uint32_t nChannel) {
    // A set bit means the channel is free. The constant has to be 64 bits wide, as channels go up
    // to 63.
    return (m_Fake.Bus().Bus().Resources().ChannelsAvailable() & (1ull << nChannel)) != 0;
  }
  size_t BandwidthAllocations() { return m_Fake.Bus().Bus().Resources().BandwidthAllocations(); }
};

// nChannel is the granted channel or a negative errno; a failure comes with bandwidth 0. The
// closure is the fixed one that Allocate sends.
void ExpectResourceEvent(const fw_cdev_event_iso_resource &event, uint32_t nType, uint32_t nHandle, int32_t nChannel,
                         int32_t nBandwidth) {
  EXPECT_EQ(nType, event.type);
  EXPECT_EQ(0xC105u, event.closure);
  EXPECT_EQ(nHandle, event.handle);
  EXPECT_EQ(nChannel, event.channel);
  EXPECT_EQ(nBandwidth, event.bandwidth);
}

TEST_F(FakeKernelResources, PersistentAllocationsHoldChannelAndBandwidthUntilDeallocated) {
  const int nFirst = OpenNode(m_Path);
  const int nSecond = OpenNode("/dev/fw0");
  uint32_t nHandle = 0;
  // The mask 0x60 offers channels 5 and 6; one is granted, the lower.
  const auto allocated = Allocate(nFirst, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, 1ull << 5 | 1ull << 6, 1000, &nHandle);
  ExpectResourceEvent(allocated, FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED, nHandle, 5, 1000);
  EXPECT_FALSE(ChannelFree(5));
  EXPECT_TRUE(ChannelFree(6));
  EXPECT_EQ(1u, BandwidthAllocations());

  // Taken channels and exhausted bandwidth: nothing is granted, nothing held.
  uint32_t nFailed = 0;
  // The ioctl succeeds and hands out a handle even here; the refusal is in the event, as -EBUSY in
  // place of the channel.
  const auto taken = Allocate(nSecond, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, 1ull << 5, 100, &nFailed);
  ExpectResourceEvent(taken, FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED, nFailed, -EBUSY, 0);
  uint32_t nTooMuch = 0;
  // 1000 units are already held and a request may ask for at most 4915, so 4500 more cannot fit.
  // Channel 9 was free, and must be free again after the bandwidth is refused.
  const auto tooMuch = Allocate(nSecond, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, 1ull << 9, 4500, &nTooMuch);
  ExpectResourceEvent(tooMuch, FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED, nTooMuch, -EBUSY, 0);
  EXPECT_TRUE(ChannelFree(9));
  EXPECT_EQ(1u, BandwidthAllocations());
  // A refused allocation leaves nothing behind that its handle could release.
  fw_cdev_deallocate gone{nFailed};
  EXPECT_EQ(-1, Kernel().Ioctl(nSecond, FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE, &gone));
  EXPECT_EQ(EINVAL, errno);

  // A bus reset leaves persistent allocations alone.
  Kernel().BusReset();
  EXPECT_FALSE(ChannelFree(5));

  fw_cdev_deallocate release{nHandle};
  ASSERT_EQ(0, Kernel().Ioctl(nFirst, FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE, &release));
  // The deallocation event names the channel and bandwidth given back, 5 and 1000, although the
  // request held just the handle.
  const auto deallocated = EventAs<fw_cdev_event_iso_resource>(NextEvent(Kernel(), nFirst));
  ExpectResourceEvent(deallocated, FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, nHandle, 5, 1000);
  EXPECT_TRUE(ChannelFree(5));
  EXPECT_EQ(0u, BandwidthAllocations());
  EXPECT_EQ(-1, Kernel().Ioctl(nFirst, FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE, &release));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(FakeKernelResources, OnceAllocationsLastUntilTheBusResets) {
  const int nDescriptor = OpenNode(m_Path);
  // The _ONCE forms have no handle.
  ExpectResourceEvent(Allocate(nDescriptor, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE_ONCE, 1ull << 7, 200),
                      FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED, 0xFFFFFFFFu, 7, 200);
  EXPECT_FALSE(ChannelFree(7));
  // Without a handle, the request has to repeat the channel mask and the bandwidth to say what is
  // freed.
  ExpectResourceEvent(Allocate(nDescriptor, FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE_ONCE, 1ull << 7, 200),
                      FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, 0xFFFFFFFFu, 7, 200);
  EXPECT_TRUE(ChannelFree(7));
  EXPECT_EQ(0u, BandwidthAllocations());

  Allocate(nDescriptor, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE_ONCE, 1ull << 8, 300);
  EXPECT_FALSE(ChannelFree(8));
  // The reset alone gives back channel 8 and its 300 units.
  Kernel().BusReset();
  EXPECT_TRUE(ChannelFree(8));
  EXPECT_EQ(0u, BandwidthAllocations());
  // Nothing left to free.
  ExpectResourceEvent(Allocate(nDescriptor, FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE_ONCE, 1ull << 8, 300),
                      FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, 0xFFFFFFFFu, -EBUSY, 0);

  // The first asks for no channel at all, the second for one unit more than the 4915 allowed. Both
  // are errors of the ioctl itself, unlike a shortage, which is reported by an event.
  const fw_cdev_allocate_iso_resource INVALID[] = {{1, 0, 0, 0}, {1, 1, 4916, 0}};
  // A copy, because the ioctl takes a pointer it may write through.
  for (fw_cdev_allocate_iso_resource request : INVALID) {
    EXPECT_EQ(-1, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE_ONCE, &request));
    EXPECT_EQ(EINVAL, errno);
  }
}

TEST_F(FakeKernelResources, ClosingADescriptorReleasesWhatItHeld) {
  const int nDescriptor = OpenNode(m_Path);
  Allocate(nDescriptor, FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, 1ull << 3, 500);
  fw_cdev_create_iso_context create{FW_CDEV_ISO_CONTEXT_RECEIVE, 8, 3, 0, 0, 0};
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
  void *pBuffer = Kernel().Map(nDescriptor, 65536);
  ASSERT_NE(MAP_FAILED, pBuffer);
  // Cycle -1 starts the context at once instead of waiting for a given cycle. No packets are
  // queued; the test needs it running just to see Close take it down.
  fw_cdev_start_iso start{-1, 0, FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS, 0};
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_START_ISO, &start));
  SFakeKernelStatistics statistics = Kernel().Statistics();
  EXPECT_EQ(1u, statistics.nIsoContexts);
  EXPECT_EQ(1u, statistics.nRunningIsoContexts);
  EXPECT_EQ(1u, statistics.nIsoResources);
  EXPECT_EQ(1u, statistics.nMappings);

  ASSERT_EQ(0, Kernel().Close(nDescriptor));
  statistics = Kernel().Statistics();
  EXPECT_EQ(0u, statistics.nOpenDescriptors);
  EXPECT_EQ(0u, statistics.nIsoContexts);
  EXPECT_EQ(0u, statistics.nIsoResources);
  EXPECT_TRUE(ChannelFree(3));
  EXPECT_EQ(0u, BandwidthAllocations());
  // The mapping is the process's until it unmaps it.
  EXPECT_EQ(1u, statistics.nMappings);
  // Touches the last byte of the buffer to prove that the memory outlives the descriptor.
  static_cast<uint8_t *>(pBuffer)[65535] = 1;
  EXPECT_EQ(0, Kernel().Unmap(pBuffer, 65536));
  EXPECT_EQ(0u, Kernel().Statistics().nMappings);
  // The first Unmap removed the record of the mapping, so the same address is now unknown.
  EXPECT_EQ(-1, Kernel().Unmap(pBuffer, 65536));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(FakeKernel, ANodeThatLeavesFailsItsDescriptorsAndResetsTheBus) {
  struct SCase {
    const char *pName;
    std::function<void(CFakeFirewireKernel &, vkssim::CSimDevice &, const std::string &)> Leave;
  };
  // Both ways of leaving must look the same to clients. The second goes through the device, so it
  // also covers the path by which the fake learns that a simulated device is gone.
  const SCase CASES[] = {
      {"removed from the fake bus",
       [](CFakeFirewireKernel &kernel, vkssim::CSimDevice &, const std::string &path) {
         EXPECT_TRUE(kernel.RemoveNode(path));
         EXPECT_FALSE(kernel.RemoveNode(path));
       }},
      {"gone from the simulated bus",
       [](CFakeFirewireKernel &, vkssim::CSimDevice &device, const std::string &) { device.Remove(); }},
  };
  for (const SCase &c : CASES) {
    SCOPED_TRACE(c.pName);
    std::string path;
    // Each case removes a scanner of its own; the fixture's stays and is read at the end to show
    // that the bus still works.
    vkssim::CSimDevice &device = m_Fake.AddScanner({}, &path);
    const int nNode = OpenNode(path);
    const int nLocal = OpenNode("/dev/fw0");
    const uint32_t nGeneration = GetInfo(Kernel(), nLocal).generation;
    // Subscribes the leaving node as well. The read below still gets ENODEV at once, so its
    // descriptor is not given an event for the reset caused by its own departure.
    GetInfo(Kernel(), nNode);
    void *pBuffer = Kernel().Map(nNode, 4096);
    ASSERT_NE(MAP_FAILED, pBuffer);

    c.Leave(Kernel(), device, path);
    const auto nodes = Kernel().ListNodes();
    EXPECT_EQ(nodes.end(), std::find(nodes.begin(), nodes.end(), path));
    EXPECT_EQ(-1, Kernel().Open(path));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, Kernel().Ioctl(nNode, FW_CDEV_IOC_GET_SPEED, nullptr));
    EXPECT_EQ(ENODEV, errno);
    uint8_t event[64];
    EXPECT_EQ(-1, Kernel().Read(nNode, event, sizeof(event)));
    EXPECT_EQ(ENODEV, errno);
    EXPECT_EQ(MAP_FAILED, Kernel().Map(nNode, 4096));
    EXPECT_EQ(ENODEV, errno);
    pollfd entry{nNode, POLLIN, 0};
    EXPECT_EQ(1, Kernel().Poll(&entry, 1, 0));
    // Both flags are reported although only POLLIN was requested, so a client waiting for events
    // wakes up.
    EXPECT_EQ(POLLHUP | POLLERR, entry.revents);
    // The rest of the bus goes on, one generation later.
    EXPECT_EQ(nGeneration + 1, EventAs<fw_cdev_event_bus_reset>(NextEvent(Kernel(), nLocal)).generation);
    // Closing and unmapping still succeed after the node has gone, so a client can clean up as
    // usual.
    EXPECT_EQ(0, Kernel().Close(nNode));
    EXPECT_EQ(0, Kernel().Unmap(pBuffer, 4096));
  }
  EXPECT_EQ(static_cast<uint32_t>(RCODE_COMPLETE), Read(OpenNode(m_Path), REG_SHUTTER).nRcode);
}

TEST_F(FakeKernel, ClientsOnSeveralThreadsGetTheirOwnResponsesInOrder) {
  constexpr int THREADS = 4;
  constexpr uint64_t REQUESTS = 100;
  // Opened here and not in the threads, because OpenNode appends to m_Opened without a lock.
  std::vector<int> descriptors;
  for (int t = 0; t < THREADS; ++t)
    descriptors.push_back(OpenNode(t % 2 == 0 ? m_Path : "/dev/fw0"));
  std::vector<std::thread> threads;
  // Each thread adds to its own element, so no lock is needed. The main thread reads them after
  // the joins.
  std::vector<uint64_t> inOrder(THREADS, 0);
  // t is captured by value because the loop changes it while the threads run. Even threads use the
  // scanner and odd ones the host, whose answers differ in rcode, so a response on the wrong kind
  // of descriptor is noticed even if its closure happens to match.
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      const uint32_t nExpected = t % 2 == 0 ? RCODE_COMPLETE : RCODE_ADDRESS_ERROR;
      for (uint64_t i = 0; i < REQUESTS; ++i) {
        const SResponse response = QuadletRequest(Kernel(), descriptors[t], TCODE_READ_QUADLET_REQUEST,
                                                  vkssim::REG_VIDEO_MODE, 0, Kernel().Generation(), i);
        // Counts a response only if it belongs to the request just sent. A lost, swapped or
        // foreign one leaves the total below 100.
        inOrder[t] += response.nClosure == i && response.nRcode == nExpected ? 1 : 0;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(std::vector<uint64_t>(THREADS, REQUESTS), inOrder);
}

// Uses no fixture, since that would bring a fake bus of its own that lives until the test ends.
TEST(FakeFirewireBus, PutsTheFakeInTheKernelsPlaceWhileItLives) {
  const vks::IFirewireSystem *pInstalled = nullptr;
  {
    CFakeFirewireBus fake;
    pInstalled = &fake.Kernel();
    EXPECT_EQ(pInstalled, &vks::FirewireSystem());
  }
  // With the fake destroyed, FirewireSystem must no longer return it; the saved pointer serves for
  // comparison alone.
  EXPECT_NE(pInstalled, &vks::FirewireSystem());
}

} // namespace
