// Connecting through the exported functions, with the test playing the
// scanner on a pseudo-terminal so that it sees every byte on the line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "SerialSupport.h"
#include "VKS.h"
#include "common/WaitFor.h"

namespace {

constexpr char AUTO_BAUD_LINE[] = "Dies ist ein Teststring zum automatischen Einstellen der Baudrate am Scanner";

class SerialHandle : public ::testing::Test {
protected:
  void TearDown() override {
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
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
  struct SCase {
    const char *pName;
    unsigned int nPort;
    int nBaud;
    int nResult;
  } cases[] = {
      {"COM 0", 0, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"COM 17", 17, 57600, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
      {"no device", 5, 57600, ERROR_GENERAL_DEVICE_BUSY},
      {"a baud rate the line cannot take", 3, 12345, ERROR_CONNECT_SERIAL_FAILED},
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

} // namespace
