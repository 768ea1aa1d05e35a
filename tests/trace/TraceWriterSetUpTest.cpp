// Runs alone in its own directory: SetUpTraceWriter reads VKS.ini next to the
// running program, so this program writes that file and removes it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TraceTestSupport.h"
#include "VKS.h"
#include "trace/Trace.h"
#include "trace/TraceLog.h"

namespace vks {
namespace {

namespace fs = std::filesystem;

TEST(TraceWriterSetUp, ReadsVksIniNextToTheProgram) {
  const fs::path ini = fs::read_symlink("/proc/self/exe").parent_path() / "VKS.ini";
  ASSERT_FALSE(fs::exists(ini)) << "left over from an earlier run: " << ini;
  struct SCase {
    const char *pName;
    const char *pSettings; // nullptr: no VKS.ini
    bool bTraces;
    int nThreshold;
  } cases[] = {
      {"hexadecimal level", "TraceFile=%s\nTraceLevel=0x28\n", true, 40},
      {"decimal level", "TraceFile=%s\nTraceLevel=40\n", true, 40},
      {"missing level", "TraceFile=%s\n", true, 0},
      {"empty file name", "TraceFile=\nTraceLevel=0\n", false, 0},
      {"no file name", "TraceLevel=0\n", false, 0},
      {"no VKS.ini", nullptr, false, 0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    CTempDirectory directory;
    std::string traceFile = directory.File("trace.log");
    fs::remove(ini);
    if (c.pSettings != nullptr) {
      char settings[512];
      std::snprintf(settings, sizeof(settings), c.pSettings, traceFile.c_str());
      std::ofstream(ini, std::ios::binary) << "[DEBUG]\n" << settings;
    }
    CTraceLog *pWriter = SetUpTraceWriter();
    fs::remove(ini);
    ASSERT_NE(pWriter, nullptr);
    EXPECT_EQ(pWriter->IsOpen(), c.bTraces);
    EXPECT_EQ(pWriter->Threshold(), c.nThreshold);
    TraceMessage(pWriter, TRACE, "VKS.dll", "held or written");
    TraceMessage(pWriter, ERROR, "VKS.dll", "failure");
    DestroyTraceWriter(pWriter);
    if (!c.bTraces) {
      EXPECT_TRUE(test::Entries(directory).empty());
      continue;
    }
    EXPECT_EQ(test::Entries(directory), std::vector<std::string>{"trace_scr.log"});
    std::vector<std::string> blocks = test::ReadBlocks(directory.File("trace_scr.log"));
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_NE(blocks[1].find("TRACE     VKS.dll: held or written\r\n"), std::string::npos);
    EXPECT_NE(blocks[2].find("ERROR     VKS.dll: failure\r\n"), std::string::npos);
    EXPECT_EQ(blocks[3], test::CLOSING_SEPARATOR);
  }
}

} // namespace
} // namespace vks
