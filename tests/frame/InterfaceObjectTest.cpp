/*
 * Checks the state the interface object keeps itself: profile configuration, callbacks, main
 * reflection and file size limit. The tests set the connection, loading, saving and interface
 * flags of the fake device directly instead of connecting, so each guard can be reached alone or
 * together with others. Where several guards apply, the expected code shows which one is asked
 * first. A refused configuration must leave the old one in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeRegisterDevice.h"
#include "VKS.h"

namespace {

using vks_test::FakeRegisterDevice;

TEST(InterfaceObject, SetProfileConfigGuardsInOrder) {
  struct Case {
    const char *pName;
    bool bConnected, bLoading, bSaving, bSerial;
    int nConfig, nExpected;
  };
  // The order fixed here is connection, loading, saving and last the value, which is judged per
  // interface: PROFILE is refused on a serial device and taken on IEEE 1394.
  const Case kCases[] = {
      {"not connected wins over loading", false, true, true, false, PROFILE, ERROR_GENERAL_NOT_CONNECTED},
      {"loading wins over saving", true, true, true, false, PROFILE, ERROR_GENERAL_WHILE_LOAD_PROFILE},
      {"saving", true, false, true, false, PROFILE, ERROR_GENERAL_WHILE_SAVE_PROFILE},
      {"serial refuses PROFILE", true, false, false, true, PROFILE, ERROR_SETTING_PROFILE_CONFIG},
      {"serial takes PURE_PROFILE_CSV", true, false, false, true, PURE_PROFILE_CSV, 1},
      {"IEEE 1394 takes PARTIAL_PROFILE", true, false, false, false, PARTIAL_PROFILE, 1},
      {"IEEE 1394 takes PROFILE", true, false, false, false, PROFILE, 1},
      // A value without a layout would size the profiles of the receive path.
      {"IEEE 1394 refuses 0", true, false, false, false, 0, ERROR_SETTING_PROFILE_CONFIG},
      {"IEEE 1394 refuses 6", true, false, false, false, 6, ERROR_SETTING_PROFILE_CONFIG},
      {"IEEE 1394 refuses 77", true, false, false, false, 77, ERROR_SETTING_PROFILE_CONFIG},
      {"IEEE 1394 refuses 99", true, false, false, false, 99, ERROR_SETTING_PROFILE_CONFIG},
      {"IEEE 1394 refuses a negative value", true, false, false, false, -1, ERROR_SETTING_PROFILE_CONFIG},
      {"saving wins over an unknown value", true, false, true, false, 99, ERROR_GENERAL_WHILE_SAVE_PROFILE},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pName);
    FakeRegisterDevice device;
    device.m_bConnected = c.bConnected;
    device.m_bLoadingActive = c.bLoading;
    device.m_bSavingActive = c.bSaving;
    device.m_bSerial = c.bSerial;
    const int nBefore = device.m_ProfileConfig;
    EXPECT_EQ(device.SetProfileConfig(c.nConfig), c.nExpected);
    // After a refusal the member must still hold the value the new device started with.
    EXPECT_EQ(device.m_ProfileConfig, c.nExpected == 1 ? c.nConfig : nBefore);
  }
}

TEST(InterfaceObject, LeavingPartialProfileRestoresTheWholeProfile) {
  FakeRegisterDevice device;
  device.m_bConnected = 1;
  // Supplies the point count that the restored window is expected to have.
  device.SetResolutionFromDevice(512);
  ASSERT_EQ(device.SetProfileConfig(PARTIAL_PROFILE), 1);
  ASSERT_EQ(device.SetProfileConfig(PARTIAL_PROFILE), 1);
  EXPECT_TRUE(device.m_PartialProfileCalls.empty()) << "partial to partial keeps the window";
  // Leaving the partial configuration must call SetPartialProfile once, with a window from point 0
  // and data offset 0 over all 512 points and a width of 64. The fake only records the call, so
  // the window can be read back here.
  ASSERT_EQ(device.SetProfileConfig(PROFILE), 1);
  ASSERT_EQ(device.m_PartialProfileCalls.size(), 1u);
  const PartialProfile &p = device.m_PartialProfileCalls[0];
  EXPECT_EQ(p.StartPoint, 0u);
  EXPECT_EQ(p.StartPointData, 0u);
  EXPECT_EQ(p.PointCount, 512u);
  EXPECT_EQ(p.PointDataWidth, 64u);
}

// Passes a null pointer throughout and removes one obstacle at a time, so each call shows the next
// guard: connection, loading, then the pointer.
TEST(InterfaceObject, GetProfileConfigChecksConnectionBeforePointer) {
  FakeRegisterDevice device;
  EXPECT_EQ(device.GetProfileConfig(nullptr), ERROR_GENERAL_NOT_CONNECTED);
  device.m_bConnected = 1;
  device.m_bLoadingActive = true;
  EXPECT_EQ(device.GetProfileConfig(nullptr), ERROR_GENERAL_WHILE_LOAD_PROFILE);
  device.m_bLoadingActive = false;
  EXPECT_EQ(device.GetProfileConfig(nullptr), ERROR_GENERAL_POINTER_MISSING);
}

// Each callback notes its name in the log its user data points to.
using CallLog = std::vector<std::string>;
// The user data must point to a living CallLog, as it is cast back and used without a check.
void CallbackA(const unsigned char *, unsigned int, void *pUser) { static_cast<CallLog *>(pUser)->push_back("A"); }
void CallbackB(const unsigned char *, unsigned int, void *pUser) { static_cast<CallLog *>(pUser)->push_back("B"); }

TEST(InterfaceObject, RegisterCallbackStoresByType) {
  FakeRegisterDevice device;
  CallLog logA, logB;
  const unsigned char profile[16] = {};
  // Empties both logs first, so that each comparison sees the calls of one delivery only.
  const auto deliver = [&] {
    logA.clear();
    logB.clear();
    device.CallProfileCallbacks(profile, sizeof(profile));
  };
  EXPECT_EQ(device.RegisterCallback(CALLBACK_TYPE_STDCALL, CallbackA, &logA), 1);
  EXPECT_EQ(device.RegisterCallback(CALLBACK_TYPE_CDECL, CallbackB, &logB), 1);
  deliver();
  EXPECT_EQ(logA, CallLog{"A"}) << "each type calls its callback with its user data";
  EXPECT_EQ(logB, CallLog{"B"});

  // Pairs callback B with log A on purpose: stored in either slot, it would leave a B in log A at
  // the next delivery.
  EXPECT_EQ(device.RegisterCallback(2, CallbackB, &logA), 1) << "unknown type is accepted";
  deliver();
  EXPECT_EQ(logA, CallLog{"A"}) << "and changes nothing";
  EXPECT_EQ(logB, CallLog{"B"});

  // Clears the slot of this type only; the other callback must still be called.
  EXPECT_EQ(device.RegisterCallback(CALLBACK_TYPE_STDCALL, nullptr, nullptr), 1);
  deliver();
  EXPECT_TRUE(logA.empty()) << "an absent callback unregisters";
  EXPECT_EQ(logB, CallLog{"B"});
}

TEST(InterfaceObject, MainReflectionAndMaxFileSize) {
  FakeRegisterDevice device; // not connected: neither looks at the connection
  // Valid values end at 3. The second call passes the largest unsigned value, which is what a
  // caller's -1 turns into.
  EXPECT_EQ(device.SetMainReflection(4), ERROR_SETTING_REFLECTION);
  EXPECT_EQ(device.SetMainReflection(0xFFFFFFFFu), ERROR_SETTING_REFLECTION);
  EXPECT_EQ(device.SetMainReflection(3), 1);
  EXPECT_EQ(device.m_MainReflection, 3u);

  int nSize = 0;
  EXPECT_EQ(device.GetMaxFileSize(nullptr), ERROR_GENERAL_POINTER_MISSING);
  ASSERT_EQ(device.GetMaxFileSize(&nSize), 1);
  // The limit a new device starts with, 50 * 1024 * 1024 bytes.
  EXPECT_EQ(nSize, 52428800);
  EXPECT_EQ(device.SetMaxFileSize(-7), 1) << "stored without a check";
  ASSERT_EQ(device.GetMaxFileSize(&nSize), 1);
  EXPECT_EQ(nSize, -7);
}

} // namespace
