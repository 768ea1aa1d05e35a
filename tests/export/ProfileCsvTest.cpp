/*
 * Checks the CSV text that vks::WriteProfileCSV writes for a raw scanner profile: seven header
 * values, a blank line, a column title and one line per point. MakeProfile packs raw values and a
 * Trailer into the byte layout the exporter takes, the fixture's Write exports them to a temporary
 * file and returns its bytes, and SplitLines cuts that text so that a test can look at single
 * lines. Other tests call the exporter directly, to put the input next to inaccessible memory, to
 * let Python's csv module parse the result, or to run it in a child process under another locale.
 */
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <locale.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PythonRun.h"
#include "common/TempDirectory.h"
#include "recording/ProfileExport.h"

namespace {

// Raw coordinates are unsigned with their zero in the middle: 32768 stands for X = 0 and smaller
// values are negative. A raw Z of 0 is a separate case, expected as 0.000 and not as the lowest
// height.
constexpr unsigned int kCentre = 32768;

// Packs a time into one word: seconds from bit 25 (7 bits, 0 to 127), cycles from bit 12 (8000 to
// a second), offset in the low 12 bits (3072 to a cycle). The fields are not masked, so a cycle
// count above 8191 would spill into the seconds.
uint32_t CycleTime(unsigned int nSeconds, unsigned int nCycles, unsigned int nOffset) {
  return (nSeconds << 25) | (nCycles << 12) | nOffset;
}

// The 16 bytes that end a profile, in the order MakeProfile writes them. With the defaults, the
// header numbers derived from them are all zero.
struct Trailer {
  uint32_t nFirstWord = 0; // profile number in the lower 24 bits
  uint32_t nTime1 = 0;
  uint16_t nInCount = 0;
  uint16_t nCmmWord = 0;
  uint32_t nTime2 = 0;
};

// Appends the low nBytes bytes of nValue, most significant first: 0x0102 in two bytes gives 01 02.
// The trailer is big-endian although the points before it are little-endian.
void PutBig(std::vector<unsigned char> &bytes, uint32_t nValue, int nBytes) {
  for (int i = nBytes - 1; i >= 0; --i)
    bytes.push_back(static_cast<unsigned char>(nValue >> (8 * i)));
}

// Raw 16-bit values (X, Z, X, Z, ...) little-endian, then the trailer.
std::vector<unsigned char> MakeProfile(const std::vector<unsigned int> &values, const Trailer &trailer = {}) {
  std::vector<unsigned char> bytes;
  for (unsigned int nValue : values) {
    // Low byte first: 32968 is 0x80C8 and goes in as C8 80.
    bytes.push_back(static_cast<unsigned char>(nValue));
    bytes.push_back(static_cast<unsigned char>(nValue >> 8));
  }
  PutBig(bytes, trailer.nFirstWord, 4);
  PutBig(bytes, trailer.nTime1, 4);
  PutBig(bytes, trailer.nInCount, 2);
  PutBig(bytes, trailer.nCmmWord, 2);
  PutBig(bytes, trailer.nTime2, 4);
  return bytes;
}

// Needs CR LF after each line, the last included: a bare LF stays inside its line, and text left
// after the last CR LF fails the test.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t nStart = 0, nEnd;
  while ((nEnd = text.find("\r\n", nStart)) != std::string::npos) {
    lines.push_back(text.substr(nStart, nEnd - nStart));
    nStart = nEnd + 2;
  }
  EXPECT_EQ(nStart, text.size()) << "text after the last CR LF";
  return lines;
}

class ProfileCsvTest : public ::testing::Test {
protected:
  // Exports the profile and returns the file's bytes. Calls within one test reuse the same path,
  // so the exporter has to replace the earlier file for the line counts to hold. The check is an
  // EXPECT because gtest's ASSERT macros need a function returning void.
  std::string Write(const std::vector<unsigned char> &profile, int ScannerType = 1, bool bNegativeZ = false,
                    uint32_t nSerial = 1, const char *pName = "dev") {
    const std::string path = m_Dir.File("profile.csv");
    EXPECT_TRUE(vks::WriteProfileCSV(path, profile.data(), static_cast<unsigned int>(profile.size()), pName, nSerial,
                                     ScannerType, bNegativeZ));
    return ReadFileBytes(path);
  }

  CTempDirectory m_Dir;
};

TEST_F(ProfileCsvTest, WholeFileByteForByte) {
  Trailer trailer;
  trailer.nFirstWord = 0xAB123456; // upper byte is not part of the number
  trailer.nTime1 = CycleTime(5, 4000, 0);
  trailer.nTime2 = CycleTime(5, 4016, 0);
  trailer.nInCount = 0x0102;
  trailer.nCmmWord = 0xC123; // flag bits above the 14-bit count
  const std::string text =
      Write(MakeProfile({kCentre + 200, kCentre + 1000, kCentre, 0}, trailer), 1, false, 12345, "Scanner A");
  // 1193046 is 0x123456, 258 is 0x0102 and 291 is 0x0123, what is left of 0xC123 without its two
  // top bits. The 16 cycles between the two times are 16 / 8000 s = 2.00 ms, and cycle 4000 is
  // half a second.
  EXPECT_EQ(text, "Device name: Scanner A\r\n"
                  "Serial number: 00012345\r\n"
                  "Shutter time: 2.00 ms\r\n"
                  "Timestamp: 5.500000 s\r\n"
                  "Profile number: 1193046\r\n"
                  "Input edge count: 258\r\n"
                  "Output pulse count: 291\r\n"
                  "\r\n"
                  "X, Z\r\n"
                  "1.000, 255.000\r\n"
                  "0.000, 0.000\r\n");
}

TEST_F(ProfileCsvTest, PointValues) {
  struct Case {
    int ScannerType;
    bool bNegativeZ;
    unsigned int nX, nZ;
    const char *pLine;
  };
  // Type 1 has a unit of 0.005 and a Z offset of 250, types 0 and 2 have 0.001 and 80. Raw Z 33768
  // thus gives 1000 * 0.005 + 250 = 255 or 1000 * 0.001 + 80 = 81. bNegativeZ flips the sign after
  // the offset is added, and a raw Z of 0 stays 0.000 without a minus sign.
  const Case cases[] = {
      {1, false, kCentre + 200, kCentre + 1000, "1.000, 255.000"},
      {0, false, kCentre + 200, kCentre + 1000, "0.200, 81.000"},
      {2, false, kCentre + 200, kCentre + 1000, "0.200, 81.000"},
      {1, true, kCentre + 200, kCentre + 1000, "1.000, -255.000"},
      {1, true, kCentre + 200, 0, "1.000, 0.000"},
      {1, false, kCentre + 200, 0, "1.000, 0.000"},
      {0, true, kCentre + 200, 0, "0.200, 0.000"},
      {1, false, 0, kCentre, "-163.840, 250.000"},
      {0, true, 65535, 1, "32.767, -47.233"},
      {0, false, kCentre - 1, 65535, "-0.001, 112.767"},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> lines = SplitLines(Write(MakeProfile({c.nX, c.nZ}), c.ScannerType, c.bNegativeZ));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[9], c.pLine) << "type " << c.ScannerType << " negative " << c.bNegativeZ << " X " << c.nX << " Z "
                                 << c.nZ;
  }
}

TEST_F(ProfileCsvTest, HeaderValues) {
  struct Case {
    uint32_t nSerial;
    uint32_t nTime1, nTime2;
    size_t nLine;
    const char *pLine;
  };
  // Serial numbers are padded to eight digits but longer ones are not cut. From 127 s + 7200
  // cycles to 0 s + 800 cycles is 0.1 s up to the wrap and 0.1 s after it, so 200 ms. Cycle 1 with
  // offset 2048 is (1 + 2048 / 3072) / 8000 = 0.000208 s.
  const Case cases[] = {
      {12345, 0, 0, 1, "Serial number: 00012345"},
      {0, 0, 0, 1, "Serial number: 00000000"},
      {123456789, 0, 0, 1, "Serial number: 123456789"},
      {0xFFFFFFFF, 0, 0, 1, "Serial number: 4294967295"},
      {1, 0, 0, 2, "Shutter time: 0.00 ms"},
      // The seconds field wraps at 128.
      {1, CycleTime(127, 7200, 0), CycleTime(0, 800, 0), 2, "Shutter time: 200.00 ms"},
      {1, CycleTime(10, 0, 0), CycleTime(10, 80, 0), 2, "Shutter time: 10.00 ms"},
      {1, CycleTime(3, 1, 2048), 0, 3, "Timestamp: 3.000208 s"},
      {1, CycleTime(127, 7999, 1000), 0, 3, "Timestamp: 127.999916 s"},
  };
  for (const Case &c : cases) {
    Trailer trailer;
    trailer.nTime1 = c.nTime1;
    trailer.nTime2 = c.nTime2;
    const std::vector<std::string> lines =
        SplitLines(Write(MakeProfile({kCentre, kCentre}, trailer), 1, false, c.nSerial));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[c.nLine], c.pLine);
  }
}

// Profile bytes on a page of their own between two inaccessible pages, so a
// read before or after them faults.
class GuardedBytes {
public:
  GuardedBytes(const std::vector<unsigned char> &bytes, bool bAtPageEnd)
      : m_nPage(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    // Reserves all three pages without access first, then opens only the middle one, so both
    // neighbours are certain to be this object's own guard pages.
    m_pMapping =
        static_cast<unsigned char *>(mmap(nullptr, 3 * m_nPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(m_pMapping, MAP_FAILED);
    EXPECT_EQ(mprotect(m_pMapping + m_nPage, m_nPage, PROT_READ | PROT_WRITE), 0);
    // At the page end the last byte touches the upper guard page: 22 bytes in a 4096-byte page
    // start at offset 4074. At the page start a read before the data faults instead. The bytes
    // must fit in one page, or the subtraction wraps.
    m_pData = m_pMapping + m_nPage + (bAtPageEnd ? m_nPage - bytes.size() : 0);
    // An empty vector may return a null data(), which memcpy must not be given even for a size of
    // zero.
    if (!bytes.empty())
      std::memcpy(m_pData, bytes.data(), bytes.size());
  }
  ~GuardedBytes() { munmap(m_pMapping, 3 * m_nPage); }
  const unsigned char *Data() const { return m_pData; }

private:
  size_t m_nPage;
  unsigned char *m_pMapping;
  unsigned char *m_pData;
};

TEST_F(ProfileCsvTest, ShortAndOddSizesStayInsideTheData) {
  // Trailer bytes 0 and 1 are non-zero, so a Z read from the trailer shows.
  Trailer trailer;
  trailer.nFirstWord = 0x7F800001;
  // Six point bytes and 16 trailer bytes. The cases below take the first nPointBytes of the points
  // and put the whole trailer directly behind them.
  const std::vector<unsigned char> full = MakeProfile({kCentre + 200, kCentre + 1000, kCentre + 400}, trailer);
  const std::string zeroHeader = "Device name: dev\r\nSerial number: 00000001\r\n"
                                 "Shutter time: 0.00 ms\r\nTimestamp: 0.000000 s\r\n"
                                 "Profile number: 0\r\nInput edge count: 0\r\n"
                                 "Output pulse count: 0\r\n\r\nX, Z\r\n";
  std::string trailerHeader = zeroHeader;
  // The lower 24 bits of 0x7F800001 are 0x800001, which is 8388609. The other trailer fields are
  // zero, so this is the only header line that differs.
  trailerHeader.replace(trailerHeader.find("Profile number: 0"), 17, "Profile number: 8388609");
  struct Case {
    size_t nPointBytes; // bytes before the trailer
    const char *pPoints;
  };
  // A point needs its two X bytes; a Z that is missing or has only one byte counts as 0. With two
  // point bytes, a Z taken from the trailer would be 7F 80, raw 32895, and would print as 250.635.
  const Case cases[] = {
      {0, ""},
      {1, ""},
      {2, "1.000, 0.000\r\n"},
      {3, "1.000, 0.000\r\n"},
      {4, "1.000, 255.000\r\n"},
      {6, "1.000, 255.000\r\n2.000, 0.000\r\n"},
  };
  // Each placement catches reads on one side only, so all sizes run with both.
  for (bool bAtPageEnd : {false, true}) {
    for (const Case &c : cases) {
      std::vector<unsigned char> profile(full.begin(), full.begin() + c.nPointBytes);
      profile.insert(profile.end(), full.end() - 16, full.end());
      const GuardedBytes guarded(profile, bAtPageEnd);
      const std::string path = m_Dir.File("short.csv");
      ASSERT_TRUE(
          vks::WriteProfileCSV(path, guarded.Data(), static_cast<unsigned int>(profile.size()), "dev", 1, 1, false));
      EXPECT_EQ(ReadFileBytes(path), trailerHeader + c.pPoints) << c.nPointBytes << " point bytes";
    }
    // Less than a trailer: header values zero, no points.
    for (unsigned int nSize : {0u, 1u, 15u}) {
      // Even 15 bytes must not be used as a partial trailer or as points, although these begin
      // with valid point values.
      const std::vector<unsigned char> bytes(full.begin(), full.begin() + nSize);
      const GuardedBytes guarded(bytes, bAtPageEnd);
      const std::string path = m_Dir.File("tiny.csv");
      ASSERT_TRUE(vks::WriteProfileCSV(path, guarded.Data(), nSize, "dev", 1, 1, false));
      EXPECT_EQ(ReadFileBytes(path), zeroHeader) << nSize << " bytes";
    }
  }
}

// Every raw value formats as printf("%3.3f") would in the "C" locale.
TEST_F(ProfileCsvTest, PointLinesMatchPrintfForEveryRawValue) {
  for (int ScannerType : {0, 1}) {
    std::vector<unsigned int> values;
    for (unsigned int nX = 0; nX < 65536; ++nX) {
      values.push_back(nX);
      // 7919 is odd, so multiplying by it modulo 65536 only reorders the values: Z also takes each
      // raw value exactly once, in another order than X.
      values.push_back((nX * 7919u + 1) % 65536);
    }
    const std::vector<std::string> lines = SplitLines(Write(MakeProfile(values), ScannerType, true));
    ASSERT_EQ(lines.size(), 9u + 65536u);
    const double dUnit = ScannerType == 1 ? 0.005 : 0.001;
    const double dOffset = ScannerType == 1 ? 250.0 : 80.0;
    int nMismatches = 0;
    // Stops after five mismatches, so that a wrong unit or offset does not print 65536 failures.
    for (unsigned int i = 0; i < 65536 && nMismatches < 5; ++i) {
      const unsigned int nZ = values[2 * i + 1];
      const double dX = (static_cast<int>(i) - 32768) * dUnit;
      // Within the raw range the sum in brackets stays positive (at least 86.165 for type 1 and
      // 47.233 for type 0), so the negated value never prints as minus zero.
      const double dZ = nZ == 0 ? 0.0 : -((static_cast<int>(nZ) - 32768) * dUnit + dOffset);
      char expected[64];
      std::snprintf(expected, sizeof(expected), "%3.3f, %3.3f", dX, dZ);
      if (lines[9 + i] != expected) {
        ++nMismatches;
        ADD_FAILURE() << "type " << ScannerType << " raw " << i << ": " << lines[9 + i] << " != " << expected;
      }
    }
  }
}

TEST_F(ProfileCsvTest, PythonCsvReadsThePoints) {
  std::vector<unsigned int> values;
  // The zeros fall on X and Z alike: value 3 is the Z of point 1 and must read as 0, value 10 is
  // the X of point 5 and must read as -163.84.
  for (unsigned int i = 0; i < 301; ++i) // odd count: the last point has no Z
    values.push_back(i % 7 == 3 ? 0 : (i * 2654435761u) % 65536);
  const std::string path = m_Dir.File("points.csv");
  const std::vector<unsigned char> profile = MakeProfile(values);
  ASSERT_TRUE(vks::WriteProfileCSV(path, profile.data(), static_cast<unsigned int>(profile.size()), "dev", 7, 1, true));
  int nExit = 0;
  // The csv reader returns the blank line as an empty row, so the column title is rows[8].
  // skipinitialspace drops the space after the comma, and newline='' leaves the CR LF to the
  // reader.
  const std::string output = RunPython(m_Dir,
                                       "import csv, sys\n"
                                       "with open(sys.argv[1], newline='') as f:\n"
                                       "    rows = list(csv.reader(f, skipinitialspace=True))\n"
                                       "print(','.join(rows[8]))\n"
                                       "for row in rows[9:]:\n"
                                       "    print(len(row), *(repr(float(v)) for v in row))\n",
                                       path, &nExit);
  ASSERT_EQ(nExit, 0) << output;
  std::istringstream in(output);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "X,Z");
  size_t nPoint = 0;
  size_t nFields;
  double dX, dZ;
  // Ends at the first row that does not parse, which alone would go unnoticed; the point count
  // after the loop catches it.
  while (in >> nFields >> dX >> dZ) {
    ASSERT_EQ(nFields, 2u);
    ASSERT_LT(2 * nPoint, values.size());
    const unsigned int nXRaw = values[2 * nPoint];
    const unsigned int nZRaw = 2 * nPoint + 1 < values.size() ? values[2 * nPoint + 1] : 0;
    // X is a multiple of 0.005, so three decimals hold it without rounding and only floating-point
    // noise is allowed.
    EXPECT_NEAR(dX, (static_cast<double>(nXRaw) - 32768) * 0.005, 1e-9) << "point " << nPoint;
    const double dExpectedZ = nZRaw == 0 ? 0.0 : -((static_cast<double>(nZRaw) - 32768) * 0.005 + 250);
    EXPECT_NEAR(dZ, dExpectedZ, 0.0005 + 1e-9) << "point " << nPoint;
    ++nPoint;
  }
  // 301 values make 150 full pairs and one X without a Z.
  EXPECT_EQ(nPoint, 151u);
}

// A host program that switched to a comma-decimal locale still gets full stops.
TEST_F(ProfileCsvTest, CommaDecimalLocaleStillWritesFullStops) {
  // Only probes whether the locale is installed; it is never made current here, so the reference
  // file is written under the test process's own locale.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (german == static_cast<locale_t>(0))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  freelocale(german);

  Trailer trailer;
  trailer.nTime1 = CycleTime(12, 345, 678);
  trailer.nTime2 = CycleTime(12, 400, 0);
  const std::vector<unsigned char> profile =
      MakeProfile({kCentre + 123, kCentre + 4567, 1000, 60000, kCentre, 0}, trailer);
  const std::string localPath = m_Dir.File("c.csv");
  const std::string germanPath = m_Dir.File("de.csv");
  ASSERT_TRUE(
      vks::WriteProfileCSV(localPath, profile.data(), static_cast<unsigned int>(profile.size()), "dev", 1, 1, true));

  // setlocale changes the whole process, so the switch happens in a child and later tests keep
  // their locale.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
      _exit(2);
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
      _exit(3);
    const bool bWritten =
        vks::WriteProfileCSV(germanPath, profile.data(), static_cast<unsigned int>(profile.size()), "dev", 1, 1, true);
    // _exit leaves without destructors or exit handlers, so the child does not tear down the
    // fixture or the gtest state it inherited.
    _exit(bWritten ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(nStatus));
  ASSERT_EQ(WEXITSTATUS(nStatus), 0) << "2: setlocale failed, 3: no comma decimal point";

  const std::string text = ReadFileBytes(germanPath);
  // Byte equality covers the whole file; the patterns below show which line is wrong and also fail
  // if both files had commas.
  EXPECT_EQ(text, ReadFileBytes(localPath));
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Shutter time: \d+\.\d\d ms)"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Timestamp: \d+\.\d{6} s)"))) << lines[3];
  for (size_t i = 9; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(-?\d+\.\d{3}, -?\d+\.\d{3})"))) << lines[i];
}

TEST_F(ProfileCsvTest, UncreatableFileFails) {
  // Nothing creates the directory "missing", so the file cannot be opened and the exporter has to
  // report false.
  const std::vector<unsigned char> profile = MakeProfile({kCentre, kCentre});
  EXPECT_FALSE(vks::WriteProfileCSV(m_Dir.File("missing/profile.csv"), profile.data(),
                                    static_cast<unsigned int>(profile.size()), "dev", 1, 1, false));
}

} // namespace
