/*
 * Runs the program's parameter handling on argument lists and compares the exit code, the captured
 * output and the derived values. A list either ends the program with a code and a message, or
 * gives kContinueRun with the input and laser parameters filled in. Most cases put "-if none" in
 * front so that no settings file influences the result. Messages and printed blocks are compared
 * as exact text, so a change in wording or spacing shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParameterRun.h"

namespace benchgrab {
namespace {

// The length comparison has to come first: with a shorter text the unsigned subtraction would wrap
// to a huge position and compare would throw.
bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every case runs without a settings file (-if none first); nExitCode -1 means
// the program goes on.
struct RejectCase {
  // Only the words after the leading "-if none". Those two take positions 1 and 2, which is why
  // the first option of a case is echoed as option 3.
  std::vector<std::string> Args;
  int nExitCode;
  // Just the ending is compared, because the echoed option lines come before the message.
  std::string OutEnd; // what standard output ends with
  std::string Err;    // all of standard error
};

// Values are checked for form before they are checked for range. An integer must use up the whole
// word and fit a signed 32-bit value, so 12x, a leading space, a lone minus and 2147483648 are
// refused while parsing.
TEST(CommandLine, RejectedArgumentListsEndWithMessageAndExitCode) {
  const std::string kHeight = "Not valid container height - must be power of 2 > 8";
  const std::string kResolution = "Resolution is invalid - choose 64,128,256,512,1024\n";
  const std::string kShutter = "Not a valid shutter time (between 1 and 4065 tens of micro s)\n";
  // Idle time is 100000 divided by the rate, less the shutter time, in tens of microseconds. Rate
  // 1000 gives a period of 100, and a shutter time of 100 leaves 0, which is refused. A rate of 0
  // must be caught before it is used as a divisor.
  const std::string kIdle = "Choose a rate \\ Shutter time combination that results in non 0 Idletime\n";
  // The order of the checks is visible where two values are bad: the smallest integer as
  // resolution is reported as an averaging band error, so the band is checked before the
  // resolution. An unknown option stops parsing at once with exit code 0, whereas bad values end
  // with 1. It is echoed as option 5 because the value 3 takes position 4.
  const RejectCase cases[] = {
      {{"-rate", "1000", "-st", "100"}, 1, kIdle, ""},
      {{"-rate", "0"}, 1, kIdle, ""},
      {{"-rate", "-10"}, 1, kIdle, ""},
      {{"-ch", "8"}, 1, kHeight + "8\n", ""},
      {{"-ch", "48"}, 1, kHeight + "48\n", ""},
      {{"-ch", "0"}, 1, kHeight + "0\n", ""},
      {{"-ch", "-64"}, 1, kHeight + "-64\n", ""},
      // Its container would not fit a 32-bit size.
      {{"-ch", "524288"}, 1, kHeight + "524288\n", ""},
      {{"-res", "2048"}, 1, kResolution, ""},
      {{"-res", "100"}, 1, kResolution, ""},
      {{"-res", "16"}, 1, kResolution, ""},
      {{"-st", "0"}, 1, kShutter, ""},
      {{"-st", "4096"}, 1, kShutter, ""},
      {{"-ap", "-as", "20", "-ae", "20"}, 1, "Error: avg_end must be greater than avg_start\n", ""},
      {{"-ap", "-ae", "257"}, 1, "Error: avg_end must be less than or equal to resolution\n", ""},
      {{"-res", "-2147483648"}, 1, "Error: avg_end must be greater than avg_start\n", ""},
      // The height check comes before the resolution check.
      {{"-ch", "8", "-res", "100"}, 1, kHeight + "8\n", ""},
      {{"-nm"}, 1, "option 3 is '-nm'\n", "No string argument specified for option '-nm'\n"},
      {{"-rate"}, 1, "option 3 is '-rate'\n", "No integer argument specified for option '-rate'\n"},
      {{"-rate", "12x"}, 1, "", "Invalid option. no integer found '-rate 12x'\n"},
      {{"-rate", ""}, 1, "", "Invalid option. no integer found '-rate '\n"},
      {{"-rate", " 12"}, 1, "", "Invalid option. no integer found '-rate  12'\n"},
      {{"-np", "2147483648"}, 1, "", "Invalid option. no integer found '-np 2147483648'\n"},
      {{"-np", "-"}, 1, "", "Invalid option. no integer found '-np -'\n"},
      {{"-sn", "3", "-zz", "-en", "4"}, 0, "option 3 is '-sn'\noption 5 is '-zz'\nError: unknown option '-zz'\n", ""},
  };
  for (const RejectCase &c : cases) {
    // The settings file is switched off before the case's own options are added, so each case
    // starts from the built-in defaults.
    std::vector<std::string> args = {"-if", "none"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ParameterRun run = RunParameters(args);
    const std::string joined = Joined(c.Args);
    EXPECT_EQ(run.nExitCode, c.nExitCode) << joined;
    EXPECT_TRUE(EndsWith(run.Out, c.OutEnd)) << joined << "\n" << run.Out;
    EXPECT_EQ(run.Err, c.Err) << joined;
    // A failure never reaches the printed blocks.
    EXPECT_EQ(run.Out.find("Input Parameters"), std::string::npos) << joined;
  }
}

// The expected band, timing and container count for a list that is accepted. The rate is the one
// derived for the laser, which can differ from the requested one.
struct AcceptCase {
  std::vector<std::string> Args;
  int nAvgStart, nAvgEnd;
  int nRate, nIdleTime, nContainersNeeded;
};

TEST(CommandLine, AcceptedArgumentListsDeriveBandAndLaserParameters) {
  // The period is a whole number, and the rate is recomputed from it: 100000 / 3000 gives 33, so
  // the idle time is 33 - 10 = 23 and the rate becomes 100000 / 33 = 3030. Containers are profiles
  // divided by the height, rounded up: 65 / 64 needs 2. The largest int gives 33554432, so the
  // rounding must not overflow. Zero profiles need no containers. Without -ap the given band is
  // ignored and the full width used; negative limits fall back to it as well. When an option is
  // repeated, the last value wins.
  const AcceptCase cases[] = {
      {{}, 0, 255, 10, 9990, 320},
      {{"-rate", "3000", "-st", "10"}, 0, 255, 3030, 23, 320},
      {{"-ap", "-as", "10", "-ae", "20"}, 10, 20, 10, 9990, 320},
      {{"-as", "10", "-ae", "20"}, 0, 255, 10, 9990, 320},
      {{"-ap", "-ae", "256"}, 0, 256, 10, 9990, 320},
      {{"-ap", "-as", "-4", "-ae", "-1"}, 0, 255, 10, 9990, 320},
      {{"-res", "32"}, 0, 31, 10, 9990, 320},
      {{"-np", "0"}, 0, 255, 10, 9990, 0},
      {{"-np", "65"}, 0, 255, 10, 9990, 2},
      {{"-np", "2147483647"}, 0, 255, 10, 9990, 33554432},
      {{"-rate", "5", "-rate", "+20"}, 0, 255, 20, 4990, 320},
      {{"-st", "4095"}, 0, 255, 10, 5905, 320},
  };
  for (const AcceptCase &c : cases) {
    std::vector<std::string> args = {"-if", "none"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ParameterRun run = RunParameters(args);
    const std::string joined = Joined(c.Args);
    // Stops the test here on failure, since the derived fields checked below mean something only
    // when the run goes on.
    ASSERT_EQ(run.nExitCode, kContinueRun) << joined << "\n" << run.Out << run.Err;
    EXPECT_EQ(run.Input.nAvgStart, c.nAvgStart) << joined;
    EXPECT_EQ(run.Input.nAvgEnd, c.nAvgEnd) << joined;
    EXPECT_EQ(run.Laser.nRate, c.nRate) << joined;
    EXPECT_EQ(run.Laser.nIdleTime, c.nIdleTime) << joined;
    EXPECT_EQ(run.Laser.nContainersNeeded, c.nContainersNeeded) << joined;
    EXPECT_EQ(run.Err, "") << joined;
  }
}

TEST(CommandLine, FlagsAndDerivedSizesFollowTheOptions) {
  // -ap and -am take no value, so the word after each is read as the next option. If either
  // swallowed a word, the band limits that follow would be lost.
  const ParameterRun run = RunParameters({"-if", "none", "-res", "512", "-ch", "32", "-np", "100", "-sa", "0", "-ma",
                                          "3", "-ap", "-am", "-as", "1", "-ae", "2"});
  ASSERT_EQ(run.nExitCode, kContinueRun) << run.Out << run.Err;
  EXPECT_EQ(run.Input.nAverage, 1);
  EXPECT_EQ(run.Input.nAutomatic, 1);
  EXPECT_EQ(run.Input.nAvgStart, 1);
  EXPECT_EQ(run.Input.nAvgEnd, 2);
  // The width is six times the resolution, 512 * 6 = 3072, and the size is width times height,
  // 3072 * 32 = 98304. A hundred profiles at 32 per container round up to 4.
  EXPECT_EQ(run.Laser.nContainerWidth, 3072);
  EXPECT_EQ(run.Laser.nContainerSize, 98304);
  EXPECT_EQ(run.Laser.nContainersNeeded, 4);
  EXPECT_EQ(run.Laser.nShutterAuto, 0);
  EXPECT_EQ(run.Laser.nMeasureArea, 3);
}

TEST(CommandLine, HelpPrintsUsageAndEndsWithZero) {
  // Help ends the run as soon as it is met. The -rate behind it has no value and would otherwise
  // be an error, but it is not even echoed.
  const ParameterRun run = RunParameters({"-h", "-rate"});
  EXPECT_EQ(run.nExitCode, 0);
  EXPECT_EQ(run.Out, "option 1 is '-h'\n"
                     "-if <input file>\n -sf <suffix> \n -nm <name>\n -sn <series number>\n"
                     " -en <experiment number>\n -rate <profile rate>\n -res <resolution>\n"
                     " -st <shutter time>\n -me <measuring area>\n -ch <container height>\n"
                     " -np <number of profiles (0 runs indefinitely)>\n -ap <average over whole profile)>\n"
                     " -am <automatic mode>\n -aus <delay in seconds before automatic creates new file>"
                     " -ds <display stats>\n\n");
  EXPECT_EQ(run.Err, "");
}

TEST(CommandLine, UsageNamesOptionsTheParserDoesNotAccept) {
  // Both words appear in the printed usage text, yet the parser handles them like any unknown
  // option: a message and exit code 0.
  for (const char *pWord : {"-me", "-ds"}) {
    const ParameterRun run = RunParameters({"-if", "none", pWord, "1"});
    EXPECT_EQ(run.nExitCode, 0) << pWord;
    EXPECT_TRUE(EndsWith(run.Out, std::string("Error: unknown option '") + pWord + "'\n")) << pWord;
  }
}

// Pins every default together with the layout, including the space after the autosecs value. The
// derived lines follow from the inputs above them: 100000 / 10 - 10 = 9990 idle time, 256 * 6 =
// 1536 width, 1536 * 64 = 98304 size and 20480 / 64 = 320 containers.
TEST(CommandLine, DefaultsWithoutSettingsFilePrintBothBlocks) {
  const ParameterRun run = RunParameters({"-if", "none"});
  ASSERT_EQ(run.nExitCode, kContinueRun);
  EXPECT_EQ(run.Out, "option 1 is '-if'\n"
                     "Input Parameters\n"
                     "   Note             = ''\n"
                     "   name             = 'chute'\n"
                     "   suffix           = 'laser'\n"
                     "   series_num       = 1\n"
                     "   experiment_num   = 1\n"
                     "   rate             = 10\n"
                     "   resolution       = 256\n"
                     "   shutter_time     = 10\n"
                     "   shutter_auto     = 10\n"
                     "   avg_start        = 0\n"
                     "   avg_end          = 255\n"
                     "   container_height = 64\n"
                     "   num_profiles     = 20480\n"
                     "   measure_area     = 0\n"
                     "   input_file       = 'none'\n"
                     "   automatic        = 1\n"
                     "   autosecs         = 1 \n"
                     "\n\n"
                     "Laser Parameters\n"
                     "  rate              = 10\n"
                     "  resolution        = 256\n"
                     "  shutter_time      = 10\n"
                     "  shutter_auto      = 10\n"
                     "  idle_time         = 9990\n"
                     "  container_height  = 64\n"
                     "  container_width   = 1536\n"
                     "  container_size    = 98304\n"
                     "  containers_needed = 320\n"
                     "  measure_area      = 0\n"
                     "  packet_size       = 4096\n"
                     "\n\n");
}

TEST(CommandLine, ZeroAsInputFileAlsoSkipsTheFile) {
  // The word 0 is a switch like none and not a file name, so the run must go on without trying to
  // open a file called 0.
  const ParameterRun run = RunParameters({"-if", "0"});
  ASSERT_EQ(run.nExitCode, kContinueRun);
  EXPECT_EQ(run.Out.find("File not found"), std::string::npos);
  // Parsed once: the option is echoed once.
  EXPECT_EQ(run.Out.find("option 1 is '-if'"), run.Out.rfind("option 1 is '-if'"));
}

} // namespace
} // namespace benchgrab
