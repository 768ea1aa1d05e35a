/*
 * Checks how output files are named, numbered and laid out on disk. The fixture supplies laser
 * parameters with distinct values, so that swapped header fields show. OpenNext picks the first
 * free experiment number, stores it in the input parameters, announces the name and writes the
 * header; records follow through the same object. Tests close the file before reading its bytes
 * back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "CapturedText.h"
#include "OutputFile.h"
#include "common/TempDirectory.h"

namespace benchgrab {
namespace {

const char kDate[] = "2024-05-06";

// Reads a little-endian value by starting at the highest byte: D6 0B 00 00 gives 0x0BD6, which is
// 3030. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. A file that
// is too short makes at() throw.
uint32_t UInt32At(const std::string &bytes, size_t nOffset) {
  uint32_t nValue = 0;
  for (int i = 3; i >= 0; --i)
    nValue = (nValue << 8) | static_cast<unsigned char>(bytes.at(nOffset + i));
  return nValue;
}

class OutputFileTest : public ::testing::Test {
protected:
  OutputFileTest() : m_Console(m_Text, false, 80) {
    m_Input.Name = m_Directory.File("chute");
    m_Laser.nRate = 3030;
    m_Laser.nResolution = 256;
    m_Laser.nShutterTime = 10;
    m_Laser.nIdleTime = 23;
    m_Laser.nMeasureArea = 5;
  }
  std::string Expected(int nExperiment) const {
    char number[8];
    std::snprintf(number, sizeof(number), "%02i", nExperiment);
    return m_Directory.File(std::string("chute-") + kDate + "-01-" + number + "-laser.vk03");
  }

  CTempDirectory m_Directory;
  CCapturedText m_Text;
  CConsole m_Console;
  InputParameters m_Input;
  LaserParameters m_Laser;
  COutputFile m_File;
};

TEST_F(OutputFileTest, NameJoinsTheFiveParts) {
  InputParameters ip;
  EXPECT_EQ(COutputFile::FileName(ip, kDate), "chute-2024-05-06-01-01-laser.vk03");
  ip.Name = "a";
  ip.Suffix = "b";
  ip.nSeriesNum = 123;
  ip.nExperimentNum = -4;
  // Numbers are padded to two characters but not limited to two: 123 stays whole, and -4 already
  // fills the width, which gives the double dash.
  EXPECT_EQ(COutputFile::FileName(ip, "D"), "a-D-123--4-b.vk03");
}

TEST_F(OutputFileTest, NumberingSkipsEveryExistingFile) {
  // Write takes a name relative to the directory, so the directory path and its separator are
  // stripped from the full name.
  m_Directory.Write(Expected(1).substr(m_Directory.Path().string().size() + 1), "old one");
  m_Directory.Write(Expected(2).substr(m_Directory.Path().string().size() + 1), "old two");

  ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console));
  EXPECT_EQ(m_Input.nExperimentNum, 3);
  EXPECT_EQ(m_File.Name(), Expected(3));
  EXPECT_EQ(m_Text.Out, "\n Using file: '" + Expected(3) + "'\n\n\n\n");
  m_File.Close();
  // Existing files are left as they were.
  EXPECT_EQ(ReadFileBytes(Expected(1)), "old one");
  EXPECT_EQ(ReadFileBytes(Expected(2)), "old two");

  // The next file goes past the one just written.
  ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console));
  EXPECT_EQ(m_File.Name(), Expected(4));
}

TEST_F(OutputFileTest, LongNamesAreNotCutSoNumberingStillAdvances) {
  // The name part grows to 190 + 28 = 218 characters. The experiment number stands near the end,
  // so a shortened name would be the same for each number and the search for a free one could not
  // advance.
  m_Input.Name = m_Directory.File(std::string(190, 'n'));
  ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console)) << m_Text.Out;
  const std::string first = m_File.Name();
  ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console)) << m_Text.Out;
  EXPECT_NE(m_File.Name(), first);
  EXPECT_EQ(m_Input.nExperimentNum, 2);
  const std::string end = "-2024-05-06-01-02-laser.vk03";
  EXPECT_EQ(m_File.Name().substr(m_File.Name().size() - end.size()), end);
}

TEST_F(OutputFileTest, HeaderCarriesKindNoteAndLaserParameters) {
  const struct {
    int nAverage;
    const char *pNote;
    const char *pKind;
  } cases[] = {{0, "", "PROF"}, {1, "lab run 7", "AVRG"}, {5, "x", "AVRG"}};
  for (const auto &c : cases) {
    m_Input.nAverage = c.nAverage;
    m_Input.Note = c.pNote;
    ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console));
    const std::string name = m_File.Name();
    m_File.Close();
    const std::string bytes = ReadFileBytes(name);
    const size_t L = std::strlen(c.pNote);
    // The fixed part is 4 bytes magic, 4 kind, 4 note length, 4 parameter length and 20
    // parameters. The 9 characters of "lab run 7" make 45 bytes and move the rate from offset 16
    // to 25.
    ASSERT_EQ(bytes.size(), 36 + L) << c.pNote;
    EXPECT_EQ(bytes.substr(0, 4), "VK03");
    EXPECT_EQ(bytes.substr(4, 4), c.pKind);
    EXPECT_EQ(UInt32At(bytes, 8), L);
    EXPECT_EQ(bytes.substr(12, L), c.pNote);
    // Length in bytes of the five 4-byte laser values that follow.
    EXPECT_EQ(UInt32At(bytes, 12 + L), 20u);
    EXPECT_EQ(UInt32At(bytes, 16 + L), 3030u);
    EXPECT_EQ(UInt32At(bytes, 20 + L), 256u);
    EXPECT_EQ(UInt32At(bytes, 24 + L), 10u);
    EXPECT_EQ(UInt32At(bytes, 28 + L), 23u);
    EXPECT_EQ(UInt32At(bytes, 32 + L), 5u);
  }
}

TEST_F(OutputFileTest, AverageRecordIsLittleEndianDoubleAndTimestamp) {
  ASSERT_TRUE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console));
  unsigned char timestamp[16];
  for (int i = 0; i < 16; ++i)
    timestamp[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_TRUE(m_File.WriteAverageRecord(1.0, timestamp));
  const std::string name = m_File.Name();
  m_File.Close();
  // No note is set here, so the records start right after the 36 header bytes.
  const std::string record = ReadFileBytes(name).substr(36);
  ASSERT_EQ(record.size(), 24u);
  // 1.0 is 0x3FF0000000000000.
  EXPECT_EQ(record.substr(0, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(record.substr(8), std::string(reinterpret_cast<const char *>(timestamp), 16));
}

TEST_F(OutputFileTest, FileThatCannotBeCreatedIsReported) {
  m_Input.Name = m_Directory.File("missing-dir/chute");
  EXPECT_FALSE(m_File.OpenNext(m_Input, m_Laser, kDate, m_Console));
  EXPECT_FALSE(m_File.IsOpen());
  EXPECT_NE(m_Text.Out.find("Error: cannot create the output file '" + m_Input.Name), std::string::npos) << m_Text.Out;
  // After a failed open, writing reports failure through its return value.
  EXPECT_FALSE(m_File.Write("x", 1));
}

} // namespace
} // namespace benchgrab
