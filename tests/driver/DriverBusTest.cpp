// The IIDC bus driver's backend over a fake driver whose devices are the
// simulator's scanner model: enumeration of the interface class, requests
// passed through unchanged, the driver's time-out and errors, a device that
// disappears, and the overlapped receive of frames on the transfer channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FakeDriver.h"
#include "FrameSource.h"
#include "VKS.h"
#include "base/ByteOrder.h"
#include "ieee1394/CVKS4100Firewire.h"
#include "ieee1394/TransferRequests.h"
#include "platform/DriverCodes.h"
#include "platform/MessageBox.h"
#include "platform/bus/BusBackends.h"
#include "platform/win/bus/CDriverBus.h"

namespace {

using namespace vks::driver;
using vks::ReadLittleEndian32;
using vks::WriteLittleEndian32;

constexpr uint32_t STREAM_REGISTER = 0xF0F00614;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr uint32_t WAIT_MS = 5000;

// Lays the words out little-endian from offset 0 and leaves the rest zero: Record({5}, 8) gives 05
// 00 00 00 00 00 00 00. The words must fit, four bytes for each, into nSize.
std::vector<uint8_t> Record(std::initializer_list<uint32_t> words, size_t nSize) {
  std::vector<uint8_t> record(nSize, 0);
  size_t nOffset = 0;
  for (uint32_t nWord : words) {
    WriteLittleEndian32(&record[nOffset], nWord);
    nOffset += 4;
  }
  return record;
}

uint32_t Word(const std::vector<uint8_t> &record, size_t nOffset) { return ReadLittleEndian32(&record[nOffset]); }

uint32_t BigEndian(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

class DriverBus : public ::testing::Test {
protected:
  // The size of *pOut is the output size the driver is asked for, so callers size it first. Empty
  // vectors go down as null pointers with length 0, which is how IOCTL_INITIALIZE is sent below.
  int Request(const std::string &path, uint32_t nCode, const std::vector<uint8_t> &input, std::vector<uint8_t> *pOut,
              uint32_t *pReturned = nullptr) {
    return m_Bus.Request(path, nCode, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()),
                         pOut->empty() ? nullptr : pOut->data(), static_cast<uint32_t>(pOut->size()), pReturned);
  }
  // A register record mixes two byte orders: the address is little-endian, the value behind it
  // goes most significant byte first. STREAM_ON therefore fills bytes 4 to 7 with 80 00 00 00.
  int WriteRegister(const std::string &path, uint32_t nAddress, uint32_t nValue) {
    std::vector<uint8_t> record(REGISTER_SIZE, 0), out(REGISTER_SIZE);
    WriteLittleEndian32(&record[0], nAddress);
    for (int i = 0; i < 4; ++i)
      record[4 + i] = static_cast<uint8_t>(nValue >> (24 - 8 * i));
    return Request(path, IOCTL_WRITE_DWORD, record, &out);
  }
  // A receive resource for the scanner's current mode: its handle, and the
  // bytes of one frame.
  uint32_t AllocateReceive(const std::string &path, uint32_t *pFrameBytes) {
    // The frame size is worked out from the stream registers as they stand at this call, so the
    // handle and *pFrameBytes belong together and to this mode.
    const vkssim::SStreamState state = m_Driver.Scanner(path).Registers().StreamState();
    *pFrameBytes = vkssim::CFrameSource::FrameBytes(state);
    std::vector<uint8_t> out(ALLOCATE_RESOURCES_SIZE);
    // The seven input words take offsets 0 to 24; the driver's answer puts the resource handle
    // right behind them, at offset 28.
    const std::vector<uint8_t> record = Record(
        {4, RESOURCE_FLAGS_RECEIVE_STRIP, 0, state.nBytesPerPacket, 4, *pFrameBytes, 1}, ALLOCATE_RESOURCES_SIZE);
    EXPECT_EQ(Request(path, IOCTL_ALLOCATE_RESOURCES, record, &out), 0);
    return Word(out, 28);
  }
  // Returns what Send returns: SYSTEM_ERROR_IO_PENDING for a buffer that was queued, not 0. The
  // frame size goes in twice, in the request and as the room the channel has to keep for the data.
  static int Attach(vks::ITransferChannel &channel, uint32_t nHandle, uint32_t nFrameBytes) {
    const SAttachRequest request = MakeAttachRequest(nHandle, nFrameBytes, 1024);
    return channel.Send(IOCTL_ATTACH_BUFFER, request.Bytes, ATTACH_REQUEST_SIZE, nFrameBytes);
  }
  // The record holds just the handle, but its size depends on the code: the tests send 12 bytes to
  // start listening and 8 to stop. No frame comes back, hence the receive size 0.
  static int Listen(vks::ITransferChannel &channel, uint32_t nCode, uint32_t nHandle, uint32_t nSize) {
    const std::vector<uint8_t> record = Record({nHandle}, nSize);
    return channel.Send(nCode, record.data(), nSize, 0);
  }
  // The next answer of the channel: its error, and the frame into *pFrame.
  static int Next(vks::ITransferChannel &channel, std::vector<uint8_t> *pFrame = nullptr) {
    // Starts as a value that is no success, so an answer that left the error unset would come back
    // as -1 and not pass for 0.
    uint32_t nError = 0xFFFFFFFFu, nStored = 0;
    // Two results are kept apart here: Receive's own return tells whether an answer came within
    // WAIT_MS, nError how the answered request ended.
    EXPECT_EQ(channel.Receive(WAIT_MS, pFrame != nullptr ? pFrame->data() : nullptr,
                              pFrame != nullptr ? static_cast<uint32_t>(pFrame->size()) : 0, &nError, &nStored),
              0);
    // A successful answer must fill the buffer to its last byte, so callers pass a vector of
    // exactly one frame. Failed requests carry no frame and are not measured.
    if (pFrame != nullptr && nError == 0) {
      EXPECT_EQ(nStored, pFrame->size());
    }
    return static_cast<int>(nError);
  }

  // The order of these members matters: the installer refers to the driver and so comes after it,
  // and the bus, declared last, is destroyed first, while the fake is still installed.
  CFakeDriver m_Driver;
  CFakeDriverInstaller m_Installed{m_Driver};
  vks::CDriverBus m_Bus;
};

TEST_F(DriverBus, ListsEveryInterfaceInEnumerationOrderAndTheDeviceLayerPicksTheScanners) {
  const std::string first = m_Driver.AddScanner();
  const std::string other = m_Driver.AddOtherDevice();
  vkssim::SScannerSettings second;
  second.SerialNumber = 0x1234;
  const std::string last = m_Driver.AddDevice(second);

  // The old entry must be gone afterwards: a listing replaces what the vector held and does not
  // append to it.
  std::vector<std::string> paths{"stale"};
  ASSERT_TRUE(m_Bus.ListInterfaces(&paths));
  EXPECT_EQ(paths, (std::vector<std::string>{first, other, last}));
  for (const std::string &path : paths) {
    EXPECT_TRUE(m_Bus.IsOwnPath(path)) << path;
    EXPECT_TRUE(m_Bus.IsPresent(path)) << path;
  }
  EXPECT_EQ(&vks::SelectedBus(), &vks::BusOfPath(first)) << "the driver is named, and its paths are its own";

  vks::CVKS4100Firewire layer;
  // The second round shows that counting again rebuilds the lists; appending would give four
  // paths.
  for (int nRound = 0; nRound < 2; ++nRound) {
    ASSERT_EQ(layer.GetVKSCount(), 2);
    EXPECT_EQ(layer.PathList(), (std::vector<std::string>{first, last}));
    // Members are positions in the whole enumeration, not among the scanners: the other device
    // takes position 1, so the second scanner is 2.
    EXPECT_EQ(layer.MemberList(), (std::vector<int>{0, 2}));
  }

  ASSERT_TRUE(m_Driver.Remove(other));
  ASSERT_TRUE(m_Bus.ListInterfaces(&paths));
  EXPECT_EQ(paths, (std::vector<std::string>{first, last}));
  EXPECT_FALSE(m_Bus.IsPresent(other));
}

// An enumeration that fails at any of its steps is a failed listing; a
// system without the setup library (or one of its entry points) is told
// apart from it, to the caller and to the user.
TEST_F(DriverBus, FailedEnumerationAndMissingSetupLibraryHaveResultsOfTheirOwn) {
  m_Driver.AddScanner();
  m_Driver.AddOtherDevice();
  vkssim::SScannerSettings second;
  second.SerialNumber = 0x1234;
  m_Driver.AddDevice(second);

  // The hook writes into this vector by reference, so it is declared before the hook's guard and
  // outlives it.
  std::vector<std::pair<std::string, std::string>> boxes;
  struct SHookedBoxes {
    explicit SHookedBoxes(std::vector<std::pair<std::string, std::string>> &shown) {
      vks::SetMessageBoxHook(
          [&shown](const char *pText, const char *pCaption) { shown.emplace_back(pText, pCaption); });
    }
    // Taking the hook off in a destructor also covers a failed ASSERT, which leaves the test
    // early.
    ~SHookedBoxes() { vks::SetMessageBoxHook(nullptr); }
  } hooked(boxes);

  using EStep = CFakeDriver::EEnumerationStep;
  // The enumeration is made to fail with nError at the given step, for the member at position
  // nMember. The bus must then report listing, and the device layer's count must return nResult.
  struct SCase {
    const char *pWhat;
    uint32_t nError;
    EStep step;
    uint32_t nMember;
    vks::EBusListing listing;
    int nResult;
  };
  // Members count from 0 over the three devices. Member 1 is the device that is no scanner, and
  // its failure still spoils the whole listing; member 2 fails after two good ones, and still no
  // partial list may come out. The size query is special: asked without a buffer it normally fails
  // for lack of room, so a different error there is a real one.
  const SCase cases[] = {
      {"the set cannot be had", 5, EStep::Set, 0, vks::EBusListing::Unavailable, ERROR_SYSTEM_ARRAY_TOO_SMALL},
      {"the second member fails", 13, EStep::Member, 1, vks::EBusListing::Unavailable, ERROR_SYSTEM_ARRAY_TOO_SMALL},
      {"the size query does not fail as it must", 87, EStep::DetailSize, 2, vks::EBusListing::Unavailable,
       ERROR_SYSTEM_ARRAY_TOO_SMALL},
      {"the path query fails", 1784, EStep::Path, 0, vks::EBusListing::Unavailable, ERROR_SYSTEM_ARRAY_TOO_SMALL},
      {"no setup library", vks::DRIVER_SETUP_LIBRARY_MISSING, EStep::Set, 0, vks::EBusListing::SystemLacksEnumeration,
       ERROR_SYSTEM_OS_TOO_OLD},
  };
  vks::CVKS4100Firewire layer;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pWhat);
    boxes.clear();
    // This good count fills the layer's lists again before the failure, so that the empty PathList
    // below shows that the failed count cleared them.
    ASSERT_EQ(layer.GetVKSCount(), 2);
    // The failure has to last over three enumerations, those of Enumerate, ListInterfaces and
    // GetVKSCount; it stays until FailEnumeration(0) at the end of the round.
    m_Driver.FailEnumeration(c.nError, c.step, c.nMember);
    std::vector<std::string> paths{"stale"};
    EXPECT_EQ(m_Bus.Enumerate(&paths), c.listing);
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(m_Bus.ListInterfaces(&paths));
    EXPECT_TRUE(boxes.empty()) << "the backend shows nothing itself";

    EXPECT_EQ(layer.GetVKSCount(), c.nResult);
    EXPECT_TRUE(layer.PathList().empty());
    // The text is compared letter for letter, its spelling included, so it has to change together
    // with the message the layer shows.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Only Win2000 or above are supportet for firewire connections!", "Error"}};
    if (c.nResult == ERROR_SYSTEM_OS_TOO_OLD)
      EXPECT_EQ(boxes, expected);
    else
      EXPECT_TRUE(boxes.empty());
    m_Driver.FailEnumeration(0);
  }
  // With the fault taken away the same layer counts both scanners again, so a failure leaves
  // nothing behind in it.
  EXPECT_EQ(layer.GetVKSCount(), 2);
}

TEST_F(DriverBus, PathsOfOtherFormsAreNotTheDrivers) {
  const char *const foreign[] = {"C:\\bus\\node00-kestrel-photon-vks4100-00c0ffee",
                                 "\\\\?\\1394#kestrel-photon#{00000000-2eaf-4fd4-accc-3d17d38f2898}",
                                 "1394#kestrel-photon#{f390415a-2eaf-4fd4-accc-3d17d38f2898}", ""};
  for (const char *pPath : foreign) {
    EXPECT_FALSE(m_Bus.IsOwnPath(pPath)) << pPath;
    std::vector<uint8_t> out(DEVICE_SPEC_SIZE);
    EXPECT_EQ(Request(pPath, IOCTL_GET_DEVICE_SPEC, std::vector<uint8_t>(8, 0), &out), vks::DEVICE_PATH_UNAVAILABLE);
    EXPECT_EQ(m_Bus.OpenTransferChannel(pPath), nullptr);
  }
  // Besides the upper-case GUID, this path has a reference string behind it, which must not make
  // it foreign.
  EXPECT_TRUE(m_Bus.IsOwnPath("\\\\?\\1394#X#{F390415A-2EAF-4FD4-ACCC-3D17D38F2898}\\ref")) << "any case";
  // The foreign paths were refused by their form alone: nothing was sent to the driver for them.
  EXPECT_TRUE(m_Driver.Requests().empty());
}

// Each control code reaches the driver as it was sent, and its answer comes
// back as the scanner's model gave it.
TEST_F(DriverBus, EveryRequestIsPassedThroughUnchanged) {
  const std::string path = m_Driver.AddScanner();
  vkssim::CScannerRegisters &registers = m_Driver.Scanner(path).Registers();
  uint32_t nMode = 0;
  // Read straight from the scanner's model, past the driver, to have a value to hold the driver's
  // answer against at the end.
  ASSERT_EQ(registers.Read(0xF0F00604, &nMode), 0u);

  struct SCase {
    uint32_t nCode;
    std::vector<uint8_t> Input;
    uint32_t nOutSize;
    int nResult;
    // What the answer holds (empty: nothing to look at).
    std::vector<std::pair<size_t, uint32_t>> Words;
  };
  // The address is given as the offset 0x604, and the answer repeats it as sent. The value must
  // still be that of register 0xF0F00604, which the check after the loop compares.
  const std::vector<uint8_t> readMode = Record({0x604}, REGISTER_SIZE);
  // The rows run in this order against one scanner and build on each other: the first allocation
  // of channel 5 succeeds, the second finds it taken and gets SYSTEM_ERROR_NO_RESOURCES, and the
  // row after that frees it. The row that writes 0x60C leaves the value that is read back at the
  // end of the test.
  const SCase cases[] = {
      {IOCTL_INITIALIZE, {}, 0, 0, {}},
      {IOCTL_GET_DEVICE_SPEC, Record({}, 8), DEVICE_SPEC_SIZE, 0, {{0, IIDC_SPECIFICATION}, {4, 0x000102}}},
      {IOCTL_GET_MAX_SPEED, Record({1}, MAX_SPEED_SIZE), MAX_SPEED_SIZE, 0, {{0, 1}, {264, 4}}},
      {IOCTL_READ_DWORD, readMode, REGISTER_SIZE, 0, {{0, 0x604}}},
      {IOCTL_WRITE_DWORD, Record({0x60C, 0x00000032}, REGISTER_SIZE), REGISTER_SIZE, 0, {{0, 0x60C}}},
      {IOCTL_ALLOCATE_CHANNEL, Record({5}, ALLOCATE_CHANNEL_SIZE), ALLOCATE_CHANNEL_SIZE, 0, {{4, 5}}},
      {IOCTL_ALLOCATE_CHANNEL,
       Record({5}, ALLOCATE_CHANNEL_SIZE),
       ALLOCATE_CHANNEL_SIZE,
       vks::SYSTEM_ERROR_NO_RESOURCES,
       {}},
      {IOCTL_FREE_CHANNEL, Record({5}, 4), 0, 0, {}},
      {IOCTL_ALLOCATE_BANDWIDTH, Record({1024, 4}, ALLOCATE_BANDWIDTH_SIZE), ALLOCATE_BANDWIDTH_SIZE, 0, {{0, 1024}}},
      {IOCTL_GET_DEVICE_SPEC, Record({}, 4), DEVICE_SPEC_SIZE, vks::SYSTEM_ERROR_INVALID_PARAMETER, {}},
      {0x222FFC, Record({}, 4), 4, vks::SYSTEM_ERROR_INVALID_FUNCTION, {}},
      {IOCTL_READ_DWORD, Record({0xF0F00FF0}, REGISTER_SIZE), REGISTER_SIZE, vks::SYSTEM_ERROR_INVALID_ADDRESS, {}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.nCode << " -> " << std::dec << c.nResult);
    const size_t nBefore = m_Driver.Requests().size();
    // The filler makes the later check for zeros mean something: on a failed request they must
    // have been written, not left over from the vector's start.
    std::vector<uint8_t> out(c.nOutSize, 0xEE);
    uint32_t nReturned = 0xFFFF;
    ASSERT_EQ(Request(path, c.nCode, c.Input, &out, &nReturned), c.nResult);
    const std::vector<SFakeDriverRequest> requests = m_Driver.Requests();
    // Exactly one more request may have arrived: the bus neither repeats a failed request nor adds
    // one of its own.
    ASSERT_EQ(requests.size(), nBefore + 1);
    EXPECT_EQ(requests.back().Path, path);
    EXPECT_EQ(requests.back().nCode, c.nCode);
    EXPECT_EQ(requests.back().Input, c.Input);
    EXPECT_EQ(requests.back().nOutSize, c.nOutSize);
    EXPECT_EQ(nReturned, c.nResult == 0 ? c.nOutSize : 0u);
    for (const auto &word : c.Words)
      EXPECT_EQ(Word(out, word.first), word.second) << "at " << word.first;
    if (c.nResult != 0) {
      EXPECT_EQ(out, std::vector<uint8_t>(c.nOutSize, 0)) << "a failed request leaves the output zeroed";
    }
  }
  // Register data travel most significant byte first, both ways.
  std::vector<uint8_t> out(REGISTER_SIZE);
  ASSERT_EQ(Request(path, IOCTL_READ_DWORD, readMode, &out), 0);
  EXPECT_EQ(BigEndian(&out[4]), nMode);
  uint32_t nChannel = 0;
  // Checks the write of the table in the model itself: the record's little-endian word 0x00000032
  // went out as the bytes 32 00 00 00, and a register value is read from them with 32 on top.
  ASSERT_EQ(registers.Read(0xF0F0060C, &nChannel), 0u);
  EXPECT_EQ(nChannel, 0x32000000u) << "the bytes 32 00 00 00 of the record, most significant first";
  EXPECT_EQ(m_Driver.OpenHandles(), 0u) << "every request closes its path";
}

// The driver's own time-out (121) and its other errors come back as they
// are; a request the driver does not end in time is cancelled as a time-out.
TEST_F(DriverBus, DriverErrorsAndTimeOutsArePassedUp) {
  const std::string path = m_Driver.AddScanner();
  const std::vector<uint8_t> read = Record({0xF0F00604}, REGISTER_SIZE);
  std::vector<uint8_t> out(REGISTER_SIZE);
  // The faults queue up: two accesses fail with 121, then one with 31, and the fourth read
  // succeeds. A bus that retried by itself would use up more than one fault for a request and
  // break this sequence.
  m_Driver.Scanner(path).Driver().FailNextAccesses(2, 121);
  m_Driver.Scanner(path).Driver().FailNextAccesses(1, 31);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), vks::SYSTEM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), vks::SYSTEM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), 31);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), 0);

  // The driver keeps this request without ending it, so the time-out reported below comes from the
  // bus giving up, not from an error of the driver.
  m_Driver.HoldNextRequests(1);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), vks::SYSTEM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(m_Driver.PendingRequests(), 0u) << "the held request was cancelled";
  EXPECT_EQ(m_Driver.OpenHandles(), 0u);
  EXPECT_EQ(Request(path, IOCTL_READ_DWORD, read, &out), 0);
}

// A scanner with a receive resource for its current mode and a transfer
// channel to it.
class DriverChannel : public DriverBus {
protected:
  void SetUp() override {
    m_Path = m_Driver.AddScanner();
    m_nHandle = AllocateReceive(m_Path, &m_nFrameBytes);
    // Counter subtracts TIMESTAMP_BYTES from the frame size, so a frame no larger than the stamp
    // would leave it nothing sensible to index.
    ASSERT_GT(m_nFrameBytes, vkssim::TIMESTAMP_BYTES);
    m_pChannel = m_Bus.OpenTransferChannel(m_Path);
    ASSERT_NE(m_pChannel, nullptr);
  }
  vkssim::CStreamModel &Stream() { return m_Driver.Scanner(m_Path).Stream(); }
  int Attach() { return DriverBus::Attach(*m_pChannel, m_nHandle, m_nFrameBytes); }
  int Listen(uint32_t nCode, uint32_t nSize) { return DriverBus::Listen(*m_pChannel, nCode, m_nHandle, nSize); }
  int Next(std::vector<uint8_t> *pFrame = nullptr) { return DriverBus::Next(*m_pChannel, pFrame); }
  // The frame counter the scanner stamps at the end of a frame.
  uint32_t Counter(const std::vector<uint8_t> &frame) const {
    // The counter is the low 24 bits of the stamp's first word; the top byte is masked off, so
    // 0x05000010 counts as 0x10.
    return BigEndian(&frame[m_nFrameBytes - vkssim::TIMESTAMP_BYTES]) & 0xFFFFFFu;
  }
  // Destroying the channel gives back its handle and ends what is queued.
  void ExpectChannelEndsCleanly() {
    // The channel has to go before the counts are taken, since it holds an open handle for as long
    // as it lives. Requests close their own handles, so 0 is expected here.
    m_pChannel.reset();
    EXPECT_EQ(m_Driver.OpenHandles(), 0u);
    EXPECT_EQ(m_Driver.PendingRequests(), 0u);
  }

  std::string m_Path;
  uint32_t m_nFrameBytes = 0;
  uint32_t m_nHandle = 0;
  // As a member of the derived fixture it is destroyed before the bus and the fake driver of the
  // base, even when a test ends early without resetting it.
  std::unique_ptr<vks::ITransferChannel> m_pChannel;
};

TEST_F(DriverChannel, FramesArriveInOrderThroughTheOverlappedChannel) {
  // Nothing queued: nothing can come.
  uint32_t nError = 0;
  // With a wait of 0 and no request outstanding, Receive must come back at once with
  // SYSTEM_ERROR_IO_INCOMPLETE.
  EXPECT_EQ(m_pChannel->Receive(0, nullptr, 0, &nError, nullptr), vks::SYSTEM_ERROR_IO_INCOMPLETE);
  // Two buffers, as the smallest ring keeps queued; the lost frames of the
  // bus show as a gap in the counters.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  ASSERT_EQ(Listen(IOCTL_START_LISTENING, 12), vks::SYSTEM_ERROR_IO_PENDING);
  EXPECT_EQ(Next(), 0) << "StartListening completes before the buffers";
  // The exact count at the end depends on this: a frame lost because the test was slow to attach
  // would widen the gap made on purpose.
  Stream().SetWaitForBuffers(true);
  ASSERT_EQ(WriteRegister(m_Path, STREAM_REGISTER, STREAM_ON), 0);

  std::vector<uint8_t> frame(m_nFrameBytes);
  std::vector<uint32_t> counters;
  // Every frame taken is followed by a new buffer, which keeps two queued throughout. Halfway,
  // three frames are dropped on the bus.
  for (int i = 0; i < 8; ++i) {
    if (i == 4)
      Stream().DropNextFrames(3);
    ASSERT_EQ(Next(&frame), 0) << "frame " << i;
    counters.push_back(Counter(frame));
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  }
  for (size_t i = 1; i < counters.size(); ++i) {
    const uint32_t nStep = counters[i] - counters[i - 1];
    // Three dropped frames turn one step of 1 into a step of 4. Which step it is depends on how
    // many buffers were already filled when the drop was set, so any from index 4 on will do.
    EXPECT_TRUE(nStep == 1 || (nStep == 4 && i >= 4)) << "counter " << counters[i - 1] << " then " << counters[i];
  }
  // Eight frames make seven steps: six of 1 and one of 4 add up to 10.
  EXPECT_EQ(counters.back() - counters.front(), 10u) << "three frames lost on the bus";

  // StopListening aborts the queued buffers first.
  ASSERT_EQ(WriteRegister(m_Path, STREAM_REGISTER, 0), 0);
  ASSERT_EQ(Listen(IOCTL_STOP_LISTENING, 8), vks::SYSTEM_ERROR_IO_PENDING);
  // Frames may have filled buffers before the stream went off; the rest
  // are aborted, and StopListening's own answer comes last.
  std::vector<int> answers;
  // Three answers are due: the two buffers still queued from the loop, then StopListening itself.
  for (int i = 0; i < 3; ++i)
    answers.push_back(Next());
  EXPECT_EQ(answers[2], 0);
  // Buffers fill oldest first, so the second may hold a frame only if the first does; an aborted
  // buffer followed by a filled one would be wrong.
  const bool bFirstFilled = answers[0] == 0;
  EXPECT_TRUE(answers[0] == 0 || answers[0] == vks::SYSTEM_ERROR_OPERATION_ABORTED) << answers[0];
  EXPECT_TRUE(answers[1] == vks::SYSTEM_ERROR_OPERATION_ABORTED || (bFirstFilled && answers[1] == 0)) << answers[1];
  EXPECT_EQ(m_pChannel->Receive(0, nullptr, 0, &nError, nullptr), vks::SYSTEM_ERROR_IO_INCOMPLETE);
  ExpectChannelEndsCleanly();
}

// Buffers that complete while the channel looks through its outstanding
// requests, just after it passed the older one: the older frame still comes
// first.
TEST_F(DriverChannel, BuffersCompletedBehindTheScanComeOldestFirst) {
  // The buffers must stay queued and empty until the scanner is started from within the scan, so
  // their own time-out is put far out of the way.
  Stream().SetReceiveTimeout(60000);
  Stream().SetWaitForBuffers(true);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  ASSERT_EQ(Listen(IOCTL_START_LISTENING, 12), vks::SYSTEM_ERROR_IO_PENDING);
  ASSERT_EQ(Next(), 0) << "StartListening's answer";

  // The channel finds the first buffer still empty; then the scanner fills
  // both before the channel looks at the second.
  bool bBothFilled = false;
  // The callback runs inside the first Next below, when the channel asks for a request's result
  // and is told that it is still running. Switching the stream on there, and waiting until nothing
  // is pending, completes both buffers behind the scan's back.
  m_Driver.OnNextRunningResult([&] {
    EXPECT_EQ(WriteRegister(m_Path, STREAM_REGISTER, STREAM_ON), 0);
    bBothFilled = m_Driver.WaitUntilNonePending(WAIT_MS);
  });
  std::vector<uint8_t> first(m_nFrameBytes), second(m_nFrameBytes);
  ASSERT_EQ(Next(&first), 0);
  // Without both buffers filled during the scan, the order checked next would prove nothing.
  ASSERT_TRUE(bBothFilled) << "the scanner did not fill both buffers";
  ASSERT_EQ(Next(&second), 0);
  // The subtraction is unsigned: had the newer frame come first, the result would be 0xFFFFFFFF
  // and not 1.
  EXPECT_EQ(Counter(second) - Counter(first), 1u)
      << "frames " << Counter(first) << " then " << Counter(second) << ": the channel took the newer first";
  ASSERT_EQ(WriteRegister(m_Path, STREAM_REGISTER, 0), 0);
  ExpectChannelEndsCleanly();
}

// Error 121 of a buffer is "no data yet": the next buffer still gets its
// frame; destroying the channel ends what is still queued.
TEST_F(DriverChannel, BufferTimeOutIsNoDataYet) {
  Stream().SetReceiveTimeout(50);
  ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  ASSERT_EQ(Listen(IOCTL_START_LISTENING, 12), vks::SYSTEM_ERROR_IO_PENDING);
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(Next(), vks::SYSTEM_ERROR_SEM_TIMEOUT) << "the stream is off: no frame comes";

  Stream().SetReceiveTimeout(2000);
  // Of the two buffers attached below, the older one meets the forced time-out and the other gets
  // a frame, although the stream is on for both.
  Stream().TimeOutNextBuffers(1);
  ASSERT_EQ(WriteRegister(m_Path, STREAM_REGISTER, STREAM_ON), 0);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  std::vector<uint8_t> frame(m_nFrameBytes);
  EXPECT_EQ(Next(&frame), vks::SYSTEM_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(Next(&frame), 0);
  // Leaves one buffer queued on purpose, so that destroying the channel has something to end.
  ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  ExpectChannelEndsCleanly();
}

TEST_F(DriverChannel, DeviceThatDisappearsFailsWithItsErrorAndIsNoLongerThere) {
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);

  ASSERT_TRUE(m_Driver.Remove(m_Path));
  EXPECT_EQ(Next(), static_cast<int>(FAKE_DEVICE_GONE));
  EXPECT_EQ(Next(), static_cast<int>(FAKE_DEVICE_GONE));
  // Attaching now fails at once instead of returning SYSTEM_ERROR_IO_PENDING, so no further answer
  // is due from the channel.
  EXPECT_EQ(Attach(), static_cast<int>(FAKE_DEVICE_GONE));
  std::vector<uint8_t> out(DEVICE_SPEC_SIZE);
  // The channel opened earlier reports the device's own error, but a request opens the path anew
  // and finds it gone, hence the different result.
  EXPECT_EQ(Request(m_Path, IOCTL_GET_DEVICE_SPEC, std::vector<uint8_t>(8, 0), &out), vks::DEVICE_PATH_UNAVAILABLE);
  EXPECT_EQ(m_Bus.OpenTransferChannel(m_Path), nullptr);
  EXPECT_FALSE(m_Bus.IsPresent(m_Path));
  ExpectChannelEndsCleanly();
}

// A scanner that leaves the bus while it sends (after a number of frames).
TEST_F(DriverChannel, ScannerLeavingWhileStreamingEndsTheQueuedBuffers) {
  // Set before the stream is switched on, so that the count is exact: of the three buffers the
  // first gets the single frame, and the other two end with FAKE_DEVICE_GONE.
  Stream().RemoveAfterFrames(1);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Attach(), vks::SYSTEM_ERROR_IO_PENDING);
  ASSERT_EQ(Listen(IOCTL_START_LISTENING, 12), vks::SYSTEM_ERROR_IO_PENDING);
  EXPECT_EQ(Next(), 0);
  ASSERT_EQ(WriteRegister(m_Path, STREAM_REGISTER, STREAM_ON), 0);
  std::vector<uint8_t> frame(m_nFrameBytes);
  EXPECT_EQ(Next(&frame), 0);
  EXPECT_EQ(Next(), static_cast<int>(FAKE_DEVICE_GONE));
  EXPECT_EQ(Next(), static_cast<int>(FAKE_DEVICE_GONE));
  EXPECT_FALSE(m_Bus.IsPresent(m_Path));
  ExpectChannelEndsCleanly();
}

} // namespace
