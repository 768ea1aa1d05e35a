// The record and replay examples run as processes: vks-record against the
// simulator program, vks-replay on the file it wrote, without a scanner.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "benchgrab/ProgramRun.h"
#include "simulator/ChildProcess.h"

namespace {

// The first number that pattern's group 1 captures in text; -1 without a match.
long long Number(const std::string &text, const std::string &pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? std::stoll(match[1]) : -1;
}

class ExamplePrograms : public ::testing::Test {
protected:
  ExamplePrograms() : m_Bus(m_Directory.Path() / "bus") { std::filesystem::create_directories(m_Bus); }
  ~ExamplePrograms() override { StopScanner(); }
  // Serves one simulated scanner on the private bus until the test ends.
  void StartScanner(const std::vector<std::string> &options) {
    std::vector<std::string> arguments = {"--bus-dir", m_Bus.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    m_pSimulator = std::make_unique<CChildProcess>(SIM_PROGRAM, arguments);
    std::string line;
    do
      line = m_pSimulator->ReadLine();
    while (!line.empty() && line != "ready");
    ASSERT_EQ(line, "ready");
  }
  // Ends the simulator the way that removes its sockets from the bus.
  void StopScanner() {
    if (m_pSimulator) {
      m_pSimulator->Signal(SIGTERM);
      m_pSimulator->Wait();
      m_pSimulator.reset();
    }
  }
  ProcessResult Run(const char *program, const std::string &arguments) {
    return RunProgram(program, m_Directory, arguments, m_Bus.string());
  }

  CTempDirectory m_Directory;
  std::filesystem::path m_Bus;
  std::unique_ptr<CChildProcess> m_pSimulator;
};

struct ScannerCase {
  const char *name;
  std::vector<std::string> options;
  unsigned int nPoints;
  int nScannerType;
};

TEST_F(ExamplePrograms, ARecordedScanReplaysEveryProfile) {
  const ScannerCase cases[] = {
      {"default scanner", {}, 256, 1},
      {"25 mm scanner of 128 points", {"--type", "25", "--resolutions", "128,512"}, 128, 0},
  };
  for (const ScannerCase &scanner : cases) {
    SCOPED_TRACE(scanner.name);
    StartScanner(scanner.options);
    const std::string file = m_Directory.File("scan.vks");

    const ProcessResult recorded = Run(VKS_RECORD_PATH, "scan.vks 150");
    ASSERT_EQ(recorded.nExitCode, 0) << recorded.out << recorded.err;
    const long long nRecorded = Number(recorded.out, "recorded (\\d+) profiles");
    EXPECT_EQ(Number(recorded.out, "profiles of (\\d+) points"), scanner.nPoints) << recorded.out;
    ASSERT_GT(nRecorded, 0) << recorded.out;
    // The native file: a 10-byte header, then one PURE_PROFILE record of
    // 4 bytes a point and the 16-byte trailer per profile.
    EXPECT_EQ(std::filesystem::file_size(file), 10 + nRecorded * (4 * scanner.nPoints + 16));

    const ProcessResult replayed = Run(VKS_REPLAY_PATH, "scan.vks");
    ASSERT_EQ(replayed.nExitCode, 0) << replayed.out << replayed.err;
    EXPECT_EQ(Number(replayed.out, ": (\\d+) records"), nRecorded) << replayed.out;
    EXPECT_EQ(Number(replayed.out, "replayed (\\d+) profiles"), nRecorded) << replayed.out;
    EXPECT_EQ(Number(replayed.out, "configuration (\\d+)"), 2) << replayed.out; // PURE_PROFILE
    EXPECT_EQ(Number(replayed.out, "scanner type (\\d+)"), scanner.nScannerType) << replayed.out;
    // Consecutive profiles: the counters span exactly the replayed profiles
    // unless some were lost or dropped on the way.
    const long long nFirst = Number(replayed.out, "profile counters (\\d+)");
    const long long nLast = Number(replayed.out, "profile counters \\d+ to (\\d+)");
    EXPECT_GE(nLast - nFirst + 1, nRecorded) << replayed.out;
    // Positions: at the end after reading everything, then one past the middle.
    EXPECT_EQ(Number(replayed.out, "position (\\d+) of"), nRecorded) << replayed.out;
    EXPECT_EQ(Number(replayed.out, "read one record: position (\\d+)"), nRecorded / 2 + 1) << replayed.out;
    EXPECT_GT(Number(replayed.out, "over (\\d+) points"), 0) << replayed.out;

    StopScanner();
    std::filesystem::remove(file);
  }
}

TEST_F(ExamplePrograms, FailuresEndWithTheLibrarysText) {
  // No scanner on the bus: nothing to record.
  const ProcessResult recorded = Run(VKS_RECORD_PATH, "scan.vks");
  EXPECT_EQ(recorded.nExitCode, 1);
  EXPECT_NE(recorded.err.find("Connect: -300 There is no Lumetra connected"), std::string::npos) << recorded.err;
  EXPECT_FALSE(std::filesystem::exists(m_Directory.File("scan.vks")));

  const ProcessResult missing = Run(VKS_REPLAY_PATH, "missing.vks");
  EXPECT_EQ(missing.nExitCode, 1);
  EXPECT_NE(missing.err.find("LoadProfiles: -55 Cannot open file"), std::string::npos) << missing.err;

  // A PURE_PROFILE header of 256 points and half a record: nothing to replay.
  m_Directory.Write("short.vks", std::string("\x80\x01\x00\x00\x04\x00\x00\x01\x04\x00", 10) + std::string(520, '\0'));
  const ProcessResult empty = Run(VKS_REPLAY_PATH, "short.vks");
  EXPECT_EQ(empty.nExitCode, 1) << empty.out;
  EXPECT_NE(empty.err.find("short.vks holds no record"), std::string::npos) << empty.err;

  const ProcessResult usage = Run(VKS_REPLAY_PATH, "");
  EXPECT_EQ(usage.nExitCode, 2);
  EXPECT_NE(usage.err.find("usage: vks-replay FILE"), std::string::npos) << usage.err;
}

} // namespace
