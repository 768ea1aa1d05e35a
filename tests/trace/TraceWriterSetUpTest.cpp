// Runs in its own directory, one test at a time: SetUpTraceWriter reads VKS.ini next to the
// running program, so this program writes that file and removes it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TraceTestSupport.h"
#include "VKS.h"
#include "platform/IniFile.h"
#include "trace/Trace.h"
#include "trace/TraceLog.h"

namespace vks {
namespace {

namespace fs = std::filesystem;

// Runs the whole way from the INI file to the finished trace file: write VKS.ini, set up the
// writer, send two messages, destroy the writer, decode what it left.
TEST(TraceWriterSetUp, ReadsVksIniNextToTheProgram) {
  // The link leads to the running executable, so the path does not depend on the working
  // directory.
  const fs::path ini = fs::read_symlink("/proc/self/exe").parent_path() / "VKS.ini";
  // Stops before anything is written, since the loop below would overwrite and delete a file
  // already there.
  ASSERT_FALSE(fs::exists(ini)) << "left over from an earlier run: " << ini;
  struct SCase {
    const char *pName;
    // Used as a printf format: %s takes the path of the trace file, and rows without it ignore the
    // argument.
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
    // Removed before the first check, because a failing ASSERT leaves the test at once and the
    // file would stop the next run.
    fs::remove(ini);
    // A writer comes back even when nothing is to be traced; IsOpen tells the two apart.
    ASSERT_NE(pWriter, nullptr);
    EXPECT_EQ(pWriter->IsOpen(), c.bTraces);
    EXPECT_EQ(pWriter->Threshold(), c.nThreshold);
    // The expected blocks are the same for thresholds 40 and 0: held back or written at once, this
    // message has to stand before the error.
    TraceMessage(pWriter, TRACE, "VKS.dll", "held or written");
    TraceMessage(pWriter, ERROR, "VKS.dll", "failure");
    // Has to come before the file is read, as ReadBlocks expects a finished file, whose last block
    // is the closing separator.
    DestroyTraceWriter(pWriter);
    if (!c.bTraces) {
      EXPECT_TRUE(test::Entries(directory).empty());
      continue;
    }
    // The writer puts _scr before the extension: trace.log is configured, and trace_scr.log is the
    // only file that appears.
    EXPECT_EQ(test::Entries(directory), std::vector<std::string>{"trace_scr.log"});
    std::vector<std::string> blocks = test::ReadBlocks(directory.File("trace_scr.log"));
    // Four blocks are the opening one, the two messages and the closing separator.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_NE(blocks[1].find("TRACE     VKS.dll: held or written\r\n"), std::string::npos);
    EXPECT_NE(blocks[2].find("ERROR     VKS.dll: failure\r\n"), std::string::npos);
    EXPECT_EQ(blocks[3], test::CLOSING_SEPARATOR);
  }
}

// VKS_INI names the INI file of a program that does not lie next to it (an
// interpreter); set, it wins over VKS.ini next to the program, also when the
// file it names is missing.
TEST(TraceWriterSetUp, VksIniVariableNamesTheFile) {
  const fs::path besideProgram = fs::read_symlink("/proc/self/exe").parent_path() / "VKS.ini";
  ASSERT_FALSE(fs::exists(besideProgram)) << "left over from an earlier run: " << besideProgram;
  enum class EVariable { Unset, Empty, Named, Missing };
  struct SCase {
    const char *pName;
    EVariable Variable;
    bool bBesideProgram;       // a VKS.ini next to the program, tracing into beside.log
    const char *pExpectedLog;  // nullptr: no trace file
    const char *pExpectedPort; // COM3 of section Serial, nullptr: none
  } cases[] = {
      {"variable wins over the file beside the program", EVariable::Named, true, "named_scr.log", "/dev/named"},
      {"variable alone", EVariable::Named, false, "named_scr.log", "/dev/named"},
      {"named file missing: nothing is read", EVariable::Missing, true, nullptr, nullptr},
      {"empty variable: the file beside the program", EVariable::Empty, true, "beside_scr.log", "/dev/beside"},
      {"no variable: the file beside the program", EVariable::Unset, true, "beside_scr.log", "/dev/beside"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    CTempDirectory directory;
    const std::string named = directory.File("named.ini");
    // Written for each row, also where the variable does not point to it, so named.ini is always
    // among the expected entries.
    std::ofstream(named, std::ios::binary)
        << "[DEBUG]\nTraceFile=" << directory.File("named.log") << "\nTraceLevel=0\n[Serial]\nCOM3=/dev/named\n";
    if (c.bBesideProgram)
      std::ofstream(besideProgram, std::ios::binary)
          << "[DEBUG]\nTraceFile=" << directory.File("beside.log") << "\nTraceLevel=0\n[Serial]\nCOM3=/dev/beside\n";
    // Each row sets the variable afresh. Empty must behave like Unset, whereas Missing names a
    // path that is never created and must not fall back to the other file.
    switch (c.Variable) {
    case EVariable::Unset: ::unsetenv(PROGRAM_INI_VARIABLE); break;
    case EVariable::Empty: ::setenv(PROGRAM_INI_VARIABLE, "", 1); break;
    case EVariable::Named: ::setenv(PROGRAM_INI_VARIABLE, named.c_str(), 1); break;
    case EVariable::Missing: ::setenv(PROGRAM_INI_VARIABLE, directory.File("missing.ini").c_str(), 1); break;
    }
    CTraceLog *pWriter = SetUpTraceWriter();
    std::string port;
    // Has to run while the variable and the files are still in place. The port shows which file
    // ReadProgramIni chose, which must be the one the writer was set up from.
    const bool bPort = ReadProgramIni("Serial", "COM3", &port);
    ::unsetenv(PROGRAM_INI_VARIABLE);
    fs::remove(besideProgram);
    ASSERT_NE(pWriter, nullptr);
    TraceMessage(pWriter, ERROR, "VKS.dll", "failure");
    DestroyTraceWriter(pWriter);
    std::vector<std::string> expected;
    if (c.pExpectedLog != nullptr)
      expected.push_back(c.pExpectedLog);
    expected.push_back("named.ini");
    // Entries returns sorted names, and '.' sorts before '_': named_scr.log and named.ini, pushed
    // in this order, have to change places.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::Entries(directory), expected);
    EXPECT_EQ(bPort, c.pExpectedPort != nullptr);
    if (c.pExpectedPort != nullptr) {
      EXPECT_EQ(port, c.pExpectedPort);
    }
  }
}

} // namespace
} // namespace vks
