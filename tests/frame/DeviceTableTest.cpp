/*
 * Checks how the C API manages device handles: creating, looking up and deleting them, and what
 * calls answer for a handle that is not live. The tests mix the s_, c_ and unprefixed exports on
 * the same handles, since all of them must reach the same devices. What a deletion returns depends
 * on whether other devices still exist, so the order of creations and deletions inside a test
 * matters. No scanner gets connected; the calls end at the handle lookup, at an argument check or
 * in settings that work without a connection.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VKS.h"

namespace {

// Deletes every handle a test leaves, so each test starts with an empty table.
class DeviceTable : public ::testing::Test {
protected:
  // Tests may already have deleted a tracked handle themselves. The second deletion only returns
  // 0, or 1 when the table is empty, and the result is ignored here.
  void TearDown() override {
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
  }
  DeviceHandle Track(DeviceHandle h) {
    m_Handles.push_back(h);
    return h;
  }
  std::vector<DeviceHandle> m_Handles;
};

// The second deletion of h1 must come while h2 is alive: only then does an unknown handle give 0.
// Once h2 is gone too, the same kind of repeated deletion gives 1.
TEST_F(DeviceTable, HandlesAreDistinctAndOutliveEachOther) {
  DeviceHandle h1 = Track(s_CreateVKSFirewire());
  DeviceHandle h2 = Track(c_CreateVKSFirewire());
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(s_DelDevice(h1), 1);
  EXPECT_EQ(s_IsFirewire(h2), 1) << "deleting the first leaves the second usable";
  EXPECT_EQ(s_DelDevice(h1), 0) << "already deleted while another device exists";
  EXPECT_EQ(c_DelDevice(h2), 1);
  EXPECT_EQ(s_DelDevice(h2), 1) << "with the table empty deletion reports 1";
}

TEST_F(DeviceTable, ConnectionTypeQueries) {
  DeviceHandle hFirewire = Track(CreateVKSFirewire_2());
  DeviceHandle hSerial = Track(CreateVKSSerial_2());
  EXPECT_EQ(s_IsFirewire(hFirewire), 1);
  EXPECT_EQ(s_IsSerial(hFirewire), 0);
  EXPECT_EQ(c_IsFirewire(hSerial), 0);
  EXPECT_EQ(c_IsSerial(hSerial), 1);
  unsigned int nValue = 0;
  // The handle is live, so this answer comes from the kind of device: a serial device has no
  // packet size to report.
  EXPECT_EQ(s_GetPacketSize(hSerial, &nValue), GENERAL_FUNCTION_NOT_AVAILABLE);
}

// Every handle-taking export answers 0 for a handle that is not live.
TEST_F(DeviceTable, UnknownHandlesGiveZeroInBothFamilies) {
  DeviceHandle hLive = Track(s_CreateVKSFirewire());
  // Not tracked, because it is deleted at once. hLive keeps the table filled meanwhile, so the 1
  // from the deletion means that the device was found.
  DeviceHandle hDeleted = s_CreateVKSSerial();
  ASSERT_EQ(s_DelDevice(hDeleted), 1);
  int nDummy = 0;
  // Three ways of not being live: no handle, one that was live before, and a readable address that
  // never was a handle.
  const DeviceHandle kBad[] = {nullptr, hDeleted, &nDummy};
  for (DeviceHandle h : kBad) {
    char text[100];
    unsigned int n = 0;
    int i = 0;
    PartialProfile partial = {0, 0, 0, 0};
    EXPECT_EQ(s_Connect(h), 0);
    EXPECT_EQ(c_Connect(h), 0);
    EXPECT_EQ(s_Disconnect(h), 0);
    EXPECT_EQ(Disconnect(h), 0);
    EXPECT_EQ(s_TranslateErrorValue(h, 1, text, sizeof(text)), 0);
    EXPECT_EQ(c_TranslateErrorValue(h, 1, text, sizeof(text)), 0);
    EXPECT_EQ(s_SetMainReflection(h, 1), 0);
    EXPECT_EQ(c_GetMaxFileSize(h, &i), 0);
    EXPECT_EQ(s_RegisterCallback(h, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetResolutions(h, &n, 1), 0);
    EXPECT_EQ(ReadPostProcessingParameter(h, &n, 1), 0);
    EXPECT_EQ(s_GetPartialProfile(h, &partial), 0);
    EXPECT_EQ(c_IsFirewire(h), 0);
  }
  // The rejected calls must not have disturbed the device that is live.
  EXPECT_EQ(s_IsFirewire(hLive), 1);
}

TEST_F(DeviceTable, TranslationNeedsALiveHandle) {
  DeviceHandle h = Track(c_CreateVKSSerial());
  char text[31];
  // The text has 30 characters, so 31 bytes just hold it with its terminating zero; one byte less
  // is refused below.
  EXPECT_EQ(s_TranslateErrorValue(h, GENERAL_FUNCTION_OK, text, sizeof(text)), 31);
  EXPECT_STREQ(text, "Function successfully executed");
  EXPECT_EQ(c_TranslateErrorValue(h, GENERAL_FUNCTION_OK, text, 30), ERROR_TRANSLATE_STRING_TOO_SMALL);
}

TEST_F(DeviceTable, InterfaceOperationsReachTheDevice) {
  DeviceHandle h = Track(s_CreateVKSFirewire());
  int nSize = 0;
  // Set through one family and read through the other: both work on the same device, and neither
  // call needs a connection.
  EXPECT_EQ(c_SetMaxFileSize(h, 1000), 1);
  EXPECT_EQ(s_GetMaxFileSize(h, &nSize), 1);
  EXPECT_EQ(nSize, 1000);
  EXPECT_EQ(s_GetMaxFileSize(h, nullptr), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(s_SetMainReflection(h, 4), ERROR_SETTING_REFLECTION);
  EXPECT_EQ(s_SetProfileConfig(h, PROFILE), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_EQ(s_RegisterCallback(h, 5, nullptr, nullptr), 1);
  VKSWindow hWnd = VKS_CreateMessageWindow();
  EXPECT_EQ(s_RegisterErrorMsg(h, 0x8001, hWnd, 3), 1);
  VKS_DeleteMessageWindow(hWnd);
}

// Creation, deletion and lookup on several threads at once: every lookup
// sees either a live device or none, and nothing crashes.
TEST_F(DeviceTable, ConcurrentCreateDeleteAndLookup) {
  // Stays alive throughout, so the table never becomes empty. Otherwise a deletion could return 1
  // without having found its handle, and the check in the churners would prove nothing.
  DeviceHandle hStable = Track(s_CreateVKSFirewire());
  std::atomic<bool> bStop{false};
  std::atomic<DeviceHandle> hShared{nullptr};
  std::atomic<int> nWrongAnswers{0};

  std::vector<std::thread> churners;
  for (int t = 0; t < 2; ++t) {
    churners.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The threads alternate in opposite step: at i = 0 the first creates a serial device and
        // the second a Firewire one, at i = 1 the other way round.
        DeviceHandle h = (i + t) % 2 ? s_CreateVKSFirewire() : s_CreateVKSSerial();
        // Published before the deletion, so the reader can pick the handle up while it is live,
        // while it is being deleted or afterwards.
        hShared.store(h);
        if (s_DelDevice(h) != 1)
          nWrongAnswers++;
      }
    });
  }
  std::thread reader([&] {
    while (!bStop.load()) {
      if (s_IsFirewire(hStable) != 1)
        nWrongAnswers++;
      // Null until a churner has stored its first handle, which has to be answered as unknown like
      // any other dead handle.
      DeviceHandle h = hShared.load();
      // A handle being deleted elsewhere answers as live or as unknown.
      int nAnswer = s_IsSerial(h);
      if (nAnswer != 0 && nAnswer != 1)
        nWrongAnswers++;
      int nSize = 0;
      int nResult = s_GetMaxFileSize(h, &nSize);
      if (nResult != 0 && nResult != 1)
        nWrongAnswers++;
    }
  });
  // The reader is stopped only after the churners are done, so lookups keep running alongside all
  // 600 creations and deletions.
  for (std::thread &t : churners)
    t.join();
  bStop.store(true);
  reader.join();
  EXPECT_EQ(nWrongAnswers.load(), 0);
  EXPECT_EQ(s_IsFirewire(hStable), 1);
}

} // namespace

namespace {

// The profile exports need a live handle; the partial conversion reports a
// missing window before it looks at the handle.
TEST_F(DeviceTable, ProfileExportsCheckWindowThenHandle) {
  // Four points of 64 bytes each, matching the 4 and 64 in the window below; x has room for one
  // value per point.
  unsigned char profile[64 * 4] = {};
  double x[4];
  PartialProfile window = {0, 0, 4, 64};
  EXPECT_EQ(s_ConvertPartProfile2Values(nullptr, profile, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, x, nullptr,
                                        nullptr, nullptr),
            ERROR_GENERAL_POINTER_MISSING);
  // The handle is still null but the window is there now, so the call gets as far as the handle
  // lookup and answers 0.
  EXPECT_EQ(c_ConvertPartProfile2Values(nullptr, profile, &window, 0, 0, 0, nullptr, nullptr, nullptr, x, nullptr,
                                        nullptr, nullptr),
            0);
  EXPECT_EQ(s_ConvertProfile2Values(nullptr, profile, 4, PROFILE, 0, 0, 0, nullptr, nullptr, nullptr, x, nullptr,
                                    nullptr, nullptr),
            0);
  DeviceHandle h = Track(s_CreateVKSSerial());
  EXPECT_GT(
      s_ConvertProfile2Values(h, profile, 4, PROFILE, 0, 0, 0, nullptr, nullptr, nullptr, x, nullptr, nullptr, nullptr),
      0);
  unsigned char result[16];
  // The device's own partial profile stands in for a missing window; an
  // empty profile holds no result block.
  EXPECT_EQ(s_ConvertProfile2ModuleResult(h, profile, sizeof(profile), result, sizeof(result), nullptr),
            ERROR_RESULT_NOT_FOUND);
  EXPECT_EQ(s_ConvertProfile2ModuleResult(nullptr, profile, sizeof(profile), result, sizeof(result), &window), 0);
}

} // namespace
