// Connecting through the exported functions, with the test playing the
// scanner on a pseudo-terminal so that it sees every byte on the line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "SerialSupport.h"
#include "VKS.h"
#include "common/TempDirectory.h"
#include "common/WaitFor.h"

namespace {

constexpr unsigned int ERROR_MESSAGE = 0x0501;
constexpr uintptr_t ERROR_WPARAM = 5;
constexpr char AUTO_BAUD_LINE[] = "Dies ist ein Teststring zum automatischen Einstellen der Baudrate am Scanner";

class SerialHandle : public ::testing::Test {
protected:
  void TearDown() override {
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
    VKS_DeleteMessageWindow(m_hWnd);
  }
  // Sends the error notifications of h to the fixture's window.
  void WatchErrors(DeviceHandle h) {
    if (m_hWnd == nullptr)
      m_hWnd = VKS_CreateMessageWindow();
    ASSERT_NE(m_hWnd, nullptr);
    ASSERT_EQ(s_RegisterErrorMsg(h, ERROR_MESSAGE, m_hWnd, ERROR_WPARAM), 1);
  }
  // The code of the next notification within nMs; 0 when none came.
  intptr_t NextError(unsigned int nMs) {
    VKSMessage message{};
    if (VKS_GetMessage(m_hWnd, &message, nMs) != 1)
      return 0;
    EXPECT_EQ(message.Msg, ERROR_MESSAGE);
    EXPECT_EQ(message.WParam, ERROR_WPARAM);
    return message.LParam;
  }
  DeviceHandle NewHandle() {
    DeviceHandle h = s_CreateVKSSerial();
    m_Handles.push_back(h);
    return h;
  }
  // A scanner on COM port nPort.
  CScriptedScanner &ScannerOn(unsigned int nPort) {
    m_Scanners.push_back(std::make_unique<CScriptedScanner>());
    m_Ports.Assign(nPort, m_Scanners.back()->Path());
    return *m_Scanners.back();
  }
  // A handle connected to a scanner on COM port 3.
  DeviceHandle Connected(CScriptedScanner **ppScanner = nullptr) {
    CScriptedScanner &scanner = ScannerOn(3);
    if (ppScanner != nullptr)
      *ppScanner = &scanner;
    DeviceHandle h = NewHandle();
    EXPECT_EQ(s_SetDeviceInterface(h, 3, 57600), 1);
    EXPECT_EQ(s_Connect(h), 1);
    return h;
  }

  std::vector<std::unique_ptr<CScriptedScanner>> m_Scanners;
  CComPortMap m_Ports;
  std::vector<DeviceHandle> m_Handles;
  VKSWindow m_hWnd = nullptr;
};

TEST_F(SerialHandle, ConnectOpensTheConfiguredPortAtItsBaudRate) {
  CScriptedScanner *pScanner = nullptr;
  DeviceHandle h = Connected(&pScanner);
  EXPECT_EQ(pScanner->Pty().Speed(), static_cast<speed_t>(B57600));
  const std::vector<std::string> lines = pScanner->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], AUTO_BAUD_LINE);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), AUTO_BAUD_LINE), 1) << "the auto-baud text goes once";

  EXPECT_EQ(s_IsSerial(h), 1);
  EXPECT_EQ(s_IsFirewire(h), 0);
  char name[100] = {};
  ASSERT_EQ(s_GetDeviceName(h, name, sizeof(name), nullptr, 0), 1);
  EXPECT_STREQ(name, "VKS4100-100 v17-3F");
  unsigned int nSerial = 0;
  ASSERT_EQ(s_GetFeature(h, FEATURE_FUNCTION_SERIAL, &nSerial), 1);
  EXPECT_EQ(nSerial, 0x00C0FFEEu);
  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_LASERPOWER, 2), 1);
  EXPECT_EQ(pScanner->Register(FEATURE_FUNCTION_LASERPOWER), 2u);
  unsigned int nResolution = 0;
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  EXPECT_EQ(nResolution, 256u) << "connect sets the first resolution of the table";
  int nConfig = 0;
  ASSERT_EQ(s_GetProfileConfig(h, &nConfig), 1);
  EXPECT_EQ(nConfig, PURE_PROFILE);

  EXPECT_EQ(s_Connect(h), ERROR_CONNECT_ID_IN_USE) << "a live connection stays";
  EXPECT_EQ(s_SetDeviceInterface(h, 4, 9600), ERROR_SYSTEM_STILL_CONNECTED);
  ASSERT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(s_Disconnect(h), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_EQ(s_GetResolution(h, &nResolution), ERROR_GENERAL_NOT_CONNECTED);
  ASSERT_EQ(s_Connect(h), 1) << "the port is free again after a disconnect";
}

TEST_F(SerialHandle, ConnectFailures) {
  ScannerOn(3);
  const CTempDirectory files;
  files.Write("port", "a regular file");
  m_Ports.Assign(6, files.File("port"));
  m_Ports.Assign(7, files.Path().string());
  // A scanner whose resolution table is garbage: no frame could be read.
  CScriptedScanner &garbage = ScannerOn(8);
  for (uint32_t n = 0; n < 5; ++n)
    garbage.SetRegister(0xF0E00200u + 0x100u * n, 0xDEADBEEFu);
  struct SCase {
    const char *pName;
    unsigned int nPort;
    int nBaud;
    int nResult;
  } cases[] = {
      {"COM 0", 0, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"COM 17", 17, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"no device", 5, 57600, ERROR_GENERAL_DEVICE_BUSY},
      {"a regular file as the port", 6, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"a directory as the port", 7, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"a baud rate the line cannot take", 3, 12345, ERROR_CONNECT_SERIAL_FAILED},
      {"a garbage resolution table", 8, 57600, ERROR_SETTING_RESOLUTION},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    DeviceHandle h = NewHandle();
    ASSERT_EQ(s_SetDeviceInterface(h, c.nPort, c.nBaud), 1);
    EXPECT_EQ(s_Connect(h), c.nResult);
    EXPECT_EQ(s_Disconnect(h), ERROR_GENERAL_NOT_CONNECTED) << "a failed connect leaves no connection";
  }
  // Each failure let go of the port.
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_SetDeviceInterface(h, 3, 57600), 1);
  EXPECT_EQ(s_Connect(h), 1);
  DeviceHandle again = NewHandle();
  ASSERT_EQ(s_SetDeviceInterface(again, 8, 57600), 1);
  garbage.SetRegister(0xF0E00200u, 0x00400100u);
  EXPECT_EQ(s_Connect(again), 1) << "the refused scanner's port was let go";
}

// Only table entries that describe profiles are resolutions to choose.
TEST_F(SerialHandle, GarbageEntriesOfTheResolutionTableCannotBeChosen) {
  CScriptedScanner &scanner = ScannerOn(3);
  const uint32_t table[5] = {0x00400100u, 0x12345678u, 0x00400000u, 0x00000200u, 0x00400080u};
  for (uint32_t n = 0; n < 5; ++n)
    scanner.SetRegister(0xF0E00200u + 0x100u * n, table[n]);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_SetDeviceInterface(h, 3, 57600), 1);
  ASSERT_EQ(s_Connect(h), 1);
  struct SCase {
    const char *pName;
    unsigned int nValue;
    int nResult;
    uint32_t nModeRegister; // after the call
  } cases[] = {
      {"the low half of a garbage entry", 0x5678u, ERROR_SETTING_RESOLUTION, 0x40000000u},
      {"an entry of no points", 0u, ERROR_SETTING_RESOLUTION, 0x40000000u},
      {"points without 64 bytes each", 0x200u, ERROR_SETTING_RESOLUTION, 0x40000000u},
      {"a true entry after garbage", 0x80u, 1, 0xC0000000u},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    EXPECT_EQ(s_SetResolution(h, c.nValue), c.nResult);
    EXPECT_EQ(scanner.Register(0xF0F00604u), c.nModeRegister);
  }
}

// The error window of a device that reports errors without end holds what
// it can and counts the rest; the reports never stop the connection.
TEST_F(SerialHandle, AnEndlessStreamOfErrorReportsFillsTheWindowOnlyToItsCapacity) {
  CScriptedScanner *pScanner = nullptr;
  DeviceHandle h = Connected(&pScanner);
  WatchErrors(h);
  constexpr int REPORTS = 3 * VKS_MESSAGE_WINDOW_CAPACITY;
  std::string reports;
  for (int i = 0; i < REPORTS; ++i)
    reports += "#e5\n";
  ASSERT_TRUE(pScanner->Pty().Send(reports));
  uint64_t nDropped = 0;
  EXPECT_TRUE(WaitFor([&] {
    return VKS_GetDroppedMessageCount(m_hWnd, &nDropped) == 1 && nDropped == REPORTS - VKS_MESSAGE_WINDOW_CAPACITY;
  })) << nDropped
      << " dropped";
  int nTaken = 0;
  for (intptr_t nCode = NextError(0); nCode != 0; nCode = NextError(0)) {
    ++nTaken;
    ASSERT_EQ(nCode, 5);
  }
  EXPECT_EQ(nTaken, VKS_MESSAGE_WINDOW_CAPACITY);
  unsigned int nLaser = 0;
  EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), 1) << "the connection goes on";
}

// A scanner that takes a profile request and sends nothing: the request is
// made, and its silence is told when the dump ends by its time-out.
TEST_F(SerialHandle, AProfileRequestWithoutAnyAnswerIsReported) {
  DeviceHandle h = Connected();
  WatchErrors(h);
  ASSERT_EQ(s_GetProfile(h), 1);
  EXPECT_EQ(NextError(10000), VKS_NOTIFY_SERIAL_NO_ANSWER);
  std::vector<unsigned char> buffer(4 * 256 + 16);
  EXPECT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, nullptr), ERROR_TRANSFER_NO_NEW_PROFILE)
      << "the port is still there";
}

TEST_F(SerialHandle, AScannerThatStopsAnsweringTimesOut) {
  CScriptedScanner *pScanner = nullptr;
  DeviceHandle h = Connected(&pScanner);
  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_LASERPOWER, 1), 1);
  pScanner->SetAnswering(false);
  unsigned int nLaser = 0;
  EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), ERROR_GENERAL_DEVICE_BUSY);
  pScanner->SetAnswering(true);
  ASSERT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), 1) << "the connection goes on";
  EXPECT_EQ(nLaser, 1u);
}

// The port goes while a profile request waits for its frame: the request's
// dump mode ends with the port, so the next request fails at once instead of
// waiting for the dump's time-out and reporting a request that never left.
TEST_F(SerialHandle, APortThatGoesDuringAProfileRequest) {
  CScriptedScanner *pScanner = nullptr;
  DeviceHandle h = Connected(&pScanner);
  WatchErrors(h);
  ASSERT_EQ(s_GetProfile(h), 1); // the scripted scanner sends no frame
  pScanner->Vanish();
  EXPECT_EQ(NextError(5000), VKS_NOTIFY_SERIAL_PORT_LOST);
  EXPECT_EQ(s_GetProfile(h), ERROR_GENERAL_DEVICE_BUSY);
  std::vector<unsigned char> buffer(4 * 256 + 16);
  EXPECT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, nullptr), ERROR_GENERAL_DEVICE_BUSY);
  EXPECT_EQ(NextError(0), 0) << "no other message: the lost port is no silent dump";
}

} // namespace
