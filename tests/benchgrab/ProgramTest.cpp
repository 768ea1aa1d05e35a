// The Benchgrab program run as a process, and the binding against the real
// library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ProgramRun.h"
#include "VKSDevice.h"
#include "VKSFunctions.h"

namespace benchgrab {
namespace {

// Runs the program with the library's bus in an empty directory (no scanner).
ProcessResult RunProgram(const std::string &program, const CTempDirectory &directory, const std::string &arguments) {
  const std::filesystem::path bus = directory.Path() / "bus";
  std::filesystem::create_directories(bus);
  // The leading :: picks the four-argument function outside this namespace, which takes the bus
  // directory as its last argument.
  return ::RunProgram(program, directory, arguments, bus.string());
}

// Each case fixes both streams and the exit code: an unknown option is reported on the standard
// output and still ends with 0, a missing integer goes to the error stream and ends with 1.
// Options are numbered by argument position, so after '-if none' the next one is option 3.
TEST(BenchgrabProcess, ParameterErrorsEndBeforeAnyDeviceWork) {
  const struct {
    const char *pArguments;
    int nExitCode;
    const char *pOut;
    const char *pErr;
  } cases[] = {
      {"-zz", 0, "option 1 is '-zz'\nError: unknown option '-zz'\n", ""},
      {"-if none -rate", 1, "option 1 is '-if'\noption 3 is '-rate'\n",
       "No integer argument specified for option '-rate'\n"},
      {"-if none -ch 8", 1,
       "option 1 is '-if'\noption 3 is '-ch'\nNot valid container height - must be power of 2 > "
       "88\n",
       ""},
  };
  for (const auto &c : cases) {
    CTempDirectory directory;
    const ProcessResult result = RunProgram(BENCHGRAB_PATH, directory, c.pArguments);
    EXPECT_EQ(result.nExitCode, c.nExitCode) << c.pArguments;
    EXPECT_EQ(result.out, c.pOut) << c.pArguments;
    EXPECT_EQ(result.err, c.pErr) << c.pArguments;
    EXPECT_TRUE(OutputFiles(directory).empty()) << c.pArguments;
  }
}

TEST(BenchgrabProcess, OutputFileThatCannotBeCreatedEndsWithExitCodeOne) {
  CTempDirectory directory;
  const ProcessResult result = RunProgram(BENCHGRAB_PATH, directory, "-if none -nm no-such-dir/chute");
  EXPECT_EQ(result.nExitCode, 1);
  // Only the start of the file name is compared, since the text after 'chute-' is left open here.
  EXPECT_NE(result.out.find("Error: cannot create the output file 'no-such-dir/chute-"), std::string::npos)
      << result.out;
  // The loader's message would contain VKS, so its absence shows that the run ended before the
  // library was loaded.
  EXPECT_EQ(result.out.find("VKS"), std::string::npos) << result.out;
}

TEST(BenchgrabProcess, MissingLibraryIsReportedAfterTheFileWasOpened) {
  CTempDirectory directory;
  // A copy of the program without the library beside it.
  const std::string program = directory.File("Benchgrab");
  std::filesystem::copy_file(BENCHGRAB_PATH, program);
  const ProcessResult result = RunProgram(program, directory, "-if none -no hello");
  EXPECT_EQ(result.nExitCode, 1);
  // The fixed line, then the loader's reason (it names the library it looked for).
  const std::string line = "Error loading VKS.dll \n";
  // The last match is taken, so that everything behind the fixed line is the loader's reason.
  const size_t nLine = result.out.rfind(line);
  ASSERT_NE(nLine, std::string::npos) << result.out;
  const std::string reason = result.out.substr(nLine + line.size());
  EXPECT_NE(reason.find("libVKS.so"), std::string::npos) << result.out;
  EXPECT_EQ(reason.back(), '\n');
  // The first line break is also the last character: the reason is exactly one line.
  EXPECT_EQ(reason.find('\n'), reason.size() - 1) << result.out;
  const auto files = OutputFiles(directory);
  ASSERT_EQ(files.size(), 1u);
  // The five bytes are the note 'hello'; they are on disk although the library never loaded.
  EXPECT_EQ(std::filesystem::file_size(files[0]), 36u + 5u);
}

TEST(RealLibraryBinding, EverySFunctionIsFound) {
  // Starts as true so that a constructor which leaves the flag alone fails the test.
  bool bLoadError = true;
  CVKSFunctions functions(VKS_LIBRARY_PATH, &bLoadError);
  ASSERT_FALSE(bLoadError);
  for (int i = 0; i < CVKSFunctions::kEntryCount; ++i)
    EXPECT_TRUE(functions.HasEntry(CVKSFunctions::kEntryNames[i])) << CVKSFunctions::kEntryNames[i];
}

TEST(RealLibraryBinding, DeviceIsCreatedAndTranslatesThroughTheLibrary) {
  bool bLoadError = true;
  CVKSDevice device(VKS_LIBRARY_PATH, &bLoadError);
  ASSERT_FALSE(bLoadError);
  ASSERT_TRUE(device.CreateFirewire());
  EXPECT_EQ(device.IsFirewire(), 1);
  // Zeroed first, so a call that writes nothing leaves an empty string and fails the last check.
  char text[200] = {};
  EXPECT_GE(device.TranslateErrorValue(ERROR_GENERAL_NOT_CONNECTED, text, 200), 1);
  EXPECT_STRNE(text, "");
}

} // namespace
} // namespace benchgrab
