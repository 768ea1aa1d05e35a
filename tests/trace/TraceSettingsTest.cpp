/*
 * Checks how trace settings come out of INI text, from a single level text up to files on disk.
 * Level texts go straight to ParseTraceLevel, whole files go through ReadTraceSettings, and
 * CIniFile is also driven directly for failed loads, lookups and defaults. The tests share no
 * state: files they create lie in a CTempDirectory of their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TraceTestSupport.h"
#include "platform/IniFile.h"
#include "trace/TraceSettings.h"

namespace vks {
namespace {

// An x after the first character makes the text hexadecimal, even at the end: "28x" is 0x28, so
// 40, while "x28" gives 0. Out of range, decimals stop at INT_MAX or INT_MIN. Hexadecimal values
// stop at 32 set bits, which read as -1: 0x123456789 does not become its low half 0x23456789.
TEST(TraceSettings, LevelTexts) {
  struct SCase {
    const char *pText;
    int nLevel;
  } cases[] = {
      {"40", 40},
      {"0x28", 40},
      {"0X28", 40},
      {"28x", 40},
      {"28h", 28},
      {"", 0},
      {"abc", 0},
      {"x28", 0},
      {"-5", -5},
      {"+7", 7},
      {"50 ; fatal", 50},
      {"0xFFFFFFFF", -1},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"0x123456789", -1},
  };
  for (const SCase &c : cases)
    EXPECT_EQ(ParseTraceLevel(c.pText), c.nLevel) << '"' << c.pText << '"';
}

TEST(TraceSettings, ReadFromIniFile) {
  CTempDirectory directory;
  struct SCase {
    const char *pName;
    std::string text;
    std::string traceFile;
    int nLevel;
  } cases[] = {
      {"hexadecimal level", "[DEBUG]\nTraceFile=/tmp/t.log\nTraceLevel=0x28\n", "/tmp/t.log", 40},
      {"decimal level", "[DEBUG]\r\nTraceFile=/tmp/t.log\r\nTraceLevel=40\r\n", "/tmp/t.log", 40},
      {"missing level", "[DEBUG]\nTraceFile=/tmp/t.log\n", "/tmp/t.log", 0},
      {"garbage level", "[DEBUG]\nTraceFile=t.log\nTraceLevel=high\n", "t.log", 0},
      {"names without case, blanks trimmed", "  [ debug ]  \n  tracefile  =  /tmp/a b.log  \n TRACELEVEL = 20 \n",
       "/tmp/a b.log", 20},
      {"comments and other sections",
       "[OTHER]\nTraceFile=/wrong\n; TraceFile=/comment\n[DEBUG]\n# TraceLevel=50\nTraceLevel=10\n", "", 10},
      {"keys outside any section", "TraceFile=/tmp/t.log\nTraceLevel=40\n", "", 0},
      {"empty file name", "[DEBUG]\nTraceFile=\nTraceLevel=10\n", "", 10},
      {"first of repeated keys", "[DEBUG]\nTraceLevel=30\nTraceLevel=40\n", "", 30},
      {"quoted value", "[DEBUG]\nTraceFile=\"/tmp/q.log\"\n", "/tmp/q.log", 0},
      {"file name cut to 4095 characters", "[DEBUG]\nTraceFile=" + std::string(5000, 'n') + "\n",
       std::string(4095, 'n'), 0},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    std::string path = directory.File("VKS.ini");
    // The rows reuse one file name, so the text of a row has to replace that of the row before.
    directory.Write("VKS.ini", c.text);
    STraceSettings settings = ReadTraceSettings(path);
    EXPECT_EQ(settings.TraceFile, c.traceFile);
    EXPECT_EQ(settings.nTraceLevel, c.nLevel);
  }
  // A missing file gives the same result as an empty one, with no error for the caller to handle.
  STraceSettings missing = ReadTraceSettings(directory.File("none.ini"));
  EXPECT_EQ(missing.TraceFile, "");
  EXPECT_EQ(missing.nTraceLevel, 0);
}

TEST(IniFile, MissingFileAndDefaults) {
  CIniFile ini;
  EXPECT_FALSE(ini.Load("/nonexistent/dir/VKS.ini"));
  EXPECT_EQ(ini.GetString("DEBUG", "TraceFile", "fallback", 4095), "fallback");
  // The three leading bytes are a UTF-8 byte order mark. Were they kept as part of the line,
  // [Serial] would not be found as a section.
  ini.Parse("\xEF\xBB\xBF[Serial]\nCom1 = /dev/ttyUSB0\n");
  std::string value;
  ASSERT_TRUE(ini.GetValue("SERIAL", "com1", &value));
  EXPECT_EQ(value, "/dev/ttyUSB0");
  // The last argument limits the length: 5 characters of "/dev/ttyUSB0" leave "/dev/".
  EXPECT_EQ(ini.GetString("serial", "COM1", "", 5), "/dev/");
  EXPECT_FALSE(ini.GetValue("serial", "com2", &value));
}

// Files that are not regular are not read: a FIFO would wait for a writer
// (for ever, when none comes), a directory cannot be read.
TEST(IniFile, OnlyRegularFilesAreRead) {
  CTempDirectory directory;
  const std::string fifo = directory.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  directory.Write("regular.ini", "[DEBUG]\nTraceLevel=20\n");
  const std::string link = directory.File("link.ini");
  std::filesystem::create_symlink(directory.File("regular.ini"), link);
  struct SCase {
    const char *pName;
    std::string path;
    bool bRead;
    int nLevel;
  } cases[] = {
      {"FIFO without a writer", fifo, false, 0},
      {"directory", directory.Path().string(), false, 0},
      {"character device", "/dev/null", false, 0},
      {"link to a regular file", link, true, 20},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    // Loading runs on a thread of its own so that a read that blocks shows up as a timeout here
    // instead of hanging the test.
    auto load = std::async(std::launch::async, [&c] {
      CIniFile ini;
      bool bRead = ini.Load(c.path);
      return std::make_pair(bRead, ini.GetString("DEBUG", "TraceFile", "fallback", 4095));
    });
    auto settings = std::async(std::launch::async, [&c] { return ReadTraceSettings(c.path); });
    bool bReturned = load.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                     settings.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(bReturned) << "reading " << c.path << " blocks";
    // The readers must be released before going on: get() waits for them, and so does the
    // destructor of a future from std::async.
    if (!bReturned) {
      // Let the blocked readers see the end of the FIFO.
      int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        ::close(fd);
    }
    auto result = load.get();
    EXPECT_EQ(result.first, c.bRead);
    // This holds for the link as well, because regular.ini sets TraceLevel but no TraceFile.
    EXPECT_EQ(result.second, "fallback");
    EXPECT_EQ(settings.get().nTraceLevel, c.nLevel);
  }
}

} // namespace
} // namespace vks
