#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TraceTestSupport.h"
#include "platform/IniFile.h"
#include "trace/TraceSettings.h"

namespace vks {
namespace {

TEST(TraceSettings, LevelTexts) {
  struct SCase {
    const char *pText;
    int nLevel;
  } cases[] = {
      {"40", 40},         {"0x28", 40},         {"0X28", 40},       {"28x", 40},
      {"28h", 28},        {"", 0},              {"abc", 0},         {"x28", 0},
      {"-5", -5},         {"+7", 7},            {"50 ; fatal", 50}, {"0xFFFFFFFF", -1},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"0x123456789", -1},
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
      {"names without case, blanks trimmed",
       "  [ debug ]  \n  tracefile  =  /tmp/a b.log  \n TRACELEVEL = 20 \n", "/tmp/a b.log", 20},
      {"comments and other sections",
       "[OTHER]\nTraceFile=/wrong\n; TraceFile=/comment\n[DEBUG]\n# TraceLevel=50\nTraceLevel=10\n",
       "", 10},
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
    directory.Write("VKS.ini", c.text);
    STraceSettings settings = ReadTraceSettings(path);
    EXPECT_EQ(settings.TraceFile, c.traceFile);
    EXPECT_EQ(settings.nTraceLevel, c.nLevel);
  }
  STraceSettings missing = ReadTraceSettings(directory.File("none.ini"));
  EXPECT_EQ(missing.TraceFile, "");
  EXPECT_EQ(missing.nTraceLevel, 0);
}

TEST(IniFile, MissingFileAndDefaults) {
  CIniFile ini;
  EXPECT_FALSE(ini.Load("/nonexistent/dir/VKS.ini"));
  EXPECT_EQ(ini.GetString("DEBUG", "TraceFile", "fallback", 4095), "fallback");
  ini.Parse("\xEF\xBB\xBF[Serial]\nCom1 = /dev/ttyUSB0\n");
  std::string value;
  ASSERT_TRUE(ini.GetValue("SERIAL", "com1", &value));
  EXPECT_EQ(value, "/dev/ttyUSB0");
  EXPECT_EQ(ini.GetString("serial", "COM1", "", 5), "/dev/");
  EXPECT_FALSE(ini.GetValue("serial", "com2", &value));
}

} // namespace
} // namespace vks
