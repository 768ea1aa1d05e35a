// Benchgrab run as a process against the simulator program: the set-up of
// the scanner, the live containers and the files the run leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchgrab/ProgramRun.h"
#include "simulator/ChildProcess.h"

namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kTimestampSize = 16;
constexpr size_t kAverageRecordSize = 8 + kTimestampSize;

uint32_t Little32(const std::string &bytes, size_t nOffset) {
  uint32_t nValue = 0;
  for (int i = 3; i >= 0; --i)
    nValue = nValue << 8 | static_cast<unsigned char>(bytes.at(nOffset + i));
  return nValue;
}

uint32_t Big(const std::string &bytes, size_t nOffset, int nBytes) {
  uint32_t nValue = 0;
  for (int i = 0; i < nBytes; ++i)
    nValue = nValue << 8 | static_cast<unsigned char>(bytes.at(nOffset + i));
  return nValue;
}

// An output file: its header fields and the records after it.
struct OutputFileContent {
  explicit OutputFileContent(const std::filesystem::path &path) {
    const std::string bytes = ReadFileBytes(path.string());
    if (bytes.size() < 12)
      return;
    magic = bytes.substr(0, 4);
    kind = bytes.substr(4, 4);
    const size_t nNote = Little32(bytes, 8);
    if (bytes.size() < 12 + nNote + 24)
      return;
    note = bytes.substr(12, nNote);
    nParameterSize = Little32(bytes, 12 + nNote);
    for (size_t i = 0; i < 5; ++i)
      parameters.push_back(Little32(bytes, 16 + nNote + 4 * i));
    records = bytes.substr(36 + nNote);
  }
  std::string magic, kind, note, records;
  uint32_t nParameterSize = 0;
  std::vector<uint32_t> parameters; // rate, resolution, shutter, idle, measure area
};

// The simulator program serving one scanner on a bus directory of its own.
class CSimulator {
public:
  CSimulator(const std::string &busDirectory, std::vector<std::string> options)
      : m_Process(SIM_PROGRAM, WithBus(busDirectory, std::move(options))) {
    for (std::string line = m_Process.ReadLine(); !line.empty(); line = m_Process.ReadLine()) {
      if (line == "ready") {
        m_bReady = true;
        break;
      }
    }
  }
  ~CSimulator() {
    m_Process.Signal(SIGTERM);
    m_Process.Wait();
  }
  bool Ready() const { return m_bReady; }

private:
  static std::vector<std::string> WithBus(const std::string &busDirectory, std::vector<std::string> options) {
    options.insert(options.begin(), {"--bus-dir", busDirectory});
    return options;
  }
  CChildProcess m_Process;
  bool m_bReady = false;
};

class BenchgrabEndToEnd : public ::testing::Test {
protected:
  BenchgrabEndToEnd() : m_Bus(m_Directory.Path() / "bus") { std::filesystem::create_directories(m_Bus); }
  void StartScanner(std::vector<std::string> options = {}) {
    m_pSimulator = std::make_unique<CSimulator>(m_Bus.string(), std::move(options));
    ASSERT_TRUE(m_pSimulator->Ready());
  }
  // Runs the program with a settings file holding the given entries.
  ProcessResult Run(const std::string &settings, const std::string &arguments) {
    m_Directory.Write("settings.txt", settings);
    return RunProgram(BENCHGRAB_PATH, m_Directory, arguments, m_Bus.string());
  }
  std::vector<std::filesystem::path> Files() const { return OutputFiles(m_Directory); }

  CTempDirectory m_Directory;
  std::filesystem::path m_Bus;
  std::unique_ptr<CSimulator> m_pSimulator;
};

size_t Count(const std::string &text, const std::string &what) {
  size_t nCount = 0;
  for (size_t n = text.find(what); n != std::string::npos; n = text.find(what, n + 1))
    ++nCount;
  return nCount;
}

// Fields of a container row's timestamp block.
uint32_t ProfileCounter(const std::string &timestamp) { return Big(timestamp, 0, 4); }
uint32_t InCounter(const std::string &timestamp) { return Big(timestamp, 8, 2); }

// Mean Z in millimetres over the points of the row's Z block; NaN without a
// valid point.
double MeanZ(const std::string &row, int nFirst, int nLast) {
  double dSum = 0;
  int nValid = 0;
  for (int n = nFirst; n <= nLast; ++n) {
    const uint32_t nRaw = Big(row, 2 * static_cast<size_t>(n), 2);
    if (nRaw == 0)
      continue;
    dSum += nRaw * 0.005 + 86.16;
    ++nValid;
  }
  return dSum / nValid;
}

TEST_F(BenchgrabEndToEnd, NoScannerLeavesAHeaderOnlyFile) {
  const ProcessResult result = Run("", "-if none -np 64");
  EXPECT_EQ(result.nExitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("There are no VKSs connected \n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Disconnect the VKS"), std::string::npos) << result.out;
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = ReadFileBytes(files[0].string());
  EXPECT_EQ(bytes.size(), kHeaderSize);
  EXPECT_EQ(bytes.substr(0, 8), "VK03PROF");
}

// 10 containers of 16 rows at resolution 256 (1536 bytes a row), raw.
TEST_F(BenchgrabEndToEnd, RawContainersAreRecordedAsReceived) {
  StartScanner();
  const ProcessResult result = Run("automatic: 0\nnote: bench run\n", "-np 160 -ch 16 -rate 2000 -ma 2");
  ASSERT_EQ(result.nExitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(" seconds elapsed\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Disconnect the VKS\n"), std::string::npos) << result.out;
  // Standard output is a file: plain lines, no cursor control.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(Count(result.out, " x  min="), 10u) << result.out;
  EXPECT_EQ(Count(result.out, " z  min="), 10u) << result.out;
  EXPECT_EQ(result.out.find("did not match"), std::string::npos) << result.out;

  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const OutputFileContent file(files[0]);
  EXPECT_EQ(file.magic, "VK03");
  EXPECT_EQ(file.kind, "PROF");
  EXPECT_EQ(file.note, "bench run");
  EXPECT_EQ(file.nParameterSize, 20u);
  // Idle time 100000 / 2000 - 10 = 40; actual rate 100000 / 50.
  EXPECT_EQ(file.parameters, (std::vector<uint32_t>{2000, 256, 10, 40, 2}));
  const size_t nWidth = 6 * 256;
  ASSERT_EQ(file.records.size(), 10 * 16 * nWidth);
  // Rows of a container are consecutive profiles; containers follow in order.
  uint32_t nPrevious = 0;
  for (size_t nRow = 0; nRow < 160; ++nRow) {
    const uint32_t nProfile = ProfileCounter(file.records.substr((nRow + 1) * nWidth - kTimestampSize, kTimestampSize));
    if (nRow % 16 != 0) {
      EXPECT_EQ(nProfile, nPrevious + 1) << "row " << nRow;
    } else if (nRow > 0) {
      EXPECT_GT(nProfile, nPrevious) << "row " << nRow;
    }
    nPrevious = nProfile;
  }
}

// The averaged records hold each row's mean Z over the band; the rows are
// compared with the raw rows of the same profiles from a raw run (the scene
// repeats the same rows for the same profile numbers).
TEST_F(BenchgrabEndToEnd, AveragedRecordsHoldTheBandMeanOfEveryRow) {
  const std::string arguments = "-np 320 -ch 32 -rate 2000 -res 128";
  const size_t nWidth = 6 * 128;
  std::map<uint32_t, std::string> rawRows;
  {
    StartScanner();
    const ProcessResult raw = Run("automatic: 0\nsuffix: raw\n", arguments);
    ASSERT_EQ(raw.nExitCode, 0) << raw.out << raw.err;
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    const OutputFileContent file(files[0]);
    ASSERT_EQ(file.records.size(), 10 * 32 * nWidth);
    for (size_t nRow = 0; nRow < 320; ++nRow) {
      const std::string row = file.records.substr(nRow * nWidth, nWidth);
      rawRows[ProfileCounter(row.substr(nWidth - kTimestampSize))] = row;
    }
    std::filesystem::remove(files[0]);
    m_pSimulator.reset();
  }

  StartScanner();
  const ProcessResult result = Run("automatic: 0\n", arguments + " -ap -as 10 -ae 20");
  ASSERT_EQ(result.nExitCode, 0) << result.out << result.err;
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const OutputFileContent file(files[0]);
  EXPECT_EQ(file.kind, "AVRG");
  ASSERT_EQ(file.records.size(), 10 * 32 * kAverageRecordSize);
  size_t nCompared = 0;
  for (size_t nRecord = 0; nRecord < 320; ++nRecord) {
    const std::string record = file.records.substr(nRecord * kAverageRecordSize, kAverageRecordSize);
    double dMean = 0;
    uint64_t nBits = 0;
    for (int i = 7; i >= 0; --i)
      nBits = nBits << 8 | static_cast<unsigned char>(record[i]);
    std::memcpy(&dMean, &nBits, sizeof(dMean));
    const std::string timestamp = record.substr(8);
    const auto raw = rawRows.find(ProfileCounter(timestamp));
    if (raw == rawRows.end())
      continue;
    ++nCompared;
    // The record carries the row's timestamp block as received.
    EXPECT_EQ(InCounter(timestamp), InCounter(raw->second.substr(nWidth - kTimestampSize))) << "record " << nRecord;
    const double dExpected = MeanZ(raw->second, 10, 20);
    if (std::isnan(dExpected))
      EXPECT_TRUE(std::isnan(dMean)) << "record " << nRecord;
    else
      EXPECT_DOUBLE_EQ(dMean, dExpected) << "record " << nRecord;
  }
  // Both runs start from the first profile of the scene.
  EXPECT_GE(nCompared, 160u);
}

// The scene pauses between objects: in automatic mode the containers of a
// pause are not recorded, and the first moving container after it starts
// the next numbered file.
TEST_F(BenchgrabEndToEnd, AutomaticModeStartsANewFileAfterAPause) {
  StartScanner();
  const ProcessResult result = Run("", "-np 480 -ch 16 -rate 2000 -aus 0");
  ASSERT_EQ(result.nExitCode, 0) << result.out << result.err;
  // Idle containers show the x spinner.
  EXPECT_TRUE(result.out.find("x x  min=") != std::string::npos || result.out.find("X x  min=") != std::string::npos)
      << result.out;

  const auto files = Files();
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(Count(result.out, "\n Using file: '"), files.size());
  const size_t nWidth = 6 * 256, nSize = 16 * nWidth;
  size_t nContainers = 0;
  uint32_t nLastProfile = 0;
  for (size_t nFile = 0; nFile < files.size(); ++nFile) {
    // Experiment numbers count up from 01.
    char expected[32];
    std::snprintf(expected, sizeof(expected), "-01-%02u-laser", static_cast<unsigned>(nFile + 1));
    EXPECT_NE(files[nFile].filename().string().find(expected), std::string::npos) << files[nFile];
    const OutputFileContent file(files[nFile]);
    ASSERT_EQ(file.records.size() % nSize, 0u) << files[nFile];
    ASSERT_GT(file.records.size(), 0u) << files[nFile];
    for (size_t nOffset = 0; nOffset < file.records.size(); nOffset += nSize) {
      const std::string first = file.records.substr(nOffset + nWidth - kTimestampSize);
      const std::string last = file.records.substr(nOffset + nSize - kTimestampSize);
      // Only containers in which the object moved are recorded.
      EXPECT_NE(InCounter(first), InCounter(last)) << files[nFile] << " container " << nOffset / nSize;
      // A new file begins after idle containers that were left out.
      if (nFile > 0 && nOffset == 0) {
        EXPECT_GT(ProfileCounter(first), nLastProfile + 16) << files[nFile];
      }
      nLastProfile = ProfileCounter(last);
      ++nContainers;
    }
  }
  EXPECT_EQ(nContainers, 30u);
}

} // namespace
