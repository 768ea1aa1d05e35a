// A caller's whole session with one scanner on a simulated bus, through the
// exported functions, and the connect rules around it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "VKS.h"
#include "common/ResolutionChecks.h"
#include "simulator/PrivateBus.h"

namespace {

// Tests share a fixture whose members are set up before each body and destroyed after TearDown, so
// the simulated bus still exists while the handles are being deleted.
class FirewireHandle : public ::testing::Test {
protected:
  void TearDown() override {
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
  }
  // Each handle made here is recorded for deletion in TearDown. A test that deletes a handle
  // itself has to create it directly, or it would be deleted twice.
  DeviceHandle NewHandle() {
    DeviceHandle h = s_CreateVKSFirewire();
    m_Handles.push_back(h);
    return h;
  }
  CPrivateBus m_Bus;
  std::vector<DeviceHandle> m_Handles;
};

TEST_F(FirewireHandle, SessionFromListingToDisconnect) {
  vkssim::SScannerSettings settings;
  settings.SerialNumber = 0x00012345u;
  m_Bus.AddScanner(settings);
  DeviceHandle h = NewHandle();

  // The 99s are markers that no listing of one scanner would produce, so reading 0 afterwards
  // shows that the call wrote the entry.
  unsigned int interfaces[4] = {99, 99, 99, 99};
  ASSERT_EQ(s_GetDeviceInterfaces(h, interfaces, 4), 1);
  EXPECT_EQ(interfaces[0], 0u);
  ASSERT_EQ(s_SetDeviceInterface(h, 0, 0), 1);
  ASSERT_EQ(s_Connect(h), 1);
  int nConfig = 0;
  ASSERT_EQ(s_GetProfileConfig(h, &nConfig), 1);
  EXPECT_EQ(nConfig, QUARTER_PROFILE) << "a new IEEE 1394 device";

  char name[100] = {}, vendor[100] = {};
  ASSERT_EQ(s_GetDeviceName(h, name, sizeof(name), vendor, sizeof(vendor)), 1);
  EXPECT_EQ(std::string(name), settings.DeviceName);
  EXPECT_EQ(std::string(vendor), settings.VendorName);
  int nDSP = 0, nFPGA1 = 0, nFPGA2 = 0;
  ASSERT_EQ(s_GetVKSVersions(h, &nDSP, &nFPGA1, &nFPGA2), 1);
  EXPECT_GE(nDSP, 17);
  unsigned int nSerial = 0;
  ASSERT_EQ(s_GetFeature(h, FEATURE_FUNCTION_SERIAL, &nSerial), 1);
  EXPECT_EQ(nSerial, 0x00012345u);

  ASSERT_NO_FATAL_FAILURE(ExpectResolutionsAfterConnect(h));
  unsigned int nResolution = 0;

  // An accepted size is read back from the device handle, while 300 must be refused with its own
  // error code.
  ASSERT_EQ(s_SetResolution(h, 1024), 1);
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  EXPECT_EQ(nResolution, 1024u);
  EXPECT_EQ(s_SetResolution(h, 300), ERROR_SETTING_RESOLUTION);

  unsigned int nLaser = 0;
  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_LASERPOWER, 2), 1);
  ASSERT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), 1);
  EXPECT_EQ(nLaser, 2u);

  unsigned int nMin = 0, nMax = 0, nPacket = 0;
  // These packet calls are checked with at least 1 rather than exactly 1, so a larger positive
  // result also counts as success.
  ASSERT_GE(s_GetMinMaxPacketSize(h, &nMin, &nMax), 1);
  ASSERT_LT(nMin, nMax);
  ASSERT_GE(s_SetPacketSize(h, nMax), 1);
  ASSERT_GE(s_GetPacketSize(h, &nPacket), 1);
  EXPECT_EQ(nPacket, nMax);
  // The reported maximum is itself usable; four more than that is already refused.
  EXPECT_EQ(s_SetPacketSize(h, nMax + 4), ERROR_SETTING_PACKET_SIZE);

  int nBuffers = 0;
  ASSERT_EQ(s_SetBufferCount(h, 50), 1);
  ASSERT_EQ(s_GetBufferCount(h, &nBuffers), 1);
  EXPECT_EQ(nBuffers, 50);
  EXPECT_EQ(s_SetBufferCount(h, 201), ERROR_SETTING_BUFFER_COUNT);

  // The partial profile configuration is selected first, because the unit sizes and the partial
  // profile set below belong to it.
  ASSERT_EQ(s_SetProfileConfig(h, PARTIAL_PROFILE), 1);
  unsigned int nUnitPoint = 0, nUnitData = 0;
  ASSERT_EQ(s_GetPartialProfileUnitSize(h, &nUnitPoint, &nUnitData), 1);
  ASSERT_GT(nUnitPoint, 0u);
  ASSERT_GT(nUnitData, 0u);
  // Everything is built from multiples of the units just read, so the request fits whatever
  // granularity the device reports. With units of 16 and 4, for example, the last two values would
  // be 128 and 16.
  PartialProfile partial = {nUnitPoint, 0, 8 * nUnitPoint, 4 * nUnitData};
  ASSERT_GE(s_SetPartialProfile(h, &partial), 1);
  PartialProfile readBack = {};
  ASSERT_EQ(s_GetPartialProfile(h, &readBack), 1);
  EXPECT_EQ(readBack.PointCount, partial.PointCount);
  EXPECT_EQ(readBack.PointDataWidth, partial.PointDataWidth);

  // Disconnecting leaves the handle itself valid: later calls on it answer with the not-connected
  // error, and TearDown still deletes it.
  EXPECT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(s_Disconnect(h), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), ERROR_GENERAL_NOT_CONNECTED);
}

// The interface list and selection are locked while connected. The null array is passed in that
// same state and still yields the pointer error, so the pointer check comes before the connection
// check.
TEST_F(FirewireHandle, ConnectStateRules) {
  m_Bus.AddScanner();
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  EXPECT_EQ(s_Connect(h), ERROR_CONNECT_ID_IN_USE);
  unsigned int interfaces[2];
  EXPECT_EQ(s_GetDeviceInterfaces(h, interfaces, 2), ERROR_SYSTEM_STILL_CONNECTED);
  EXPECT_EQ(s_GetDeviceInterfaces(h, nullptr, 2), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(s_SetDeviceInterface(h, 0, 0), ERROR_SYSTEM_STILL_CONNECTED);
  ASSERT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(s_Connect(h), 1) << "connects again after a disconnect";
}

// Both handles use their default interface and so aim at the same scanner. The second can connect
// only after the first has disconnected, and its failed attempt does not spoil the later one.
TEST_F(FirewireHandle, TheClaimKeepsASecondHandleOut) {
  m_Bus.AddScanner();
  DeviceHandle h1 = NewHandle();
  DeviceHandle h2 = NewHandle();
  ASSERT_EQ(s_Connect(h1), 1);
  EXPECT_EQ(s_Connect(h2), ERROR_CONNECT_USED_BY_OTHER);
  ASSERT_EQ(s_Disconnect(h1), 1);
  EXPECT_EQ(s_Connect(h2), 1);
}

// With nothing to list, the count is 0 and the caller's array keeps its 7s.
TEST_F(FirewireHandle, NoScannerAndAnIndexPastTheList) {
  DeviceHandle h = NewHandle();
  unsigned int interfaces[2] = {7, 7};
  EXPECT_EQ(s_GetDeviceInterfaces(h, interfaces, 2), 0);
  EXPECT_EQ(interfaces[0], 7u);
  EXPECT_EQ(s_Connect(h), ERROR_CONNECT_NO_DEVICE);

  m_Bus.AddOtherDevice();
  EXPECT_EQ(s_Connect(h), ERROR_CONNECT_NO_DEVICE) << "a device of another kind is no scanner";
  m_Bus.AddScanner();
  // Selecting an index does not check it against the bus; the error appears at connect. The bus
  // now holds two devices but only one scanner, so index 1 is past the list, which shows that the
  // other device takes no place in it.
  ASSERT_EQ(s_SetDeviceInterface(h, 1, 0), 1);
  EXPECT_EQ(s_Connect(h), ERROR_CONNECT_INTERFACE_UNAVAILABLE);
}

TEST_F(FirewireHandle, ShortInterfaceArrayGetsTheFullCount) {
  m_Bus.AddScanner();
  m_Bus.AddScanner();
  DeviceHandle h = NewHandle();
  unsigned int interfaces[2] = {9, 9};
  // The return value is the number of scanners found, not the number written, so a caller can
  // notice that its array was too small. Here it is 2 although only one entry was filled.
  EXPECT_EQ(s_GetDeviceInterfaces(h, interfaces, 1), 2);
  EXPECT_EQ(interfaces[0], 0u);
  EXPECT_EQ(interfaces[1], 9u) << "nothing written past nSize";
  // The second scanner can be selected even though the short array never received its index.
  ASSERT_EQ(s_SetDeviceInterface(h, 1, 0), 1);
  EXPECT_EQ(s_Connect(h), 1);
}

TEST_F(FirewireHandle, UnreadableModeTwoSizeFallsBackToDefaultResolutions) {
  CPrivateBus::CDevice &scanner = m_Bus.AddScanner();
  // The register failure is installed before connecting, so the connect itself meets it and must
  // still succeed. Three sizes then come back although the array has room for five.
  scanner.Registers().FailRegister(0xF0E00200u, 121);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  unsigned int resolutions[5] = {};
  ASSERT_EQ(s_GetResolutions(h, resolutions, 5), 3);
  EXPECT_EQ(resolutions[0], 256u);
  EXPECT_EQ(resolutions[1], 512u);
  EXPECT_EQ(resolutions[2], 1024u);
}

TEST_F(FirewireHandle, DeletingAConnectedHandleReleasesTheScanner) {
  m_Bus.AddScanner();
  // Created without NewHandle because this test deletes the handle itself. There is no disconnect
  // before the deletion, so the second connect works only if deleting gave up the claim.
  DeviceHandle h1 = s_CreateVKSFirewire();
  ASSERT_EQ(s_Connect(h1), 1);
  ASSERT_EQ(s_DelDevice(h1), 1);
  DeviceHandle h2 = NewHandle();
  EXPECT_EQ(s_Connect(h2), 1);
}

} // namespace
