// vks4100-sim's serial scanners as a host sees them: the printed
// pseudo-terminal opened with termios, commands sent as bytes, answers taken
// apart by the host's recognition rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "common/TempDirectory.h"
#include "common/WaitFor.h"

namespace {

const std::string AUTOBAUD = "Dies ist ein Teststring zum automatischen Einstellen der Baudrate am Scanner\n";

// One message as the host recognises it at the start of its receive buffer.
struct SMessage {
  char cKind = '?';              // 'r' read response, 'w' write ack, 'e' error report, 'f' frame
  bool bReadable = false;        // r: a number was read; f: 2 numbers per line were read
  uint32_t nValue = 0;           // r: the value; e: the code
  std::vector<uint32_t> Numbers; // f
  size_t nCarriageReturns = 0;   // f: from offset 5 to the frame's end
};

// The host's rules: bytes in front of "#" are dropped; a frame (byte 2 "i")
// runs to the next "#" or the end; a read response ("#q") needs 29 bytes,
// its value is read from 2 characters before the last "x" of the first 28,
// and 28 are consumed; an acknowledgement (byte 2 "0") is 3 bytes; an error
// report (byte 1 not "q", byte 2 neither "i" nor "0") 4 bytes. A frame at the
// end with fewer than nFrameCRs carriage returns is not complete yet.
std::vector<SMessage> HostMessages(std::string bytes, size_t nFrameCRs = 0) {
  std::vector<SMessage> messages;
  for (;;) {
    const size_t nHash = bytes.find('#');
    bytes.erase(0, nHash == std::string::npos ? bytes.size() : nHash);
    if (bytes.size() < 3)
      break;
    SMessage message;
    size_t nConsumed = 0;
    if (bytes[2] == 'i') {
      nConsumed = std::min(bytes.find('#', 1), bytes.size());
      const std::string text = nConsumed > 5 ? bytes.substr(5, nConsumed - 5) : std::string();
      message.cKind = 'f';
      for (char c : text)
        message.nCarriageReturns += c == '\r';
      // The host reads 2 numbers per line (CRs - 1 lines); what follows them
      // up to the next "#" is not looked at.
      const size_t nWanted = message.nCarriageReturns > 0 ? 2 * (message.nCarriageReturns - 1) : 0;
      size_t nAt = 0;
      while (message.Numbers.size() < nWanted && (nAt = text.find_first_not_of(" \r\n\t", nAt)) != std::string::npos) {
        const size_t nEnd = std::min(text.find_first_of(" \r\n\t", nAt), text.size());
        const std::string token = text.substr(nAt, nEnd - nAt);
        if (token.size() > 5 || token.find_first_not_of("0123456789") != std::string::npos || std::stoul(token) > 65535)
          break;
        message.Numbers.push_back(static_cast<uint32_t>(std::stoul(token)));
        nAt = nEnd;
      }
      message.bReadable = message.Numbers.size() == nWanted;
      if (nConsumed == bytes.size() && message.nCarriageReturns < nFrameCRs)
        break;
    } else if (bytes[1] != 'q' && bytes[2] != '0') {
      if (bytes.size() < 4)
        break;
      message.cKind = 'e';
      message.nValue = static_cast<uint32_t>(bytes[2] - '0');
      nConsumed = 4;
    } else if (bytes[2] == '0') {
      message.cKind = 'w';
      nConsumed = 3;
    } else {
      if (bytes.size() < 29)
        break;
      const std::string text = bytes.substr(0, 28);
      const size_t nX = text.rfind('x');
      message.cKind = 'r';
      if (nX != std::string::npos && nX >= 2) {
        char *pEnd = nullptr;
        const char *pStart = text.c_str() + nX - 2;
        message.nValue = static_cast<uint32_t>(std::strtoul(pStart, &pEnd, 16));
        message.bReadable = pEnd != pStart;
      }
      nConsumed = 28;
    }
    messages.push_back(message);
    bytes.erase(0, nConsumed);
  }
  return messages;
}

// The host's end of a serial port: raw 8N1 at 115200 baud, as a host sets it.
class CHostPort {
public:
  explicit CHostPort(const std::string &path) {
    m_nFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings = {};
    if (m_nFd >= 0 && ::tcgetattr(m_nFd, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::cfsetspeed(&settings, B115200);
      settings.c_cflag |= CLOCAL | CREAD;
      ::tcsetattr(m_nFd, TCSANOW, &settings);
    }
  }
  ~CHostPort() { Close(); }
  CHostPort(const CHostPort &) = delete;
  CHostPort &operator=(const CHostPort &) = delete;

  bool IsOpen() const { return m_nFd >= 0; }
  void Close() {
    if (m_nFd >= 0)
      ::close(m_nFd);
    m_nFd = -1;
  }
  void Send(const std::string &bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(m_nFd, bytes.data(), bytes.size()));
  }
  // Reads until bDone(received) holds or nMs have passed, never more than
  // nLimit bytes in all; then what came.
  std::string ReadUntil(const std::function<bool(const std::string &)> &bDone, int nMs = 5000,
                        size_t nLimit = SIZE_MAX) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!bDone(received)) {
      const auto nLeft =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (nLeft <= 0)
        break;
      pollfd fd = {m_nFd, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(nLeft)) <= 0 || (fd.revents & POLLIN) == 0)
        break;
      char buffer[65536];
      const ssize_t nRead = ::read(m_nFd, buffer, std::min(sizeof(buffer), nLimit - received.size()));
      if (nRead <= 0)
        break;
      received.append(buffer, static_cast<size_t>(nRead));
      ++m_nReads;
    }
    return received;
  }
  // Exactly nBytes, or what came before the deadline; what follows stays
  // unread (a slow reader may find the next answer already there).
  std::string Read(size_t nBytes) {
    return ReadUntil([nBytes](const std::string &received) { return received.size() >= nBytes; }, 5000, nBytes);
  }
  // Everything that comes within nMs (a bounded look for bytes that must not come).
  std::string Linger(int nMs = 200) {
    return ReadUntil([](const std::string &) { return false; }, nMs);
  }
  // Until the host's rules find nMessages complete messages, a frame being
  // complete with nFrameCRs carriage returns.
  std::vector<SMessage> Messages(size_t nMessages, size_t nFrameCRs, std::string *pRaw = nullptr) {
    const std::string raw = ReadUntil([nMessages, nFrameCRs](const std::string &received) {
      return HostMessages(received, nFrameCRs).size() >= nMessages;
    });
    if (pRaw != nullptr)
      *pRaw = raw;
    return HostMessages(raw, nFrameCRs);
  }
  // Bytes that arrived and were not read yet.
  int Queued() const {
    int nBytes = 0;
    return ::ioctl(m_nFd, FIONREAD, &nBytes) == 0 ? nBytes : -1;
  }
  // True when the simulator has closed its end.
  bool HungUp() {
    pollfd fd = {m_nFd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0;
  }
  int ReadCalls() const { return m_nReads; }

private:
  int m_nFd = -1;
  int m_nReads = 0;
};

// The simulator serving only serial scanners, one per fault list given
// ("" for none), on a bus directory of its own.
class CSerialSim {
public:
  explicit CSerialSim(const std::vector<std::string> &scanners,
                      std::vector<std::string> arguments = {"--scanners", "0"}) {
    arguments.insert(arguments.begin(), {"--bus-dir", m_Bus.Path().string()});
    for (const std::string &faults : scanners)
      arguments.push_back(faults.empty() ? "--serial-scanner" : "--serial-scanner=" + faults);
    m_pProcess = std::make_unique<CChildProcess>(SIM_PROGRAM, arguments);
    for (std::string line = m_pProcess->ReadLine(); !line.empty() && line != "ready"; line = m_pProcess->ReadLine()) {
      m_Lines.push_back(line);
      if (line.rfind("serial-port ", 0) == 0)
        m_Ports.push_back(line.substr(12));
    }
  }
  const std::vector<std::string> &Ports() const { return m_Ports; }
  const std::vector<std::string> &Lines() const { return m_Lines; }
  CChildProcess &Process() { return *m_pProcess; }

private:
  CTempDirectory m_Bus;
  std::unique_ptr<CChildProcess> m_pProcess;
  std::vector<std::string> m_Lines;
  std::vector<std::string> m_Ports;
};

std::string ReadResponse(const char *pAddress, const char *pValue) {
  return std::string("#qr ") + pAddress + " = " + pValue + "\r\n";
}

// The frame checks every caller makes: the host takes it as one profile of
// nResolution points.
void ExpectProfile(const SMessage &frame, size_t nResolution) {
  EXPECT_EQ('f', frame.cKind);
  EXPECT_TRUE(frame.bReadable);
  EXPECT_EQ(2 * nResolution, frame.Numbers.size());
  EXPECT_EQ(nResolution + 1, frame.nCarriageReturns);
}

} // namespace

TEST(SerialSim, PrintsOnePortPerScannerBeforeReady) {
  CSerialSim sim({"", "split"}, {"--scanners", "1"});
  ASSERT_EQ(3u, sim.Lines().size());
  EXPECT_EQ(0u, sim.Lines()[0].rfind("serving ", 0));
  ASSERT_EQ(2u, sim.Ports().size());
  EXPECT_NE(sim.Ports()[0], sim.Ports()[1]);
  // Serial numbers go on from the IEEE 1394 scanner's 0x00C0FFEE.
  const char *SERIALS[] = {"0x00C0FFEF", "0x00C0FFF0"};
  for (size_t n = 0; n < 2; ++n) {
    CHostPort host(sim.Ports()[n]);
    ASSERT_TRUE(host.IsOpen()) << sim.Ports()[n];
    host.Send("getq 0xF0000410\n");
    EXPECT_EQ(ReadResponse("0xF0000410", SERIALS[n]), host.Read(29));
  }
  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(0, sim.Process().Wait());
}

TEST(SerialSim, RefusesBadFaultLists) {
  CTempDirectory bus;
  for (const char *pFaults : {"=bogus", "=burst:0", "=errors:10", "=vanish-after", "=silent:1", "=split,,x"}) {
    CChildProcess bad(SIM_PROGRAM, {"--bus-dir", bus.Path().string(), "--serial-scanner" + std::string(pFaults)});
    EXPECT_EQ(2, bad.Wait()) << pFaults;
  }
}

// Commands and the exact bytes they are answered with.
struct SExchange {
  const char *pFaults;
  std::string Commands;
  std::string Answer;
};

class SerialExchange : public ::testing::TestWithParam<SExchange> {};

TEST_P(SerialExchange, AnswersByteForByte) {
  CSerialSim sim({GetParam().pFaults});
  ASSERT_EQ(1u, sim.Ports().size());
  CHostPort host(sim.Ports()[0]);
  ASSERT_TRUE(host.IsOpen());
  host.Send(GetParam().Commands);
  std::string answer = host.Read(GetParam().Answer.size());
  answer += host.Linger();
  EXPECT_EQ(GetParam().Answer, answer);
  // The host reads a value from every read response but the garbled one.
  for (const SMessage &message : HostMessages(answer)) {
    if (message.cKind == 'r') {
      EXPECT_EQ(std::string(GetParam().pFaults) != "garbled", message.bReadable);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, SerialExchange,
    ::testing::Values(
        SExchange{"", AUTOBAUD + "getq 0xF0F00604\n", ReadResponse("0xF0F00604", "0x40000000")},
        SExchange{"", "setq 0xF0F00604 0x60000000\ngetq 0xF0F00604\n",
                  "#w0" + ReadResponse("0xF0F00604", "0x60000000")},
        SExchange{"", "setq 0xf0f00604 0x80000000\r\ngetq 0xF0F00604\n",
                  "#w0" + ReadResponse("0xF0F00604", "0x80000000")},
        SExchange{"", "getq 0xF0E00300\n", ReadResponse("0xF0E00300", "0x00400200")},
        SExchange{"", "getq 0x12345678\n", "#e2\n"}, SExchange{"", "setq 0xF0000410 0x1\n", "#e3\n"},
        SExchange{"", "setq 0xF0F00604 0x20000001\n", "#e4\n"},
        SExchange{"", "hello\ngetq F0F00604\nsetq 0xF0F00604\n\n", "#e1\n#e1\n#e1\n"},
        SExchange{"", std::string(300, 'a') + "\ngetq 0xF0F00614\n",
                  "#e1\n" + ReadResponse("0xF0F00614", "0x00000000")},
        SExchange{"", "trig\ndump 1\ndump 0\ntrig\n", ""},
        SExchange{"", "setq 0xF0F00604 0xE0000000\ndump 1\ntrig\n", "#w0#e5\n"},
        SExchange{"silent", AUTOBAUD + "getq 0xF0F00604\nsetq 0xF0F00604 0x60000000\ndump 1\ntrig\nbad\n", ""},
        SExchange{"errors", "getq 0xF0F00604\nsetq 0xF0F00604 0x60000000\ndump 1\ntrig\n", "#e7\n#e7\n#e7\n"},
        SExchange{"errors:3", "getq 0xF0F00604\n", "#e3\n"},
        SExchange{"garbled", "getq 0xF0F00604\n", "#qr 0xF0F00604 = zxkqgwzqgk\r\n"}));

// A profile at every resolution of the default table.
struct SResolution {
  const char *pMode;
  size_t nPoints;
};

class SerialFrame : public ::testing::TestWithParam<SResolution> {};

TEST_P(SerialFrame, TrigInDumpModeSendsOneProfile) {
  CSerialSim sim({""});
  CHostPort host(sim.Ports()[0]);
  host.Send(std::string("setq 0xF0F00604 ") + GetParam().pMode + "\ndump 1\ntrig\n");
  std::string raw;
  const std::vector<SMessage> messages = host.Messages(2, GetParam().nPoints + 1, &raw);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ('w', messages[0].cKind);
  ExpectProfile(messages[1], GetParam().nPoints);
  ASSERT_GE(raw.size(), 8u);
  EXPECT_EQ("#Pi:\n", raw.substr(3, 5));
  EXPECT_EQ("\r\n\r\n", raw.substr(raw.size() - 4)) << "the frame ends with its empty line";
  // The numbers are the scene's: X rises across the line.
  const std::vector<uint32_t> &numbers = messages[1].Numbers;
  for (size_t i = 2; i < numbers.size(); i += 2)
    ASSERT_LT(numbers[i - 2], numbers[i]) << "point " << i / 2;

  // The next trig takes the next profile; dump 0 stops them.
  host.Send("trig\ndump 0\ntrig\n");
  const std::vector<SMessage> next = host.Messages(1, GetParam().nPoints + 1);
  ASSERT_EQ(1u, next.size());
  ExpectProfile(next[0], GetParam().nPoints);
  EXPECT_EQ("", host.Linger());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SerialFrame,
                         ::testing::Values(SResolution{"0x40000000", 256}, SResolution{"0x60000000", 512},
                                           SResolution{"0x80000000", 1024}, SResolution{"0xC0000000", 64}));

// Faults under which the host still gets every message right.
class SerialNoise : public ::testing::TestWithParam<const char *> {};

TEST_P(SerialNoise, HostRecognisesEveryMessage) {
  CSerialSim sim({GetParam()});
  CHostPort host(sim.Ports()[0]);
  host.Send("getq 0xF0F00604\nsetq 0xF0F00604 0x40000000\ngetq 0x12345678\ndump 1\ntrig\ngetq 0xF0E00200\n");
  std::string raw;
  const std::vector<SMessage> messages = host.Messages(5, 257, &raw);
  ASSERT_EQ(5u, messages.size()) << raw.substr(0, 200);
  EXPECT_EQ('r', messages[0].cKind);
  EXPECT_EQ(0x40000000u, messages[0].nValue);
  EXPECT_EQ('w', messages[1].cKind);
  EXPECT_EQ('e', messages[2].cKind);
  EXPECT_EQ(2u, messages[2].nValue);
  ExpectProfile(messages[3], 256);
  EXPECT_EQ('r', messages[4].cKind);
  EXPECT_EQ(0x00400100u, messages[4].nValue);
  const std::string clean = ReadResponse("0xF0F00604", "0x40000000") + "#w0#e2\n";
  if (std::string(GetParam()).find("garbage") != std::string::npos) {
    EXPECT_NE(0u, raw.find("#qr")) << "noise comes first";
  } else {
    EXPECT_EQ(clean, raw.substr(0, clean.size()));
  }
  if (std::string(GetParam()).find("split") != std::string::npos) {
    // Pieces come 0.3 ms apart; a loaded machine may join many of them, so
    // only "more than one piece" is certain.
    EXPECT_LT(1, host.ReadCalls()) << "the frame comes in pieces";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SerialNoise, ::testing::Values("garbage", "split", "garbage,split"));

// Frames the host must discard or wait on.
struct SBadFrames {
  const char *pFaults;
  size_t nFrames;          // per trig
  size_t nCarriageReturns; // per frame, at resolution 256
  bool bReadable;
};

class SerialBadFrames : public ::testing::TestWithParam<SBadFrames> {};

TEST_P(SerialBadFrames, FramesAsTheFaultSays) {
  CSerialSim sim({GetParam().pFaults});
  CHostPort host(sim.Ports()[0]);
  host.Send("dump 1\ntrig\n");
  std::string raw;
  std::vector<SMessage> frames = host.Messages(GetParam().nFrames, GetParam().nCarriageReturns, &raw);
  frames = HostMessages(raw + host.Linger());
  ASSERT_EQ(GetParam().nFrames, frames.size());
  for (const SMessage &frame : frames) {
    EXPECT_EQ('f', frame.cKind);
    EXPECT_EQ(GetParam().nCarriageReturns, frame.nCarriageReturns);
    EXPECT_EQ(GetParam().bReadable, frame.bReadable);
    if (frame.bReadable) {
      EXPECT_EQ(2 * (GetParam().nCarriageReturns - 1), frame.Numbers.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SerialBadFrames,
                         ::testing::Values(SBadFrames{"burst", 2, 257, true}, SBadFrames{"burst:3", 3, 257, true},
                                           SBadFrames{"short-frames", 1, 129, true},
                                           SBadFrames{"long-frames", 1, 259, true},
                                           SBadFrames{"garbled", 1, 257, false},
                                           SBadFrames{"burst,garbage", 2, 257, true}));

TEST(SerialSim, PortVanishesAfterNCommands) {
  CSerialSim sim({"vanish-after:2", ""});
  CHostPort host(sim.Ports()[0]);
  host.Send(AUTOBAUD + "getq 0xF0F00604\ngetq 0xF0F00604\ngetq 0xF0F00604\n");
  EXPECT_EQ(ReadResponse("0xF0F00604", "0x40000000") + ReadResponse("0xF0F00604", "0x40000000"), host.Read(58));
  EXPECT_TRUE(WaitFor([&] { return host.HungUp(); }));
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(sim.Ports()[0]); }));
  EXPECT_EQ("", host.Linger());
  // The other scanner serves on.
  CHostPort other(sim.Ports()[1]);
  other.Send("getq 0xF0F00604\n");
  EXPECT_EQ(ReadResponse("0xF0F00604", "0x40000000"), other.Read(29));
  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(0, sim.Process().Wait());
}

TEST(SerialSim, SignalMakesEveryPortVanish) {
  CSerialSim sim({"", "garbage"});
  CHostPort host(sim.Ports()[0]);
  sim.Process().Signal(SIGUSR1);
  EXPECT_TRUE(WaitFor([&] { return host.HungUp(); }));
  for (const std::string &port : sim.Ports())
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(port); })) << port;
  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(0, sim.Process().Wait()) << "SIGUSR1 does not end the program";
}

TEST(SerialSim, HostMayCloseAndOpenAgain) {
  CSerialSim sim({""});
  {
    CHostPort host(sim.Ports()[0]);
    host.Send("setq 0xF0F00604 0x60000000\ndump 1\ngetq 0xF0F0");
    EXPECT_EQ("#w0", host.Read(3));
  }
  // The scanner notices the hang-up by itself; give it the moment it takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CHostPort host(sim.Ports()[0]);
  ASSERT_TRUE(host.IsOpen());
  // The half line was forgotten and dump mode ended; the register kept its value.
  host.Send("0604\ntrig\ngetq 0xF0F00604\n");
  EXPECT_EQ("#e1\n" + ReadResponse("0xF0F00604", "0x60000000"), host.Read(33) + host.Linger());
}

TEST(SerialSim, UnreadAnswersAreDroppedWhenTheHostCloses) {
  CSerialSim sim({""});
  {
    CHostPort host(sim.Ports()[0]);
    host.Send("dump 1\ntrig\ntrig\ntrig\ngetq 0xF0F00604\n");
    EXPECT_TRUE(WaitFor([&] { return host.Queued() > 0; })) << "answers wait unread";
  }
  // The scanner notices the hang-up by itself; give it the moment it takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CHostPort host(sim.Ports()[0]);
  host.Send("getq 0xF0F00604\n");
  EXPECT_EQ(ReadResponse("0xF0F00604", "0x40000000"), host.Read(29) + host.Linger());
}

TEST(SerialSim, EndsWhileAHostHoldsThePortOrWritesSlowly) {
  CSerialSim sim({"", "split"});
  CHostPort idle(sim.Ports()[0]);
  CHostPort busy(sim.Ports()[1]);
  // A long split answer is under way and nobody reads it.
  busy.Send("setq 0xF0F00604 0x80000000\ndump 1\ntrig\ntrig\ntrig\n");
  EXPECT_EQ("#w0", busy.Read(3));
  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(0, sim.Process().Wait());
  EXPECT_TRUE(WaitFor([&] { return idle.HungUp(); }));
}
