// The serial protocol's receive handler fed with bytes directly: profile
// frames, read responses, acknowledgements, error reports, and whatever a
// broken or hostile device may send instead.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SerialSupport.h"
#include "VKS.h"
#include "common/WaitFor.h"
#include "serial/CUtilizeVKS4100Serial.h"
#include "serial/CVKS4100SerialPort.h"

namespace {

// Hands byte strings straight to CVKS4100SerialPort::ReceiveBytes, with no port opened, and checks
// each way a message can leave the handler: the profile callback, CopyLastProfile, a pending read
// request, the events and the error window. The fixture keeps the owner, which has the callback
// and the resolution, in step with the port, which has the buffers. Parsing is finished when Feed
// returns, so results are checked at once; only the dump time-out needs real waiting.
constexpr unsigned int ERROR_MESSAGE = 0x4321;

// A frame of nResolution lines whose first line is given.
std::string FrameWithFirstLine(unsigned int nResolution, const std::string &line) {
  const std::string frame = ProfileFrame(nResolution, 1);
  // The search starts at 5, behind the header, and so finds the end of the first number line. The
  // replacement must bring its own line end, or it would merge with the second line.
  return "#0i\r\n" + line + frame.substr(frame.find("\r\n", 5) + 2);
}

class Protocol : public ::testing::Test {
protected:
  void SetUp() override {
    m_hWnd = VKS_CreateMessageWindow();
    ASSERT_NE(m_hWnd, nullptr);
    m_Port.RegisterErrorMsg(ERROR_MESSAGE, m_hWnd, 77);
    ASSERT_EQ(m_Owner.RegisterCallback(CALLBACK_TYPE_CDECL, &Collect, this), 1);
    SetResolution(256);
  }
  void TearDown() override { VKS_DeleteMessageWindow(m_hWnd); }

  // Port and owner each keep the resolution, and both must match the frames fed next. A read
  // response for the resolution register changes the two together without this helper.
  void SetResolution(unsigned int nResolution) {
    m_Port.ResizeProfileBuffers(nResolution);
    m_Owner.SetResolutionFromDevice(nResolution);
  }
  void Feed(const std::string &bytes) {
    m_Port.ReceiveBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  }
  // The error codes posted so far, each checked for the registered message
  // and wParam.
  std::vector<intptr_t> PostedErrors() {
    std::vector<intptr_t> codes;
    VKSMessage message{};
    // A wait of 0 empties the window without blocking, so each call returns just the codes posted
    // since the previous one.
    while (VKS_GetMessage(m_hWnd, &message, 0) == 1) {
      EXPECT_EQ(message.Msg, ERROR_MESSAGE);
      EXPECT_EQ(message.WParam, 77u);
      codes.push_back(message.LParam);
    }
    return codes;
  }
  // Returns the byte count or the error code of CopyLastProfile. The buffer holds 4 bytes per
  // point plus 16, which is 1040 for 256 points, and is filled with 0xEE so that bytes the copy
  // fails to write, such as the zero tail, show up in a comparison.
  int Copy(std::vector<unsigned char> *pProfile, unsigned int *pLost) {
    pProfile->assign(4 * m_Port.BufferResolution() + 16, 0xEE);
    const int nResult = m_Port.CopyLastProfile(pProfile->data(), static_cast<unsigned int>(pProfile->size()), pLost);
    if (nResult > 0)
      pProfile->resize(static_cast<size_t>(nResult));
    return nResult;
  }

  // Static because the callback is a plain function pointer; the fixture comes back through pUser.
  // The bytes are copied, since the port reuses its profile buffers.
  static void VKS_CDECL Collect(const unsigned char *pData, unsigned int nSize, void *pUser) {
    static_cast<Protocol *>(pUser)->m_Delivered.emplace_back(pData, pData + nSize);
  }

  // Must stay above m_Port, which is constructed with it and is therefore destroyed first.
  vks::CUtilizeVKS4100Serial m_Owner;
  vks::CVKS4100SerialPort m_Port{m_Owner};
  VKSWindow m_hWnd = nullptr;
  std::vector<std::vector<unsigned char>> m_Delivered;
};

TEST_F(Protocol, AFrameOfTheResolutionBecomesOneProfileWithAZeroTail) {
  const std::string frame = ProfileFrame(256, 1);
  // 512 numbers and 257 carriage returns after the 5-byte header.
  ASSERT_EQ(std::count(frame.begin() + 5, frame.end(), '\r'), 257);
  m_Port.SetDump(true);
  Feed(frame);

  ASSERT_EQ(m_Delivered.size(), 1u);
  EXPECT_EQ(m_Delivered[0], ProfileBytes(256, 1)) << "1040 bytes, the last 16 of them 0";
  EXPECT_TRUE(m_Port.m_NotRecievingProfileEvent.IsSet()) << "a profile ends dump mode";
  std::vector<unsigned char> profile;
  // Starts at 99 so that the 0 expected below proves the count was written.
  unsigned int nLost = 99;
  ASSERT_EQ(Copy(&profile, &nLost), 1040);
  EXPECT_EQ(profile, ProfileBytes(256, 1));
  EXPECT_EQ(nLost, 0u);
  EXPECT_EQ(Copy(&profile, &nLost), ERROR_TRANSFER_NO_NEW_PROFILE) << "each profile is copied once";
  EXPECT_TRUE(PostedErrors().empty());
}

TEST_F(Protocol, TwoProfilesInOneBurstLeaveTheNewerAndALostCountOfOne) {
  Feed(ProfileFrame(256, 1) + ProfileFrame(256, 2));
  ASSERT_EQ(m_Delivered.size(), 2u);
  EXPECT_EQ(m_Delivered[0], ProfileBytes(256, 1));
  EXPECT_EQ(m_Delivered[1], ProfileBytes(256, 2));
  std::vector<unsigned char> profile;
  unsigned int nLost = 0;
  ASSERT_EQ(Copy(&profile, &nLost), 1040);
  EXPECT_EQ(profile, ProfileBytes(256, 2));
  // The callback received both profiles; the count covers only the first one, replaced before it
  // was copied out.
  EXPECT_EQ(nLost, 1u);

  // The buffers alternate: a third profile goes where the first was.
  Feed(ProfileFrame(256, 3));
  ASSERT_EQ(Copy(&profile, &nLost), 1040);
  EXPECT_EQ(profile, ProfileBytes(256, 3));
  EXPECT_EQ(nLost, 0u);
}

TEST_F(Protocol, CopyChecksPointerAndSize) {
  Feed(ProfileFrame(256, 4));
  EXPECT_EQ(m_Port.CopyLastProfile(nullptr, 4096, nullptr), ERROR_GENERAL_POINTER_MISSING);
  // One byte less than the 1040 that a profile of 256 points needs.
  std::vector<unsigned char> small(1039);
  EXPECT_EQ(m_Port.CopyLastProfile(small.data(), 1039, nullptr), ERROR_TRANSFER_BUFFER_TOO_SMALL);
  std::vector<unsigned char> profile;
  EXPECT_EQ(Copy(&profile, nullptr), 1040) << "a refused copy leaves the profile new";
}

TEST_F(Protocol, ProfilesArriveWholeWhateverTheirPieces) {
  const std::string frame = ProfileFrame(512, 5);
  SetResolution(512);
  // Pieces of one byte split the header and every line end. The port is not reset between rounds,
  // so each frame must also leave it ready for the next.
  for (size_t nPiece : {size_t(1), size_t(7), size_t(1000)}) {
    SCOPED_TRACE(nPiece);
    m_Delivered.clear();
    for (size_t i = 0; i < frame.size(); i += nPiece)
      Feed(frame.substr(i, nPiece));
    ASSERT_EQ(m_Delivered.size(), 1u);
    EXPECT_EQ(m_Delivered[0], ProfileBytes(512, 5));
  }
}

TEST_F(Protocol, AResolutionReadResizesTheBuffers) {
  // Left uncopied on purpose, so that the resize has a profile to drop.
  Feed(ProfileFrame(256, 1));
  vks::SReadRequest request;
  request.Adress = vks::SERIAL_RESOLUTION_REGISTER;
  m_Port.SetReadRequest(&request);
  // The value 0x60000000 selects 512 points. SetResolution is not called, so this response alone
  // must move both port and owner.
  Feed(ReadResponse(vks::SERIAL_RESOLUTION_REGISTER, 0x60000000u));

  EXPECT_TRUE(m_Port.m_WaitEvent.Wait(0));
  EXPECT_FALSE(request.bFailed);
  EXPECT_EQ(request.Value, 0x60000000u);
  EXPECT_EQ(m_Port.BufferResolution(), 512u);
  EXPECT_EQ(m_Owner.Resolution(), 512u);
  std::vector<unsigned char> profile;
  EXPECT_EQ(Copy(&profile, nullptr), ERROR_TRANSFER_NO_NEW_PROFILE) << "resizing drops the last profile";

  Feed(ProfileFrame(512, 2));
  // 4 * 512 + 16 bytes.
  ASSERT_EQ(Copy(&profile, nullptr), 2064);
  EXPECT_EQ(profile, ProfileBytes(512, 2));
}

TEST_F(Protocol, ReadResponsesAnswerThePendingRequest) {
  struct SCase {
    const char *pName;
    std::string Response;
    bool bAnswered; // WaitEvent set
    bool bFailed;
    uint32_t nValue;
  } cases[] = {
      {"value", ReadResponse(0xF0F00818u, 0x82000040u), true, false, 0x82000040u},
      {"other register, no resizing", ReadResponse(0xF0F00818u, 0x40000000u), true, false, 0x40000000u},
      {"no number at the x", "#q 0xF0F00818 --x" + std::string(11, ' ') + "\r\n\n", true, true, 0},
      {"number beyond 32 bits", "#q 0xF0F00818 0x123456789A\r\n\n\n", true, true, 0},
      {"last x right after #q", "#qx" + std::string(26, '-'), true, true, 0},
      {"no x at all", "#q" + std::string(27, '5'), false, false, 0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    // A response is handled only once 29 bytes are there; a shorter row would merely wait and test
    // nothing.
    ASSERT_GE(c.Response.size(), 29u);
    vks::SReadRequest request;
    request.Adress = 0xF0F00818u;
    m_Port.m_WaitEvent.Reset();
    m_Port.SetReadRequest(&request);
    Feed(c.Response);
    // An unusable number still sets the event, with bFailed, so a waiter wakes at once. Without
    // any x the event stays unset and the request unanswered.
    EXPECT_EQ(m_Port.m_WaitEvent.Wait(0), c.bAnswered);
    EXPECT_EQ(request.bFailed, c.bFailed);
    // Rows that fail give nValue as 0 only to fill the field; Value means something only after a
    // successful answer.
    if (c.bAnswered && !c.bFailed) {
      EXPECT_EQ(request.Value, c.nValue);
    }
    // The port keeps a pointer to this local request, which the unanswered row leaves pending, so
    // it must be withdrawn before the loop body ends.
    m_Port.SetReadRequest(nullptr);
    EXPECT_EQ(m_Port.BufferResolution(), 256u);
    // The connection goes on with the next message.
    m_Delivered.clear();
    Feed(ProfileFrame(256, 9));
    EXPECT_EQ(m_Delivered.size(), 1u);
  }
}

TEST_F(Protocol, AReadResponseWaitsForItsTwentyNinthByte) {
  vks::SReadRequest request;
  request.Adress = 0xF0F00818u;
  m_Port.SetReadRequest(&request);
  const std::string response = ReadResponse(0xF0F00818u, 0x1234u);
  // One byte short: completeness goes by length, not by a line end.
  Feed(response.substr(0, 28));
  EXPECT_FALSE(m_Port.m_WaitEvent.Wait(0));
  Feed(response.substr(28));
  EXPECT_TRUE(m_Port.m_WaitEvent.Wait(0));
  EXPECT_EQ(request.Value, 0x1234u);
}

TEST_F(Protocol, AcknowledgementsAndErrorReports) {
  m_Port.m_WriteEvent.Reset();
  Feed("#00\r\n");
  EXPECT_TRUE(m_Port.m_WriteEvent.Wait(0));
  Feed("#E7\r\n");
  // Two reports in one piece, one with X instead of E; the codes must come out in the order of
  // arrival.
  Feed("#X3\r\n#E1\r\n");
  EXPECT_EQ(PostedErrors(), (std::vector<intptr_t>{7, 3, 1}));
  // Nothing resets the event after the first Wait, so this also relies on that Wait having taken
  // the signal.
  EXPECT_FALSE(m_Port.m_WriteEvent.Wait(0)) << "an error report is no acknowledgement";
}

TEST_F(Protocol, NothingIsPostedWithoutARegisteredWindow) {
  // Undoes the registration from SetUp. The window itself stays open, so a message posted by
  // mistake would still be found.
  m_Port.RegisterErrorMsg(0, nullptr, 0);
  Feed("#E7\r\n");
  EXPECT_TRUE(PostedErrors().empty());
}

TEST_F(Protocol, BrokenFramesAreDroppedAndTheNextMessageWorks) {
  const std::string hash = "#00\r\n"; // an acknowledgement after the frame
  // Each bad frame breaks one rule: 65536 is one above the 16-bit range, and the 257 bare carriage
  // returns match the count of a good frame, leaving only the numbers missing.
  struct SCase {
    const char *pName;
    std::string Bytes;
    std::vector<intptr_t> Errors;
  } cases[] = {
      {"garbage before a frame", "garbage \x01\xff\r\n", {}},
      {"too few lines, then another message", ProfileFrame(256, 1, -3) + hash, {1}},
      {"too many lines, then another message", ProfileFrame(256, 1, 2) + hash, {1}},
      {"too many lines at the end", ProfileFrame(256, 1, 2), {1}},
      {"a number above 65535", FrameWithFirstLine(256, "65536 1\r\n"), {1}},
      {"a word among the numbers", FrameWithFirstLine(256, "12 ab\r\n"), {1}},
      {"lines without numbers", "#0i\r\n" + std::string(257, '\r') + hash, {1}},
      {"a signed number", FrameWithFirstLine(256, "-1 5\r\n"), {1}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    m_Delivered.clear();
    m_Port.SetDump(true);
    Feed(c.Bytes);
    EXPECT_TRUE(m_Delivered.empty());
    EXPECT_EQ(PostedErrors(), c.Errors);
    // Plain garbage never begins a frame, so it drops none, and dump mode may go on until the good
    // frame below.
    if (!c.Errors.empty() || c.Bytes.find(hash) != std::string::npos) {
      EXPECT_TRUE(m_Port.m_NotRecievingProfileEvent.IsSet()) << "a dropped frame ends dump mode";
    }
    Feed(ProfileFrame(256, 6));
    ASSERT_EQ(m_Delivered.size(), 1u);
    EXPECT_EQ(m_Delivered[0], ProfileBytes(256, 6));
    // A byte or two may remain after the good frame, but remains of broken ones must not pile up
    // from row to row.
    EXPECT_LE(m_Port.ReceivedBytes(), 2u);
  }
}

TEST_F(Protocol, HostileStreamsKeepTheBufferBounded) {
  const size_t nLimit = vks::CVKS4100SerialPort::ReceiveLimit(256);
  struct SCase {
    const char *pName;
    std::string Bytes;
  } cases[] = {
      {"endless text without #", std::string(1 << 20, 'a')},
      {"a frame that never ends", "#0i\r\n" + std::string(1 << 20, '7')},
      {"a frame with endless lines", "#0i\r\n" + std::string(1 << 20, '\n')},
      {"a read response that never comes", "#q" + std::string(1 << 20, '#')},
      {"only hashes", std::string(1 << 20, '#')},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    m_Delivered.clear();
    // 1048576 bytes in pieces of 997 make 1052 calls, the last with 729 bytes. The limit is
    // checked after each one, so growth in the middle of a stream is caught too.
    for (size_t i = 0; i < c.Bytes.size(); i += 997) {
      Feed(c.Bytes.substr(i, 997));
      ASSERT_LE(m_Port.ReceivedBytes(), nLimit);
    }
    // Whatever was left over is dropped by the time a frame's worth of
    // text arrives after it, and the frame after that is taken.
    Feed("\r\n#00\r\n" + ProfileFrame(256, 7) + ProfileFrame(256, 8));
    ASSERT_FALSE(m_Delivered.empty());
    EXPECT_EQ(m_Delivered.back(), ProfileBytes(256, 8));
    // Called only to empty the window for the next row; how many errors a stream causes is left
    // open.
    PostedErrors();
  }
}

TEST_F(Protocol, DumpModeEndsByItselfOrWhenSwitchedOff) {
  m_Port.SetDump(true);
  EXPECT_FALSE(m_Port.m_NotRecievingProfileEvent.IsSet());
  m_Port.SetDump(false);
  EXPECT_TRUE(m_Port.m_NotRecievingProfileEvent.IsSet());

  m_Port.SetDump(true);
  EXPECT_FALSE(m_Port.m_NotRecievingProfileEvent.Wait(0));
  // The extra five seconds are slack for a busy machine.
  EXPECT_TRUE(m_Port.m_NotRecievingProfileEvent.Wait(vks::DUMP_TIMEOUT_MS + 5000))
      << "without a profile, the dump time-out ends dump mode";
}

// A dump that ends by its time-out without a byte from the scanner is
// reported, once until the scanner sends something again.
TEST_F(Protocol, ASilentDumpIsReportedOncePerSilence) {
  // The rows share one port and depend on their order: the second expects no report because the
  // first already made it, and the third because bytes arrived in between expects one again.
  struct SCase {
    const char *pName;
    std::string BeforeDump; // fed before the dump starts
    std::vector<intptr_t> Errors;
  } cases[] = {
      {"first silent dump", "", {VKS_NOTIFY_SERIAL_NO_ANSWER}},
      {"still silent", "", {}},
      {"silent again after the scanner sent", "#00\r\n", {VKS_NOTIFY_SERIAL_NO_ANSWER}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    // Two rows feed an empty string, which must not count as a sign of life, or the second row
    // would be reported again.
    Feed(c.BeforeDump);
    m_Port.SetDump(true);
    ASSERT_TRUE(m_Port.m_NotRecievingProfileEvent.Wait(vks::DUMP_TIMEOUT_MS + 5000));
    // Read directly after the event, so the notification has to be posted before the event is set.
    EXPECT_EQ(PostedErrors(), c.Errors);
  }
  // A dump the scanner answers is no silence.
  m_Port.SetDump(true);
  Feed(ProfileFrame(256, 3));
  EXPECT_TRUE(m_Port.m_NotRecievingProfileEvent.IsSet());
  EXPECT_TRUE(PostedErrors().empty());
}

TEST(ProtocolLifetime, DestructionWithARunningDumpTimeoutLeavesNoThread) {
  const int nThreads = SettledThreadCount();
  {
    vks::CUtilizeVKS4100Serial owner;
    vks::CVKS4100SerialPort port(owner);
    // The block ends while the dump is still on, so the destructors must stop its time-out; port
    // goes before the owner it was built with.
    port.SetDump(true);
  }
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == nThreads; }));
}

} // namespace
