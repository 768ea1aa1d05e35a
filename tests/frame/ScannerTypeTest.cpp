// VKS_GetScannerType through the shared library, against simulated scanners
// of both types on a private bus: the type of the connected scanner, and
// what a missing pointer, a missing connection or a dead handle give.
#include <gtest/gtest.h>

#include "VKS.h"
#include "simulator/PrivateBus.h"

namespace {

constexpr int UNTOUCHED = 4711;

// Two scanners on one bus: interface 0 names the 100 type, interface 1 the 25.
class ScannerType : public ::testing::Test {
protected:
  ScannerType() {
    vkssim::SScannerSettings settings;
    settings.DeviceName = vkssim::DeviceNameOfType(100);
    m_Bus.AddScanner(settings);
    settings.DeviceName = vkssim::DeviceNameOfType(25);
    settings.SerialNumber += 1;
    m_Bus.AddScanner(settings);
  }
  void SetUp() override { ASSERT_NE(m_Handle, nullptr); }
  void TearDown() override {
    s_Disconnect(m_Handle);
    s_DelDevice(m_Handle);
  }

  CPrivateBus m_Bus;
  DeviceHandle m_Handle = s_CreateVKSFirewire();
};

TEST_F(ScannerType, FollowsTheConnectedScanner) {
  struct Case {
    unsigned int nInterface;
    int nType;
  };
  // Back to the first scanner: a type that merely stayed from the last
  // connect would show here.
  const Case kCases[] = {{0, SCANNER_TYPE_100}, {1, SCANNER_TYPE_25}, {0, SCANNER_TYPE_100}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.nInterface);
    ASSERT_EQ(s_SetDeviceInterface(m_Handle, c.nInterface, 0), 1);
    ASSERT_EQ(s_Connect(m_Handle), 1);
    int nType = UNTOUCHED;
    EXPECT_EQ(VKS_GetScannerType(m_Handle, &nType), GENERAL_FUNCTION_OK);
    EXPECT_EQ(nType, c.nType);
    ASSERT_EQ(s_Disconnect(m_Handle), 1);
  }
}

TEST_F(ScannerType, RefusedWithoutConnectionOrPointer) {
  int nType = UNTOUCHED;
  EXPECT_EQ(VKS_GetScannerType(m_Handle, &nType), ERROR_GENERAL_NOT_CONNECTED) << "never connected";
  EXPECT_EQ(VKS_GetScannerType(m_Handle, nullptr), ERROR_GENERAL_POINTER_MISSING);

  ASSERT_EQ(s_Connect(m_Handle), 1);
  EXPECT_EQ(VKS_GetScannerType(m_Handle, nullptr), ERROR_GENERAL_POINTER_MISSING) << "connected";
  ASSERT_EQ(s_Disconnect(m_Handle), 1);
  EXPECT_EQ(VKS_GetScannerType(m_Handle, &nType), ERROR_GENERAL_NOT_CONNECTED) << "after a disconnect";

  DeviceHandle hSerial = s_CreateVKSSerial();
  ASSERT_NE(hSerial, nullptr);
  EXPECT_EQ(VKS_GetScannerType(hSerial, &nType), ERROR_GENERAL_NOT_CONNECTED) << "serial, not connected";
  EXPECT_EQ(s_DelDevice(hSerial), 1);
  EXPECT_EQ(nType, UNTOUCHED);
}

TEST_F(ScannerType, HandleNotLiveGivesZero) {
  DeviceHandle hDeleted = s_CreateVKSFirewire();
  ASSERT_NE(hDeleted, nullptr);
  ASSERT_EQ(s_DelDevice(hDeleted), 1);
  int nNeverHandedOut = 0;
  const DeviceHandle kHandles[] = {nullptr, hDeleted, &nNeverHandedOut};
  for (DeviceHandle hHandle : kHandles) {
    int nType = UNTOUCHED;
    EXPECT_EQ(VKS_GetScannerType(hHandle, &nType), GENERAL_FUNCTION_NOT_AVAILABLE);
    EXPECT_EQ(VKS_GetScannerType(hHandle, nullptr), GENERAL_FUNCTION_NOT_AVAILABLE);
    EXPECT_EQ(nType, UNTOUCHED);
  }
}

} // namespace
