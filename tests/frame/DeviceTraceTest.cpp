// The device table sets the trace up from VKS.ini next to this program when
// the first device is created and closes it when the last one is deleted.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VKS.h"
#include "platform/ExecutablePath.h"
#include "trace/TraceTestSupport.h"

namespace {

using vks::test::ReadBlocks;

// The file name is appended directly, so the directory has to come with its trailing separator.
std::string IniPath() {
  std::string directory;
  EXPECT_TRUE(vks::ExecutableDirectory(&directory));
  return directory + "VKS.ini";
}

// The stream is a temporary that ends with this statement, so the file is written and closed
// before the next creation reads it. An earlier VKS.ini is overwritten.
void WriteIni(const std::string &traceFile) {
  std::ofstream(IniPath()) << "[DEBUG]\nTraceFile=" << traceFile << "\nTraceLevel=0\n";
}

// Level and text must stand in the same block. The levels are passed with their padding blanks, so
// that "TRACE     " does not match a "TRACE_CMD " block.
bool HasLine(const std::vector<std::string> &blocks, const std::string &level, const std::string &text) {
  return std::any_of(blocks.begin(), blocks.end(), [&](const std::string &block) {
    return block.find(level) != std::string::npos && block.find("VKS.dll: " + text) != std::string::npos;
  });
}

TEST(DeviceTrace, WriterLivesFromFirstCreationToLastDeletion) {
  CTempDirectory directory;
  WriteIni(directory.File("first.log"));
  DeviceHandle h1 = s_CreateVKSFirewire();
  DeviceHandle h2 = s_CreateVKSSerial();
  // Leaves no line in the trace, which the loop over the blocks checks below.
  EXPECT_EQ(s_Connect(nullptr), 0);
  EXPECT_EQ(s_SetMainReflection(h1, 4), ERROR_SETTING_REFLECTION);
  EXPECT_EQ(s_DelDevice(h1), 1);
  WriteIni(directory.File("second.log")); // not read while a device exists
  // h2 still exists, so this repeated deletion fails with 0 and leaves the ERROR line of DelDevice
  // that is expected below.
  EXPECT_EQ(s_DelDevice(h1), 0);
  EXPECT_EQ(s_DelDevice(h2), 1);

  // Read only after the last deletion, when the closing separator has been written. The trace goes
  // to the configured name with _scr added before the extension: first.log becomes first_scr.log.
  std::vector<std::string> blocks = ReadBlocks(directory.File("first_scr.log"));
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks.front(), vks::test::OPENING_SEPARATOR);
  EXPECT_EQ(blocks.back(), vks::test::CLOSING_SEPARATOR);
  EXPECT_TRUE(HasLine(blocks, "TRACE     ", "Start CreateVKSFirewire_2, Create Firewire"));
  EXPECT_TRUE(HasLine(blocks, "TRACE     ", "End CreateVKSFirewire_2, returns the Handle: 0x"));
  EXPECT_TRUE(HasLine(blocks, "TRACE     ", "Start CreateVKSSerial_2, Create Serial"));
  EXPECT_TRUE(HasLine(blocks, "TRACE_CMD ", "Start IFV::SetMainReflection, Value: 4"));
  EXPECT_TRUE(HasLine(blocks, "ERROR     ", "End IFV::SetMainReflection, reflection too high, return: -154"));
  EXPECT_TRUE(HasLine(blocks, "ERROR     ", "End DelDevice, pVKS: 0x"));
  EXPECT_TRUE(HasLine(blocks, "TRACE     ", "End DelDevice"));
  for (const std::string &block : blocks)
    EXPECT_EQ(block.find("Connect"), std::string::npos) << "a failed lookup is not traced: " << block;

  // The next creation reads VKS.ini again.
  DeviceHandle h3 = s_CreateVKSFirewire();
  EXPECT_EQ(s_DelDevice(h3), 1);
  blocks = ReadBlocks(directory.File("second_scr.log"));
  EXPECT_TRUE(HasLine(blocks, "TRACE     ", "Start CreateVKSFirewire_2, Create Firewire"));
  EXPECT_EQ(blocks.back(), vks::test::CLOSING_SEPARATOR);
  // Removed so that devices created later by a program in this directory do not pick up these
  // trace settings.
  std::remove(IniPath().c_str());
}

} // namespace
