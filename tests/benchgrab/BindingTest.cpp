/*
 * Checks the binding in three layers: the loader finds a shared library and its symbols, the
 * function table fills its entries from the loader, and the device object forwards calls through
 * the table with its stored handle. A probe library takes the place of the real one and records
 * the last handle and the call counts in globals. The tests read those globals by calling the
 * probe directly while the device reaches it through the loader, so both routes must end in the
 * same loaded copy. The records outlive a device, which lets a test inspect what its destructor
 * did.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "DllLoader.h"
#include "VKSDevice.h"
#include "VKSFunctions.h"

extern "C" {
// Declared by hand with C linkage, so names and signatures must match the probe's definitions; the
// linker would not notice a changed parameter type.
void BindingProbe_Reset(DeviceHandle hCreateResult);
DeviceHandle BindingProbe_LastHandle();
int BindingProbe_DeleteCalls();
int BindingProbe_ConnectCalls();
}

namespace benchgrab {
namespace {

// The probe is built next to this test program, where the loader looks first.
const char kProbeName[] = "BindingProbe.dll";

// Turns a plain number into a recognisable handle. The probe only stores and returns it, so it
// never has to point at anything.
DeviceHandle HandleValue(uintptr_t nValue) { return reinterpret_cast<DeviceHandle>(nValue); }

// A final .dll in either case becomes .so, and lib goes in front of the file name, after the last
// slash. Names with another ending, or with nothing before .dll, pass unchanged.
TEST(DllLoaderName, WindowsNamesMapToSharedObjectNames) {
  const struct {
    const char *pConfigured;
    const char *pPlatform;
  } cases[] = {
      {"VKS.dll", "libVKS.so"},
      {"VKS.DLL", "libVKS.so"},
      {"dir/sub/VKS.dll", "dir/sub/libVKS.so"},
      {"libVKS.so", "libVKS.so"},
      {"/opt/x/libVKS.so.1", "/opt/x/libVKS.so.1"},
      {".dll", ".dll"},
      {"dir/.dll", "dir/.dll"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CDllLoader::PlatformLibraryName(c.pConfigured), c.pPlatform) << c.pConfigured;
}

// A name is tried as given and then with a leading underscore, so both spellings of the connect
// function lead to one address.
TEST(DllLoader, ResolvesPlainAndUnderscoreNamesOnly) {
  bool bLoadError = false;
  CDllLoader loader(kProbeName, &bLoadError);
  ASSERT_FALSE(bLoadError);
  ASSERT_TRUE(loader.IsLoaded());
  EXPECT_NE(loader.Resolve("s_DelDevice"), nullptr);
  // Only "_s_Connect" exists.
  EXPECT_NE(loader.Resolve("s_Connect"), nullptr);
  EXPECT_EQ(loader.Resolve("s_Connect"), loader.Resolve("_s_Connect"));
  EXPECT_EQ(loader.Resolve("s_CreateVKSSerial"), nullptr);

  // Symbols are looked up again after a reload, since an address from before it may no longer be
  // valid.
  loader.Reload(&bLoadError);
  EXPECT_FALSE(bLoadError);
  EXPECT_NE(loader.Resolve("s_DelDevice"), nullptr);
}

// Passing the flag turns a load failure into a reported state, and lookups on the empty loader
// give null.
TEST(DllLoader, MissingLibraryWithFlagLeavesLoaderEmpty) {
  bool bLoadError = false;
  CDllLoader loader("NoSuchLibrary.dll", &bLoadError);
  EXPECT_TRUE(bLoadError);
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.Resolve("s_DelDevice"), nullptr);
}

TEST(DllLoaderDeathTest, MissingLibraryWithoutFlagEndsWithReasonAndName) {
  // Without the flag the constructor ends the process, so this runs in a child process. The
  // pattern is matched against its standard error: the platform file name first, then the
  // configured name on a new line.
  EXPECT_EXIT(CDllLoader("NoSuchLibrary.dll"), ::testing::ExitedWithCode(1),
              "libNoSuchLibrary.so.*\nNoSuchLibrary.dll");
}

TEST(VKSFunctions, FillsExportedEntriesAndLeavesOthersEmpty) {
  bool bLoadError = true;
  CVKSFunctions functions(kProbeName, &bLoadError);
  EXPECT_FALSE(bLoadError); // reset before loading
  EXPECT_NE(functions.s_CreateVKSFirewire, nullptr);
  EXPECT_NE(functions.s_Connect, nullptr);
  EXPECT_NE(functions.s_Timestamp2TimeAndCount, nullptr);
  EXPECT_EQ(functions.s_CreateVKSSerial, nullptr);
  EXPECT_EQ(functions.s_SetFeature, nullptr);
  // The query is false both for a known entry the library lacks and for a name outside the table.
  EXPECT_TRUE(functions.HasEntry("s_GetDeviceInterfaces"));
  EXPECT_FALSE(functions.HasEntry("s_GetFeature"));
  EXPECT_FALSE(functions.HasEntry("not an export"));
}

TEST(VKSFunctions, FailedLoadLeavesEveryEntryEmpty) {
  bool bLoadError = false;
  CVKSFunctions functions("NoSuchLibrary.dll", &bLoadError);
  EXPECT_TRUE(bLoadError);
  for (int i = 0; i < CVKSFunctions::kEntryCount; ++i)
    EXPECT_FALSE(functions.HasEntry(CVKSFunctions::kEntryNames[i])) << CVKSFunctions::kEntryNames[i];
}

class VKSDeviceTest : public ::testing::Test {
protected:
  // The probe's counters are global and would otherwise carry over from the preceding test.
  void SetUp() override { BindingProbe_Reset(nullptr); }
};

// Null and the all-ones value both count as failed creation, yet they are stored and later passed
// to the delete call like a good handle.
TEST_F(VKSDeviceTest, CreationResultDecidesAndIsStored) {
  const struct {
    uintptr_t nCreated;
    bool bExpected;
  } cases[] = {{0, false}, {~uintptr_t(0), false}, {0x1234, true}, {1, true}};
  for (const auto &c : cases) {
    BindingProbe_Reset(HandleValue(c.nCreated));
    {
      // The inner scope ends the device's life before the delete count is read.
      CVKSDevice device(kProbeName);
      EXPECT_EQ(device.CreateFirewire(), c.bExpected) << c.nCreated;
      EXPECT_EQ(device.Handle(), HandleValue(c.nCreated));
    }
    // The destructor deletes whatever handle was stored.
    EXPECT_EQ(BindingProbe_DeleteCalls(), 1);
    EXPECT_EQ(BindingProbe_LastHandle(), HandleValue(c.nCreated));
  }
}

TEST_F(VKSDeviceTest, MissingCreationEntryReturnsFalse) {
  CVKSDevice device(kProbeName);
  EXPECT_FALSE(device.CreateSerial());
  EXPECT_EQ(device.Handle(), nullptr);
}

// The reset also clears the last handle, so the null by itself proves little; the delete count of
// 1 shows that the call took place. The 0x99 would turn up only if something had been created.
TEST_F(VKSDeviceTest, NeverCreatedDeviceIsDeletedWithHandleZero) {
  BindingProbe_Reset(HandleValue(0x99));
  { CVKSDevice device(kProbeName); }
  EXPECT_EQ(BindingProbe_DeleteCalls(), 1);
  EXPECT_EQ(BindingProbe_LastHandle(), nullptr);
}

// With no library there is no delete entry to call, so the destructor must skip it.
TEST_F(VKSDeviceTest, FailedLoadCallsNothing) {
  bool bLoadError = false;
  { CVKSDevice device("NoSuchLibrary.dll", &bLoadError); }
  EXPECT_TRUE(bLoadError);
  EXPECT_EQ(BindingProbe_DeleteCalls(), 0);
}

TEST_F(VKSDeviceTest, ForwardsStoredHandleInFrontOfArguments) {
  BindingProbe_Reset(HandleValue(0x4242));
  CVKSDevice device(kProbeName);
  ASSERT_TRUE(device.CreateFirewire());

  unsigned int interfaces[5] = {};
  EXPECT_EQ(device.GetDeviceInterfaces(interfaces, 5), 5);
  EXPECT_EQ(interfaces[0], 100u);
  EXPECT_EQ(interfaces[4], 104u);
  EXPECT_EQ(BindingProbe_LastHandle(), HandleValue(0x4242));

  // Reached through the underscore name.
  BindingProbe_Reset(HandleValue(0x4242));
  EXPECT_EQ(device.Connect(), 1);
  EXPECT_EQ(BindingProbe_ConnectCalls(), 1);
  EXPECT_EQ(BindingProbe_LastHandle(), HandleValue(0x4242));

  char text[200] = {};
  EXPECT_EQ(device.TranslateErrorValue(-1, text, 200), 1);
  EXPECT_STREQ(text, "probe error");
  // Four bytes is below the probe's minimum of 16, and its error code comes through the wrapper
  // unchanged.
  EXPECT_EQ(device.TranslateErrorValue(-1, text, 4), ERROR_TRANSLATE_STRING_TOO_SMALL);
}

// No handle is created beforehand, and the first timestamp byte, 42, returns as the profile count.
TEST_F(VKSDeviceTest, TimestampFunctionsTakeNoHandle) {
  CVKSDevice device(kProbeName);
  const unsigned char timestamp[16] = {42};
  double dOpen = 0, dClose = 0;
  unsigned int nCount = 0;
  EXPECT_EQ(device.Timestamp2TimeAndCount(timestamp, &dOpen, &dClose, &nCount), 1);
  EXPECT_EQ(nCount, 42u);
  EXPECT_EQ(dOpen, 1.5);
  EXPECT_EQ(dClose, 2.5);
}

// The probe exports neither function, so the wrapper must answer with this code instead of calling
// through a null pointer.
TEST_F(VKSDeviceTest, MissingEntryAnswersNotAvailable) {
  CVKSDevice device(kProbeName);
  EXPECT_EQ(device.SetFeature(FEATURE_FUNCTION_TRIGGER, 0x01000000u), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(device.Disconnect(), GENERAL_FUNCTION_NOT_AVAILABLE);
}

} // namespace
} // namespace benchgrab
