/*
 * Checks how settings text becomes InputParameters and how it combines with the command line. The
 * SettingsFile tests feed text straight to ReadSettings through Read() and, for the option table,
 * arguments to ParseCommandLine, so they touch no file. The SettingsFileRun tests work in a
 * temporary directory and go through RunParameters, which shows the exit code, the printed text
 * and the resulting fields together. Defaults matter throughout: a field that no entry sets keeps
 * its value from a fresh InputParameters, such as 'chute' for the name.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CapturedText.h"
#include "ParameterRun.h"
#include "common/TempDirectory.h"

namespace benchgrab {
namespace {

// Starts from fresh parameters, so whatever the text does not set shows its default in the result.
InputParameters Read(const std::string &text) {
  InputParameters ip;
  std::istringstream input(text);
  ReadSettings(input, ip);
  return ip;
}

// Where the table expects 'chute' or 'laser', no entry set the field. Blanks before a value are
// skipped but those behind it stay, keys are matched with their case, and the last of two equal
// keys wins even without a line break at its end.
TEST(SettingsFile, EntriesAreKeyWordBlanksAndTheRestOfTheLine) {
  const struct {
    const char *pText;
    const char *pName;
    const char *pSuffix;
  } cases[] = {
      {"name:   abc\n", "abc", "laser"},
      {"name:\tabc def  \n", "abc def  ", "laser"},
      // One key word that matches nothing: the line is ignored, the next one is read.
      {"name:abc\nsuffix: s\n", "chute", "s"},
      // Comments are entries with unknown keys.
      {"# name: x\nsuffix: y\n", "chute", "y"},
      {"Name: x\n", "chute", "laser"},
      {"name: first\nname: second", "second", "laser"},
      {"name: crlf\r\nsuffix: dos\r\n", "crlf", "dos"},
      // A key without value on its line takes an empty value.
      {"name:\nsuffix: z\n", "", "z"},
      {"\n\n   name: late\n\n", "late", "laser"},
      {"", "chute", "laser"},
  };
  for (const auto &c : cases) {
    const InputParameters ip = Read(c.pText);
    EXPECT_EQ(ip.Name, c.pName) << c.pText;
    EXPECT_EQ(ip.Suffix, c.pSuffix) << c.pText;
  }
}

// Text without a leading number gives 0, and numbers beyond 32 bits stop at the nearest limit:
// 99999999999 becomes 2147483647. The lower limit is written as -2147483647 - 1 because 2147483648
// does not fit an int.
TEST(SettingsFile, IntegerValuesReadTheLeadingNumber) {
  const struct {
    const char *pValue;
    int nRate;
  } cases[] = {
      {"20", 20},
      {"-7", -7},
      {"+8", 8},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"3 4", 3},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto &c : cases) {
    const InputParameters ip = Read(std::string("rate: ") + c.pValue + "\n");
    EXPECT_EQ(ip.nRate, c.nRate) << c.pValue;
  }
}

// Each option of the command line and each key of the settings file with
// the field both set (nullptr where only one of them exists).
TEST(SettingsFile, OptionsAndKeysSetTheirFields) {
  const struct {
    const char *pOption;
    const char *pKey;
    std::string InputParameters::*pField;
  } textCases[] = {
      {"-nm", "name:", &InputParameters::Name},
      {"-sf", "suffix:", &InputParameters::Suffix},
      {"-no", "note:", &InputParameters::Note},
      {"-if", nullptr, &InputParameters::InputFile},
  };
  const struct {
    const char *pOption;
    const char *pKey;
    int32_t InputParameters::*pField;
  } integerCases[] = {
      {"-sn", "seriesnumber:", &InputParameters::nSeriesNum},
      {"-en", "experimentnumber:", &InputParameters::nExperimentNum},
      {"-rate", "rate:", &InputParameters::nRate},
      {"-res", "resolution:", &InputParameters::nResolution},
      {"-st", "shuttertime:", &InputParameters::nShutterTime},
      {"-sa", "shutterauto:", &InputParameters::nShutterAuto},
      {"-as", "averagestart:", &InputParameters::nAvgStart},
      {"-ae", "averageend:", &InputParameters::nAvgEnd},
      {"-ch", "containerheight:", &InputParameters::nContainerHeight},
      {"-np", "numberofprofiles:", &InputParameters::nNumProfiles},
      {"-ma", "measurearea:", &InputParameters::nMeasureArea},
      {"-aus", "autosecs:", &InputParameters::nAutoSecs},
      {nullptr, "average:", &InputParameters::nAverage},
      {nullptr, "automatic:", &InputParameters::nAutomatic},
  };
  CCapturedText text;
  CConsole console(text, false, 80);
  for (const auto &c : textCases) {
    InputParameters fromOption, fromKey;
    if (c.pOption != nullptr) {
      ASSERT_EQ(ParseCommandLine({"Benchgrab", c.pOption, "some text"}, fromOption, console), kContinueRun);
      EXPECT_EQ(fromOption.*c.pField, "some text") << c.pOption;
    }
    if (c.pKey != nullptr) {
      fromKey = Read(std::string(c.pKey) + " some text\n");
      EXPECT_EQ(fromKey.*c.pField, "some text") << c.pKey;
    }
  }
  for (const auto &c : integerCases) {
    InputParameters fromOption, fromKey;
    if (c.pOption != nullptr) {
      // The value starts with a dash like an option, yet must be taken as the number belonging to
      // the option before it.
      ASSERT_EQ(ParseCommandLine({"Benchgrab", c.pOption, "-4321"}, fromOption, console), kContinueRun);
      EXPECT_EQ(fromOption.*c.pField, -4321) << c.pOption;
    }
    if (c.pKey != nullptr) {
      fromKey = Read(std::string(c.pKey) + " -4321\n");
      EXPECT_EQ(fromKey.*c.pField, -4321) << c.pKey;
    }
  }
  EXPECT_EQ(text.Err, "");
}

TEST(SettingsFile, OverlongKeyWordsAndValuesStayInTheirEntry) {
  const std::string longKey = std::string(150, 'k') + ":";
  // The letter changes exactly after 99 characters, so a cut one place off would show in the
  // comparison.
  const std::string longValue = std::string(99, 'v') + std::string(60, 'w');
  // The 'name:' entry near the end has no blank after its colon, so its key word is 125 characters
  // long and does not count as 'name:'; its value x is dropped with it.
  const InputParameters ip = Read(longKey + " name: hidden\nnote: " + longValue + "\nrate: 25\n" +
                                  "name:" + std::string(120, 'n') + " x\nsuffix: ok\n");
  // The overlong key word is ignored with its value.
  EXPECT_EQ(ip.Name, "chute");
  // A value keeps its first 99 characters; the rest does not spill over.
  EXPECT_EQ(ip.Note, std::string(99, 'v'));
  // Rate and suffix come through only if reading resumed at the next line after each overlong
  // part.
  EXPECT_EQ(ip.nRate, 25);
  EXPECT_EQ(ip.Suffix, "ok");
}

class SettingsFileRun : public ::testing::Test {
protected:
  CTempDirectory m_Directory;
};

TEST_F(SettingsFileRun, MissingFileUsesDefaultsAndSaysSo) {
  CWorkingDirectory inside(m_Directory.Path());
  const ParameterRun run = RunParameters({});
  ASSERT_EQ(run.nExitCode, kContinueRun);
  // The same blocks as a run that reads no file, apart from the file's name.
  std::string blocks = RunParameters({"-if", "none"}).Out;
  // Cuts off the echoed option, which the run without arguments does not print.
  blocks.erase(0, blocks.find("Input Parameters"));
  blocks.replace(blocks.find("'none'"), 6, "'settings.txt'");
  EXPECT_EQ(run.Out, "File not found - using defaults and command line\n" + blocks);
}

TEST_F(SettingsFileRun, CommandLineWinsOverTheFileAndIsEchoedTwice) {
  m_Directory.Write("settings.txt", "name: fromfile\nrate: 20\nresolution: 512\n");
  CWorkingDirectory inside(m_Directory.Path());
  const ParameterRun run = RunParameters({"-nm", "fromcli"});
  ASSERT_EQ(run.nExitCode, kContinueRun) << run.Out;
  EXPECT_EQ(run.Input.Name, "fromcli");
  EXPECT_EQ(run.Input.nRate, 20);
  EXPECT_EQ(run.Input.nResolution, 512);
  // Neither the file nor the options set this; it comes out as one less than the resolution of
  // 512.
  EXPECT_EQ(run.Input.nAvgEnd, 511);
  // Searching backwards from position 0 can match only there, which makes this a test of the
  // beginning.
  EXPECT_EQ(run.Out.rfind("option 1 is '-nm'\noption 1 is '-nm'\nInput Parameters\n", 0), 0u) << run.Out;
}

TEST_F(SettingsFileRun, FileNamedByOptionSetsTheBand) {
  m_Directory.Write("bench.cfg", "average: 1\naveragestart: 10\naverageend: 20\n");
  const ParameterRun run = RunParameters({"-if", m_Directory.File("bench.cfg")});
  ASSERT_EQ(run.nExitCode, kContinueRun) << run.Out;
  EXPECT_EQ(run.Input.nAverage, 1);
  EXPECT_EQ(run.Input.nAvgStart, 10);
  EXPECT_EQ(run.Input.nAvgEnd, 20);
}

TEST_F(SettingsFileRun, BandRuleOfTheFileEndsTheProgram) {
  m_Directory.Write("bench.cfg", "average: 1\naveragestart: 30\naverageend: 20\n");
  const ParameterRun run = RunParameters({"-if", m_Directory.File("bench.cfg")});
  EXPECT_EQ(run.nExitCode, 1);
  EXPECT_EQ(run.Out, "option 1 is '-if'\nError: avg_end must be greater than avg_start\n");
}

} // namespace
} // namespace benchgrab
