/*
 * Feeds hand-built scanner containers to the receiver's callback and checks the files, status
 * lines, counters and signals that result. Container builds the raw bytes, and the fixture opens
 * an output file, wires the receiver to a captured console and counts its signals. A test first
 * adjusts m_Input and m_Laser, then calls Start, then feeds containers, because Start already uses
 * those settings for the file and the idle threshold. FileBody closes the output file, so it comes
 * after the last container that should be written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CapturedText.h"
#include "ContainerReceiver.h"
#include "common/TempDirectory.h"

namespace benchgrab {
namespace {

const char kDate[] = "2024-05-06";
constexpr int kResolution = 32;
constexpr int kHeight = 16;
// Three blocks of 32 points with 2 bytes each make a row of 192 bytes: Z at 0, X at 64, the third
// block at 128. The timestamp covers bytes 176 to 191 and so overlaps the end of the third block.
constexpr size_t kWidth = 6 * kResolution;
// Size of a file header with an empty note; a note would lengthen the header by its own length and
// shift the records.
constexpr size_t kHeaderSize = 36;

// A container as the scanner arranges it: per row a Z block, an X block, a
// third block, and the row's timestamp block in the last 16 bytes.
struct Container {
  explicit Container(size_t nSize = kWidth * kHeight) : Bytes(nSize, 0) {}
  // Values are stored high byte first, so 1000 (0x03E8) becomes 03 E8. The checked at() makes an
  // offset outside the container throw instead of damaging memory, which matters for the shortened
  // containers.
  void Put(size_t nOffset, uint16_t nRaw) {
    Bytes.at(nOffset) = static_cast<unsigned char>(nRaw >> 8);
    Bytes.at(nOffset + 1) = static_cast<unsigned char>(nRaw & 0xFF);
  }
  void SetZ(size_t nRow, size_t nPoint, uint16_t nRaw) { Put(nRow * kWidth + 2 * nPoint, nRaw); }
  void SetX(size_t nRow, size_t nPoint, uint16_t nRaw) { Put(nRow * kWidth + 2 * kResolution + 2 * nPoint, nRaw); }
  // The counter sits in the middle of the 16-byte timestamp block: for row 0 at bytes 184 and 185.
  // A container left at its initial zeros has equal counters in all rows and therefore counts as
  // standing still.
  void SetInCounter(size_t nRow, uint16_t nValue) { Put((nRow + 1) * kWidth - 8, nValue); }
  // In-counter rising by one per row: the object moves.
  static Container Moving(uint16_t nFirst = 1) {
    Container c;
    for (size_t nRow = 0; nRow < kHeight; ++nRow)
      c.SetInCounter(nRow, static_cast<uint16_t>(nFirst + nRow));
    return c;
  }
  std::string Text() const { return std::string(Bytes.begin(), Bytes.end()); }

  std::vector<unsigned char> Bytes;
};

class ContainerReceiverTest : public ::testing::Test {
protected:
  // Defaults describe a container of 16 rows and 3072 bytes, with automatic mode off and a band
  // over all 32 points. The limit of 100 containers is high enough that a test reaches the end of
  // a run only if it lowers the limit.
  ContainerReceiverTest() {
    m_Input.Name = m_Directory.File("chute");
    m_Input.nResolution = kResolution;
    m_Input.nContainerHeight = kHeight;
    m_Input.nAutomatic = 0;
    m_Input.nAvgStart = 0;
    m_Input.nAvgEnd = kResolution - 1;
    m_Laser.nRate = 10;
    m_Laser.nResolution = kResolution;
    m_Laser.nContainerHeight = kHeight;
    m_Laser.nContainerWidth = static_cast<int32_t>(kWidth);
    m_Laser.nContainerSize = static_cast<int32_t>(kWidth * kHeight);
    m_Laser.nContainersNeeded = 100;
  }

  // What the program does before the transfer starts.
  void Start(bool bTerminal = false) {
    m_pConsole = std::make_unique<CConsole>(m_Text, bTerminal, 200);
    m_Output.Date = kDate;
    // Opening the file prints its name and blank lines, which moves the cursor. The status row
    // below must therefore be computed after this call.
    ASSERT_TRUE(m_Output.File.OpenNext(m_Input, m_Laser, m_Output.Date, *m_pConsole));
    m_Output.nNewFile = 1;
    m_Output.nIdleThreshold = IdleThreshold(m_Input, m_Laser);
    // The two status lines go into the last two blank lines above the cursor, hence the row two
    // less than the current one.
    m_pStatus = std::make_unique<ConsoleState>(ConsoleState{*m_pConsole, m_pConsole->CursorRow() - 2});
    m_pReceiver = std::make_unique<CContainerReceiver>(CallbackVariables{m_Laser, m_Input, m_Output, *m_pStatus},
                                                       [this] { ++m_nSignals; });
    // Drops the file announcement, so that tests see only what the containers cause.
    m_Text.Out.clear();
  }
  void Feed(const Container &c) { Feed(c.Bytes); }
  void Feed(const std::vector<unsigned char> &bytes) {
    // Goes through the static callback, with the receiver as the last argument, as a transfer
    // would. An empty container arrives as a null pointer with size 0.
    CContainerReceiver::Callback(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(bytes.size()),
                                 m_pReceiver.get());
  }
  // Closes the output file first so that buffered data is on disk before reading. A file shorter
  // than the header gives an empty string.
  std::string FileBody(const std::string &name) {
    m_Output.File.Close();
    const std::string bytes = ReadFileBytes(name);
    return bytes.size() >= kHeaderSize ? bytes.substr(kHeaderSize) : std::string();
  }
  std::string FileName(int nExperiment) {
    char number[8];
    std::snprintf(number, sizeof(number), "%02i", nExperiment);
    return m_Directory.File(std::string("chute-") + kDate + "-01-" + number + "-laser.vk03");
  }
  // Returns complete lines holding statistics, newline included. File announcements and size
  // messages lack " min=" and are passed over, as is a last piece without a newline.
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = m_Text.Out.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
      const std::string line = m_Text.Out.substr(nStart, nEnd - nStart + 1);
      if (line.find(" min=") != std::string::npos)
        lines.push_back(line);
    }
    return lines;
  }

  // Members are destroyed from the bottom up: the receiver goes before the console and state it
  // was given, and the output file before the directory that holds it. Keep this order when adding
  // members.
  CTempDirectory m_Directory;
  CCapturedText m_Text;
  std::unique_ptr<CConsole> m_pConsole;
  InputParameters m_Input;
  LaserParameters m_Laser;
  OutputState m_Output;
  std::unique_ptr<ConsoleState> m_pStatus;
  std::unique_ptr<CContainerReceiver> m_pReceiver;
  int m_nSignals = 0;
};

TEST_F(ContainerReceiverTest, RawContainersAreWrittenUntilEnoughHaveArrived) {
  m_Laser.nContainersNeeded = 2;
  Start();
  const Container first = Container::Moving(1), second = Container::Moving(50), third = Container::Moving(90);
  Feed(first);
  Feed(second);
  EXPECT_EQ(m_nSignals, 0);
  EXPECT_EQ(m_Output.nContainerCounter, 2);
  // The limit is checked when a container arrives with the count already reached. With two needed,
  // it is the third that signals and sets the end time, and it is not written.
  Feed(third);
  EXPECT_EQ(m_nSignals, 1);
  EXPECT_NE(m_Output.nEndTime.load(), 0);
  // Late containers signal again and are not written.
  Feed(third);
  EXPECT_EQ(m_nSignals, 2);
  EXPECT_EQ(FileBody(FileName(1)), first.Text() + second.Text());
  EXPECT_GE(m_Text.nFlushes, 2);
}

TEST_F(ContainerReceiverTest, StatusLinesShowStatisticsOverTheBand) {
  Start();
  Container c;
  for (size_t nRow = 0; nRow < kHeight; ++nRow) {
    for (size_t nPoint = 0; nPoint < kResolution; ++nPoint) {
      c.SetZ(nRow, nPoint, static_cast<uint16_t>(1000 + nPoint));
      c.SetX(nRow, nPoint, 2000);
    }
  }
  // Raw 0 marks an invalid point and is left out of min, max and mean. One of 16 * 32 = 512 points
  // is missing, so 511 / 512 gives 99.804688 percent. X is raw * 0.005 - 163.84, so 2000 gives
  // -153.84; Z is raw * 0.005 + 86.16, so 1000 gives 91.16.
  c.SetX(0, 5, 0); // one invalid X point
  Feed(c);
  // Equal X values: the standard deviation is 0, not the root of a tiny
  // negative rounding error.
  EXPECT_EQ(m_Text.Out, "o x  min=-153.840000 max=-153.840000 mean=-153.840000 std=0.000000 vld=99.804688 \n"
                        "o z  min=91.160000 max=91.315000 mean=91.237500 std=0.046165 vld=100.000000 \n");
}

TEST_F(ContainerReceiverTest, AveragedRecordsHoldRowMeanOfTheBandAndTimestamp) {
  m_Input.nAverage = 1;
  m_Input.nAvgStart = 10;
  m_Input.nAvgEnd = 20;
  Start();
  Container c = Container::Moving();
  for (size_t nRow = 0; nRow < kHeight; ++nRow) {
    for (size_t nPoint = 0; nPoint < kResolution; ++nPoint)
      c.SetZ(nRow, nPoint, static_cast<uint16_t>(100 * nRow + nPoint + 1));
    // Outside the band.
    c.SetZ(nRow, 9, 60000);
    // Points 9 and 21 lie directly beside the band, so a bound that is off by one on either side
    // would pull the mean far up.
    c.SetZ(nRow, 21, 60000);
    // Fills the first half of the timestamp block with bytes that differ per row; the second half
    // keeps the in-counter. A record taking its timestamp from the wrong row would show.
    for (size_t i = 0; i < 8; ++i)
      c.Bytes[(nRow + 1) * kWidth - 16 + i] = static_cast<unsigned char>(nRow * 16 + i);
  }
  Feed(c);
  const std::string body = FileBody(FileName(1));
  ASSERT_EQ(body.size(), kHeight * 24u);
  for (size_t nRow = 0; nRow < kHeight; ++nRow) {
    double dMean = 0;
    std::memcpy(&dMean, body.data() + 24 * nRow, 8);
    // Both band ends count: points 10 to 20 hold 100 * nRow + 11 to 100 * nRow + 21, whose mean is
    // 100 * nRow + 16.
    EXPECT_NEAR(dMean, (100.0 * nRow + 16) * 0.005 + 86.16, 1e-9) << nRow;
    EXPECT_EQ(body.substr(24 * nRow + 8, 16), c.Text().substr((nRow + 1) * kWidth - 16, 16)) << nRow;
  }
}

// Without a valid point, min and max keep their start values of plus and minus 2000000000. The
// averaged record is still written, with NaN as its mean, so the file keeps one record per row.
TEST_F(ContainerReceiverTest, RowWithoutValidValueHasNoMean) {
  m_Input.nAverage = 1;
  Start();
  Feed(Container::Moving());
  const std::vector<std::string> lines = StatusLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) {
    EXPECT_NE(line.find("min=2000000000.000000 max=-2000000000.000000"), std::string::npos) << line;
    EXPECT_NE(line.find("vld=0.000000 "), std::string::npos) << line;
  }
  const std::string body = FileBody(FileName(1));
  ASSERT_EQ(body.size(), kHeight * 24u);
  double dMean = 0;
  std::memcpy(&dMean, body.data(), 8);
  EXPECT_TRUE(std::isnan(dMean));
}

TEST_F(ContainerReceiverTest, BandUpToResolutionTakesFirstValueOfTheNextBlock) {
  m_Input.nAverage = 1;
  // The band end is inclusive, so 32 adds a 33rd point that lies one past the block.
  m_Input.nAvgEnd = kResolution;
  Start();
  Container c;
  for (size_t nRow = 0; nRow < kHeight; ++nRow) {
    c.SetX(nRow, 0, 1000);           // point 32 of the Z band
    c.SetX(nRow, kResolution, 4000); // first value of the third block
  }
  Feed(c);
  const std::vector<std::string> lines = StatusLines();
  ASSERT_EQ(lines.size(), 2u);
  // The X band starts at raw 1000 (-158.84) and ends on the third block's 4000 (-143.84). The Z
  // line sees only the borrowed 1000, which gives 91.16.
  EXPECT_NE(lines[0].find("min=-158.840000 max=-143.840000"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("min=91.160000 max=91.160000"), std::string::npos) << lines[1];
}

TEST_F(ContainerReceiverTest, StandingObjectIsNeitherRecordedNorCounted) {
  m_Input.nAutomatic = 1;
  m_Laser.nContainersNeeded = 1;
  Start();
  Container still;
  for (size_t nRow = 0; nRow < kHeight; ++nRow)
    still.SetInCounter(nRow, 77);
  for (int i = 0; i < 5; ++i)
    Feed(still);
  EXPECT_EQ(m_nSignals, 0);
  EXPECT_EQ(m_Output.nContainerCounter, 0);
  // A standing container raises the idle count in place of the container count, so even with one
  // container needed the run does not end.
  EXPECT_EQ(m_Output.nIdleCount, 5);
  EXPECT_EQ(FileBody(FileName(1)), "");
  const std::vector<std::string> lines = StatusLines();
  ASSERT_EQ(lines.size(), 10u);
  // Two status lines per container share a marker, which alternates between X and x from one
  // container to the next; i / 2 maps a line to its container.
  const char expected[] = {'X', 'x', 'X', 'x', 'X'};
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i][0], expected[i / 2]) << i;
}

TEST_F(ContainerReceiverTest, MovingAfterAPauseStartsTheNextFile) {
  m_Input.nAutomatic = 1;
  Start();
  // With threshold 0 a single standing container is already a long enough pause.
  ASSERT_EQ(m_Output.nIdleThreshold, 0);
  Container still;
  const Container first = Container::Moving(1), second = Container::Moving(40), third = Container::Moving(90);
  Feed(first);
  Feed(second); // no pause: same file
  Feed(still);
  m_Text.Out.clear();
  Feed(third);
  EXPECT_EQ(m_Output.File.Name(), FileName(2));
  EXPECT_EQ(m_Input.nExperimentNum, 2);
  EXPECT_NE(m_Text.Out.find("\n Using file: '" + FileName(2) + "'\n\n\n\n"), std::string::npos);
  // The count runs on across files; a new file does not restart it.
  EXPECT_EQ(m_Output.nContainerCounter, 3);
  EXPECT_EQ(FileBody(FileName(2)), third.Text());
  EXPECT_EQ(FileBody(FileName(1)), first.Text() + second.Text());
}

TEST_F(ContainerReceiverTest, PauseNotLongerThanThresholdKeepsTheFile) {
  m_Input.nAutomatic = 1;
  m_Input.nAutoSecs = 10;
  m_Laser.nRate = 100; // 10 s / 16 rows * 100 per s: 62 containers
  Start();
  ASSERT_EQ(m_Output.nIdleThreshold, 62);
  Container still;
  Feed(Container::Moving());
  // A pause of exactly 62 containers does not exceed the threshold, so the moving container after
  // it stays in file 1. The 63 below do exceed it.
  for (int i = 0; i < 62; ++i)
    Feed(still);
  Feed(Container::Moving(5));
  EXPECT_EQ(m_Output.File.Name(), FileName(1));
  for (int i = 0; i < 63; ++i)
    Feed(still);
  Feed(Container::Moving(9));
  EXPECT_EQ(m_Output.File.Name(), FileName(2));
}

TEST_F(ContainerReceiverTest, ShortContainerIsNotReadPastItsEnd) {
  m_Input.nAverage = 1;
  m_Input.nAutomatic = 1;
  Start();
  // Five whole rows and half a row; the vector holds exactly these bytes.
  Container c(5 * kWidth + kWidth / 2);
  for (size_t nRow = 0; nRow < 5; ++nRow) {
    c.SetInCounter(nRow, static_cast<uint16_t>(nRow + 1));
    for (size_t nPoint = 0; nPoint < kResolution; ++nPoint)
      c.SetZ(nRow, nPoint, 200);
  }
  Feed(c);
  EXPECT_NE(m_Text.Out.find(" The size of the received container ( 1056) did not match the "
                            "specified Container Size ( 3072) \n"),
            std::string::npos)
      << m_Text.Out;
  // Statistics over the five whole rows.
  EXPECT_NE(m_Text.Out.find("vld=100.000000"), std::string::npos) << m_Text.Out;
  // The half row yields no record: five rows of 24 bytes make 120.
  EXPECT_EQ(FileBody(FileName(1)).size(), 5 * 24u);
}

// Raw mode copies the bytes as they came, so the 10 bytes after the whole row are kept. The marker
// in the last byte shows that the tail is not cut.
TEST_F(ContainerReceiverTest, ShortRawContainerIsWrittenAsReceived) {
  Start();
  Container c(kWidth + 10);
  c.Bytes.back() = 0x5A;
  Feed(c);
  EXPECT_NE(m_Text.Out.find("( 202) did not match"), std::string::npos);
  EXPECT_EQ(FileBody(FileName(1)), c.Text());
}

TEST_F(ContainerReceiverTest, EmptyContainerCountsButIsNotProcessed) {
  m_Laser.nContainersNeeded = 1;
  Start();
  Feed(std::vector<unsigned char>());
  Feed(std::vector<unsigned char>());
  EXPECT_EQ(m_Output.nContainerCounter, 2);
  // Two empty containers bring the count past the limit of one without a signal. The next
  // container with data finds the limit reached, so it signals and is not written.
  EXPECT_EQ(m_nSignals, 0);
  EXPECT_EQ(m_Text.Out, "");
  Feed(Container::Moving());
  EXPECT_EQ(m_nSignals, 1);
  EXPECT_EQ(FileBody(FileName(1)), "");
}

TEST_F(ContainerReceiverTest, ZeroContainersNeededRunsWithoutEnd) {
  m_Laser.nContainersNeeded = 0;
  Start();
  for (int i = 0; i < 5; ++i)
    Feed(Container::Moving());
  // With 0 needed the count stays at 0, so it says nothing about how many containers were written.
  EXPECT_EQ(m_Output.nContainerCounter, 0);
  EXPECT_EQ(m_nSignals, 0);
  EXPECT_EQ(FileBody(FileName(1)).size(), 5 * kWidth * kHeight);
}

TEST_F(ContainerReceiverTest, NextFileThatCannotBeCreatedEndsTheRun) {
  m_Input.nAutomatic = 1;
  std::filesystem::create_directory(m_Directory.File("run"));
  m_Input.Name = m_Directory.File("run/chute");
  Start();
  Feed(Container::Moving(1));
  Feed(Container());
  // Moving the directory away makes the second file's path invalid. The file is opened only when
  // movement resumes after the pause, so the failure appears with the next moving container.
  std::filesystem::rename(m_Directory.File("run"), m_Directory.File("moved"));
  Feed(Container::Moving(50));
  EXPECT_TRUE(m_pReceiver->Failed());
  EXPECT_EQ(m_nSignals, 1);
  EXPECT_NE(m_Text.Out.find("Error: cannot create the output file"), std::string::npos);
  // The run is over: later containers only wake the main thread again.
  Feed(Container::Moving(90));
  EXPECT_EQ(m_nSignals, 2);
}

TEST_F(ContainerReceiverTest, AfterTheLastContainerTheConsoleIsLeftToTheMainThread) {
  m_Laser.nContainersNeeded = 1;
  Start(true);
  Feed(Container::Moving(1));
  // The container that ends the run leaves the status lines and the cursor
  // below them; the main thread prints the elapsed time there. Late
  // containers, empty ones too, must not move its cursor or write.
  m_Text.Out.clear();
  Feed(Container::Moving(20));
  ASSERT_EQ(m_nSignals, 1);
  Feed(Container::Moving(40));
  Feed(std::vector<unsigned char>());
  // Of the late containers only the one with data signals; the empty one does not.
  EXPECT_EQ(m_nSignals, 2);
  EXPECT_EQ(m_Text.Out, "");
}

TEST_F(ContainerReceiverTest, OnATerminalTheStatusLinesStayInPlace) {
  Start(true);
  Feed(Container::Moving());
  Feed(Container::Moving(3));
  // Each container goes back up over the two lines of the one before and
  // clears what longer lines left behind.
  const std::string up = "\r\x1b[2A";
  const std::string clear = "\x1b[K\n";
  const std::string &out = m_Text.Out;
  // The search starts at 1 to pass the sequence at position 0 and find the one belonging to the
  // second container.
  const size_t nSecond = out.find(up, 1);
  ASSERT_NE(nSecond, std::string::npos) << out;
  EXPECT_EQ(out.rfind(up + "o x ", 0), 0u) << out;
  // The first clear sequence is directly followed by the z line, so the x line ends with exactly
  // one. The second container is checked alike, with its marker changed from o to 0.
  EXPECT_EQ(out.find(clear + "o z "), out.find(clear)) << out;
  EXPECT_EQ(out.compare(nSecond, up.size() + 4, up + "0 x "), 0) << out;
  EXPECT_EQ(out.find(clear + "0 z ", nSecond), out.find(clear, nSecond)) << out;
  EXPECT_EQ(out.substr(out.size() - clear.size()), clear) << out;
}

TEST_F(ContainerReceiverTest, WithoutTerminalTheOutputHasNoControlSequences) {
  m_Input.nAutomatic = 1;
  Start(false);
  Feed(Container::Moving());
  Feed(Container());
  Feed(Container::Moving(3));
  EXPECT_EQ(m_Text.Out.find('\x1b'), std::string::npos);
  // Three containers give two lines each; the announcement of the second file in between is not
  // counted.
  EXPECT_EQ(StatusLines().size(), 6u);
}

TEST(IdleThreshold, IsAutosecsOverHeightTimesRateFloored) {
  const struct {
    int nAutoSecs, nHeight, nRate, nThreshold;
  } cases[] = {{1, 64, 10, 0}, {10, 16, 100, 62}, {2, 16, 3030, 378}, {0, 64, 10, 0}};
  for (const auto &c : cases) {
    InputParameters ip;
    LaserParameters lp;
    ip.nAutoSecs = c.nAutoSecs;
    lp.nContainerHeight = c.nHeight;
    lp.nRate = c.nRate;
    EXPECT_EQ(IdleThreshold(ip, lp), c.nThreshold) << c.nAutoSecs << " " << c.nHeight << " " << c.nRate;
  }
}

} // namespace
} // namespace benchgrab
