// An exception inside an export (here: memory that runs out on the caller's
// thread) comes back to a C caller as the family's general failure and a
// trace line, and the device behind the handle goes on working.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExportBoundaryCaller.h"
#include "FailingAllocations.h"
#include "VKS.h"
#include "VKS_legacy.h"
#include "platform/ExecutablePath.h"
#include "trace/TraceTestSupport.h"

namespace {

using vks_test::CFailingAllocations;

std::string IniPath() {
  std::string directory;
  EXPECT_TRUE(vks::ExecutableDirectory(&directory));
  return directory + "VKS.ini";
}

class ExportBoundary : public ::testing::Test {
protected:
  void SetUp() override {
    std::ofstream(IniPath()) << "[DEBUG]\nTraceFile=" << m_Directory.File("boundary.log") << "\nTraceLevel=0\n";
    m_hDevice = CallerCreateSerial();
    ASSERT_NE(m_hDevice, nullptr);
  }
  void TearDown() override { std::remove(IniPath().c_str()); }

  // Deletes the device (which closes the trace) and reads the trace back.
  std::vector<std::string> CloseTrace() {
    EXPECT_EQ(CallerDelDevice(m_hDevice), 1);
    return vks::test::ReadBlocks(m_Directory.File("boundary_scr.log"));
  }
  static bool HasError(const std::vector<std::string> &blocks, const std::string &text) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const std::string &block) {
      return block.find("ERROR") != std::string::npos && block.find("VKS.dll: " + text) != std::string::npos;
    });
  }
  // A native save of the serial device starts and stops.
  void ExpectSaveWorks() {
    EXPECT_EQ(s_SaveProfiles(m_hDevice, m_File.c_str(), FILE_TYPE_VKS), 1);
    EXPECT_EQ(s_SaveProfiles(m_hDevice, nullptr, FILE_TYPE_VKS), 1);
  }

  CTempDirectory m_Directory;
  // Longer than a string keeps without allocating.
  const std::string m_File = m_Directory.File("a-recording-with-a-long-name.vks");
  DeviceHandle m_hDevice = nullptr;
};

TEST_F(ExportBoundary, ExceptionBecomesTheFamilysFailureAndTheCallerGoesOn) {
  struct Case {
    const char *pName;
    std::function<int()> call;
    int nExpected;
    const char *pTraced;
  };
  int nSerialAfterwards = -1;
  const std::vector<Case> cases = {
      {"s_ from C", [&] { return CallerSaveProfiles(m_hDevice, m_File.c_str(), 0, &nSerialAfterwards); },
       ERROR_GENERAL_DEVICE_BUSY, "End s_SaveProfiles, exception: std::bad_alloc"},
      {"c_ from C", [&] { return CallerSaveProfiles(m_hDevice, m_File.c_str(), 1, &nSerialAfterwards); },
       ERROR_GENERAL_DEVICE_BUSY, "End s_SaveProfiles, exception: std::bad_alloc"},
      {"legacy", [&] { return static_cast<int>(SaveProfiles(m_hDevice, m_File.c_str())); }, 0,
       "End SaveProfiles, exception: std::bad_alloc"},
      {"deletion from C", [&] { return CallerDelDevice(m_hDevice); }, ERROR_GENERAL_DEVICE_BUSY,
       "End s_DelDevice, exception: std::bad_alloc"},
  };
  for (const Case &c : cases) {
    int nResult;
    {
      CFailingAllocations failing;
      nResult = c.call();
    }
    EXPECT_EQ(nResult, c.nExpected) << c.pName;
    // The handle is still live and the device in a state to record.
    EXPECT_EQ(s_IsSerial(m_hDevice), 1) << c.pName;
    ExpectSaveWorks();
  }
  EXPECT_EQ(nSerialAfterwards, 1) << "the C caller went on after the failed call";

  const std::vector<std::string> blocks = CloseTrace();
  for (const Case &c : cases)
    EXPECT_TRUE(HasError(blocks, c.pTraced)) << c.pName;
}

TEST_F(ExportBoundary, CreationWithoutMemoryGivesNoHandle) {
  DeviceHandle hDevice;
  {
    CFailingAllocations failing;
    hDevice = CallerCreateSerial();
  }
  EXPECT_EQ(hDevice, nullptr);
  // The table still holds the first device and takes a new one.
  EXPECT_EQ(s_IsSerial(m_hDevice), 1);
  hDevice = CallerCreateSerial();
  ASSERT_NE(hDevice, nullptr);
  EXPECT_EQ(CallerDelDevice(hDevice), 1);
  CloseTrace();
}

} // namespace
