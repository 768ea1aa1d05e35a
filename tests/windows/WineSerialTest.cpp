// COM ports under Wine against the simulator's serial scanners, which run on
// Linux pseudo-terminals that windows/run_with_serial_scanners.sh links to
// COM ports of the Wine prefix: the port transport (exclusive open, the
// reader thread, queued counts, line settings, a vanished line) and a
// scanner session through the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "VKS.h"
#include "WineProcess.h"
#include "common/CollectedProfiles.h"
#include "common/RecordingPort.h"
#include "common/WaitFor.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace {

// The COM port number an environment variable of the runner names; 0 when
// the program was not started by the runner.
unsigned int PortFromEnvironment(const char *pName) {
  const char *pValue = std::getenv(pName);
  return pValue != nullptr ? static_cast<unsigned int>(std::strtoul(pValue, nullptr, 10)) : 0;
}

// COM5 (or what the runner says): a scanner that answers every command.
std::string ScannerPath() { return "\\\\.\\COM" + std::to_string(PortFromEnvironment("VKS_TEST_SCANNER_PORT")); }

class WineComPort : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(PortFromEnvironment("VKS_TEST_SCANNER_PORT"), 0u)
        << "run through windows/run_with_serial_scanners.sh, which serves the scanners";
  }
};

TEST_F(WineComPort, PortsThatCannotBeOpened) {
  vks::CComPort holder;
  holder.Open(ScannerPath());
  ASSERT_TRUE(holder.IsOpen()) << holder.LastError();
  ASSERT_EQ(holder.LastError(), 0);

  const std::string windowsDirectory = WindowsDirectory();
  ASSERT_FALSE(windowsDirectory.empty());
  struct SCase {
    const char *pName;
    std::string Path;
    int nError;
    bool bNoTerminal;
  } cases[] = {
      {"held by another handle", ScannerPath(), EBUSY, false},
      {"does not exist", "\\\\.\\COM41", ENOENT, false},
      {"a device that is no port", "\\\\.\\NUL", ENOTTY, true},
      {"a directory", windowsDirectory, EISDIR, true},
      {"a regular file", windowsDirectory + "\\win.ini", ENOTTY, true},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    vks::CComPort port;
    port.Open(c.Path);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), c.nError);
    EXPECT_EQ(port.OpenFoundNoTerminal(), c.bNoTerminal);
  }
  ASSERT_TRUE(holder.Close());
  vks::CComPort next;
  next.Open(ScannerPath());
  EXPECT_TRUE(next.IsOpen()) << "a closed port can be opened by the next handle";
}

TEST_F(WineComPort, TheReaderGetsTheAnswerAndCloseEndsIt) {
  CRecordingPort port;
  port.Open(ScannerPath());
  ASSERT_TRUE(port.IsOpen()) << port.LastError();
  // A line the scanner does not know: it answers with an error report.
  ASSERT_TRUE(port.Send("no such command\n"));
  ASSERT_TRUE(WaitFor([&] {
    const std::string text = port.Received();
    return text.size() >= 4 && text.back() == '\n';
  }));
  EXPECT_EQ(port.Received().substr(0, 2), "#e");
  {
    std::lock_guard<std::mutex> lock(port.m_Mutex);
    ASSERT_FALSE(port.m_Queued.empty());
    for (const auto &queued : port.m_Queued) {
      EXPECT_GT(queued.first, 0u);
      EXPECT_EQ(queued.first, queued.second);
    }
  }
  EXPECT_EQ(port.ReadCommBlock(nullptr, 0), 0u) << "nothing is left";

  // The reader now waits for the next event; Close ends that wait.
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.Close()) << "closing again is harmless";
  EXPECT_FALSE(port.m_bLost) << "a closed port was not lost";
  EXPECT_FALSE(port.Send("x"));
  EXPECT_EQ(port.ReadCommBlock(nullptr, 0), 0u);
}

TEST_F(WineComPort, TheReaderCannotCloseItsOwnPort) {
  CRecordingPort port;
  port.m_bCloseFromReader = true;
  port.Open(ScannerPath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(port.Send("no such command\n"));
  ASSERT_TRUE(WaitFor([&] { return !port.Received().empty(); }));
  port.ExpectCloseFromReaderRefused();
}

TEST_F(WineComPort, LineSettings) {
  vks::CComPort port;
  port.Open(ScannerPath());
  ASSERT_TRUE(port.IsOpen());
  vks::SPortSettings settings;
  ASSERT_TRUE(port.GetState(&settings)) << port.LastError();
  EXPECT_EQ(settings.ByteSize, 8) << "opened as an 8-bit line";
  EXPECT_EQ(settings.Parity, vks::NOPARITY);
  struct SCase {
    uint32_t nBaud;
    uint8_t nByteSize;
    uint8_t nParity;
    uint8_t nStopBits;
    // A pseudo-terminal keeps 8 bits without parity whatever is set: only
    // rates and stop bits can be read back here.
  } accepted[] = {{57600, 8, vks::NOPARITY, vks::ONESTOPBIT},
                  {9600, 8, vks::NOPARITY, vks::TWOSTOPBITS},
                  {115200, 8, vks::NOPARITY, vks::ONESTOPBIT}};
  for (const SCase &c : accepted) {
    SCOPED_TRACE(c.nBaud);
    settings = {c.nBaud, c.nByteSize, c.nParity, c.nStopBits};
    ASSERT_TRUE(port.SetState(settings)) << port.LastError();
    vks::SPortSettings readBack;
    ASSERT_TRUE(port.GetState(&readBack));
    EXPECT_EQ(readBack.BaudRate, c.nBaud);
    EXPECT_EQ(readBack.ByteSize, c.nByteSize);
    EXPECT_EQ(readBack.Parity, c.nParity);
    EXPECT_EQ(readBack.StopBits, c.nStopBits);
  }
  const SCase refused[] = {{12345, 8, vks::NOPARITY, vks::ONESTOPBIT},
                           {0, 8, vks::NOPARITY, vks::ONESTOPBIT},
                           {4000001, 8, vks::NOPARITY, vks::ONESTOPBIT},
                           {57600, 9, vks::NOPARITY, vks::ONESTOPBIT},
                           {57600, 8, 3, vks::ONESTOPBIT},
                           {57600, 8, vks::NOPARITY, 1}};
  for (const SCase &c : refused) {
    SCOPED_TRACE(testing::Message() << c.nBaud << " " << int(c.nByteSize) << " " << int(c.nParity) << " "
                                    << int(c.nStopBits));
    EXPECT_FALSE(port.SetState({c.nBaud, c.nByteSize, c.nParity, c.nStopBits}));
    EXPECT_EQ(port.LastError(), EINVAL);
    vks::SPortSettings readBack;
    ASSERT_TRUE(port.GetState(&readBack));
    EXPECT_EQ(readBack.BaudRate, 115200u) << "a refused setting changes nothing";
  }
  vks::CComPort closed;
  vks::SPortSettings readBack;
  EXPECT_FALSE(closed.GetState(&readBack));
  EXPECT_NE(closed.LastError(), 0);
}

TEST_F(WineComPort, ScannerSessionThroughTheExportedFunctions) {
  const unsigned int nPort = PortFromEnvironment("VKS_TEST_SCANNER_PORT");
  DeviceHandle h = s_CreateVKSSerial();
  ASSERT_NE(h, nullptr);
  {
    // Right after an open the port counts as opened (no error), also once
    // its reader waits.
    vks::CComPort opened;
    opened.Open(ScannerPath());
    ASSERT_TRUE(opened.IsOpen());
    vks::Sleep(200);
    EXPECT_EQ(opened.LastError(), 0);
  }
  unsigned int ports[16] = {};
  const int nListed = s_GetDeviceInterfaces(h, ports, 16);
  ASSERT_GT(nListed, 0);
  EXPECT_NE(std::find(ports, ports + nListed, nPort), ports + nListed) << "the scanner's port is listed";

  ASSERT_EQ(s_SetDeviceInterface(h, nPort, 57600), 1);
  ASSERT_EQ(s_Connect(h), 1);
  unsigned int nResolution = 0;
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  EXPECT_EQ(nResolution, 256u);
  DeviceHandle other = s_CreateVKSSerial();
  unsigned int held[16] = {};
  const int nHeld = s_GetDeviceInterfaces(other, held, 16);
  EXPECT_EQ(std::find(held, held + std::max(nHeld, 0), nPort), held + std::max(nHeld, 0))
      << "a connected port is not listed";
  ASSERT_EQ(s_SetDeviceInterface(other, nPort, 57600), 1);
  EXPECT_EQ(s_Connect(other), ERROR_GENERAL_DEVICE_BUSY);
  s_DelDevice(other);

  SCollected collected;
  ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &SCollected::Callback, &collected), 1);
  const unsigned int nSize = 4 * nResolution + 16;
  std::vector<unsigned char> buffer(nSize);
  for (int nRequest = 1; nRequest <= 3; ++nRequest) {
    SCOPED_TRACE(nRequest);
    ASSERT_EQ(s_GetProfile(h), 1);
    ASSERT_TRUE(WaitFor([&] { return collected.Count() == static_cast<size_t>(nRequest); }));
    unsigned int nLost = 99;
    ASSERT_EQ(s_GetActualProfile(h, buffer.data(), nSize, PURE_PROFILE, &nLost), static_cast<int>(nSize));
    std::lock_guard<std::mutex> lock(collected.Mutex);
    EXPECT_EQ(buffer, collected.Profiles.back());
    EXPECT_EQ(nLost, 0u);
  }
  ASSERT_EQ(s_Disconnect(h), 1);
  ASSERT_EQ(s_Connect(h), 1) << "the port is free again after a disconnect";
  ASSERT_EQ(s_Disconnect(h), 1);
  s_DelDevice(h);
}

// COM6 (or what the runner says): a scanner that leaves after its first
// command, closing its side of the line.
TEST_F(WineComPort, AVanishedScannerEndsTheReader) {
  const unsigned int nPort = PortFromEnvironment("VKS_TEST_VANISHING_PORT");
  ASSERT_NE(nPort, 0u);
  CRecordingPort port;
  port.Open("\\\\.\\COM" + std::to_string(nPort));
  ASSERT_TRUE(port.IsOpen()) << port.LastError();
  ASSERT_TRUE(port.Send("no such command\n"));
  ASSERT_TRUE(WaitFor([&] { return !port.Received().empty(); }));
  EXPECT_TRUE(WaitFor([&] { return port.m_bLost.load(); }, 10000)) << "the owner learns that the line is gone";
  EXPECT_TRUE(port.IsLineLost());
  EXPECT_TRUE(port.Close());
}

} // namespace
