// The COM port transport on pseudo-terminals: exclusive opening, the reader
// thread and its end, queued-byte counts, writes, line settings, and which
// device a COM port number names.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>

#include "SerialSupport.h"
#include "common/RecordingPort.h"
#include "common/WaitFor.h"
#include "platform/ComPort.h"
#include "platform/ExecutablePath.h"

namespace {

// Opens vks::CComPort on one side of a pseudo-terminal while CPty plays the device on the other,
// and watches the reader thread from outside by counting threads. Tests that count take the
// settled number before Open, because an open port adds one thread and a closed or hung-up one
// must give it back. Bytes sent by CPty reach the port's reader, and writes are read back from the
// other side. The device path test opens nothing and only resolves port numbers to names.
TEST(ComPort, PortsThatCannotBeOpenedLeaveNoThread) {
  CPty pty;
  ASSERT_TRUE(pty.IsOpen());
  const int nThreads = SettledThreadCount();
  vks::CComPort holder;
  holder.Open(pty.Path());
  ASSERT_TRUE(holder.IsOpen());
  ASSERT_EQ(holder.LastError(), 0);
  // The loop below compares the count at once, without waiting, so the holder's reader must
  // already be counted here.
  ASSERT_TRUE(WaitFor([&] { return ThreadCount() == nThreads + 1; }));

  struct SCase {
    const char *pName;
    std::string Path;
    int nError;
  } cases[] = {
      {"does not exist", "/dev/vks-no-such-tty", ENOENT},
      {"held by another handle", pty.Path(), EBUSY},
      {"no tty", "/dev/null", ENOTTY},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    vks::CComPort port;
    port.Open(c.Path);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), c.nError);
    EXPECT_EQ(ThreadCount(), nThreads + 1) << "no reader thread runs";
  }
  // The holder object stays alive, so the open below shows that Close itself gives up the
  // exclusive hold that caused EBUSY above.
  ASSERT_TRUE(holder.Close());
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == nThreads; }));
  vks::CComPort next;
  next.Open(pty.Path());
  EXPECT_TRUE(next.IsOpen()) << "a closed port can be opened by the next handle";
}

TEST(ComPort, TheReaderSeesQueuedBytesWithoutConsumingThem) {
  CPty pty;
  CRecordingPort port;
  port.Open(pty.Path());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(pty.Send("#00"));
  ASSERT_TRUE(WaitFor([&] { return port.Received().size() == 3; }));
  EXPECT_EQ(port.Received(), "#00");
  const std::vector<std::pair<unsigned int, unsigned int>> queued = port.Queued();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued[0].first, 3u);
  EXPECT_EQ(queued[0].second, 3u);
  EXPECT_EQ(port.ReadCommBlock(nullptr, 0), 0u) << "nothing is left";
}

TEST(ComPort, WritesReachTheOtherSide) {
  CPty pty;
  vks::CComPort port;
  port.Open(pty.Path());
  ASSERT_TRUE(port.IsOpen());
  // The other side is read only after the write has returned, so the terminal has to queue all
  // 3000 bytes by itself.
  const std::string text(3000, 'w');
  EXPECT_EQ(port.WriteCommBlock(reinterpret_cast<const unsigned char *>(text.data()), 3000), 3000u);
  EXPECT_EQ(pty.ReceiveUntilQuiet(), text);
  vks::CComPort closed;
  EXPECT_EQ(closed.WriteCommBlock(reinterpret_cast<const unsigned char *>("x"), 1), 0u);
  EXPECT_EQ(closed.ReadCommBlock(nullptr, 0), 0u);
}

TEST(ComPort, CloseEndsAWaitingReader) {
  CPty pty;
  const int nThreads = SettledThreadCount();
  CRecordingPort port;
  port.Open(pty.Path());
  ASSERT_TRUE(port.IsOpen());
  // Close must meet a reader that is already running; as no byte is ever sent, that reader has
  // nothing to read.
  ASSERT_TRUE(WaitFor([&] { return ThreadCount() == nThreads + 1; }));
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(ThreadCount(), nThreads) << "Close returns after the reader has ended";
  EXPECT_TRUE(port.Close()) << "closing again is harmless";
}

TEST(ComPort, TheReaderCannotCloseItsOwnPort) {
  CPty pty;
  CRecordingPort port;
  // Set before Open starts the reader, so the flag is in place when the first byte arrives.
  port.m_bCloseFromReader = true;
  port.Open(pty.Path());
  ASSERT_TRUE(pty.Send("x"));
  ASSERT_TRUE(WaitFor([&] { return !port.Received().empty(); }));
  port.ExpectCloseFromReaderRefused();
}

TEST(ComPort, AVanishedPeerEndsTheReader) {
  CPty pty;
  const int nThreads = SettledThreadCount();
  CRecordingPort port;
  port.Open(pty.Path());
  ASSERT_TRUE(pty.Send("ab"));
  // Proves that the reader ran before the hang-up; otherwise the count could equal nThreads simply
  // because the thread had not started.
  ASSERT_TRUE(WaitFor([&] { return port.Received() == "ab"; }));
  pty.CloseMaster();
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == nThreads; })) << "no reader spinning on a hung-up line";
  EXPECT_TRUE(port.Close());
}

TEST(ComPort, LineSettings) {
  CPty pty;
  vks::CComPort port;
  port.Open(pty.Path());
  ASSERT_TRUE(port.IsOpen());
  vks::SPortSettings settings;
  // Filled from the line first, so that fields not assigned below keep the values the terminal
  // already has.
  ASSERT_TRUE(port.GetState(&settings));
  settings.BaudRate = 57600;
  settings.ByteSize = 8;
  settings.Parity = vks::NOPARITY;
  settings.StopBits = vks::ONESTOPBIT;
  ASSERT_TRUE(port.SetState(settings));
  vks::SPortSettings readBack;
  ASSERT_TRUE(port.GetState(&readBack));
  EXPECT_EQ(readBack.BaudRate, 57600u);
  EXPECT_EQ(readBack.ByteSize, 8);
  EXPECT_EQ(readBack.Parity, vks::NOPARITY);
  EXPECT_EQ(readBack.StopBits, vks::ONESTOPBIT);

  // The other fields stay valid, so the rate alone causes each refusal; 4000001 is one above the
  // highest termios rate constant on Linux.
  for (uint32_t nBaud : {12345u, 0u, 4000001u}) {
    SCOPED_TRACE(nBaud);
    settings.BaudRate = nBaud;
    EXPECT_FALSE(port.SetState(settings));
    EXPECT_EQ(port.LastError(), EINVAL);
    ASSERT_TRUE(port.GetState(&readBack));
    EXPECT_EQ(readBack.BaudRate, 57600u) << "a refused setting changes nothing";
  }
  vks::CComPort closed;
  EXPECT_FALSE(closed.GetState(&readBack));
  EXPECT_NE(closed.LastError(), 0);
}

TEST(ComPortDevicePath, EnvironmentThenIniThenTtyS) {
  std::string directory;
  ASSERT_TRUE(vks::ExecutableDirectory(&directory));
  const std::string iniPath = directory + "VKS.ini";
  std::ofstream(iniPath) << "[Serial]\nCOM5=/dev/from-ini\n";
  // An inherited VKS_COM5 would win over the ini entry, as the override further down shows.
  CScopedEnv com5("VKS_COM5", nullptr);
  CScopedEnv com3("VKS_COM3", "/dev/pts/77");
  CScopedEnv com4("VKS_COM4", "");
  EXPECT_EQ(vks::ComPortDevicePath(3), "/dev/pts/77");
  EXPECT_EQ(vks::ComPortDevicePath(4), "/dev/ttyS3") << "an empty variable counts as unset";
  EXPECT_EQ(vks::ComPortDevicePath(5), "/dev/from-ini");
  {
    CScopedEnv override5("VKS_COM5", "/dev/from-env");
    EXPECT_EQ(vks::ComPortDevicePath(5), "/dev/from-env");
  }
  EXPECT_EQ(vks::ComPortDevicePath(16), "/dev/ttyS15");
  // COM5 must then fall back to /dev/ttyS4, number minus one, which holds only if the ini file is
  // looked up on each call.
  std::remove(iniPath.c_str());
  EXPECT_EQ(vks::ComPortDevicePath(5), "/dev/ttyS4");
}

} // namespace
