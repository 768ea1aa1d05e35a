// Playback of native recordings through the exported calls: loading with its
// order of checks, bad and hostile files, reading record by record with
// conversion, positions and the end of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "recording/RecorderOwner.h"

using namespace vks_test;

namespace {

constexpr unsigned int kPoints = 1024;
constexpr size_t kPureRecord = kPoints * 4 + 16;
const std::vector<unsigned char> kPureHeader = {0x80, 0x01, 0x00, 0x00, 0x24, 0x00, 0x00, 0x04, 0x04, 0x00};

void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Append(std::vector<unsigned char> &bytes, const std::vector<unsigned char> &more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// A PROFILE record of nPoints points: every reflection record distinct, the
// TimestampBlock in place of the last point's reflection 3.
std::vector<unsigned char> FullProfile(unsigned int nPoints, uint32_t n) {
  std::vector<unsigned char> profile(nPoints * 64);
  for (size_t i = 0; i < profile.size(); ++i)
    profile[i] = static_cast<unsigned char>(i * 13 + n);
  unsigned char *pBlock = profile.data() + profile.size() - 16;
  pBlock[1] = 0;
  pBlock[2] = static_cast<unsigned char>(n >> 8);
  pBlock[3] = static_cast<unsigned char>(n);
  return profile;
}

class Playback : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(m_Handle, nullptr); }
  void TearDown() override { s_DelDevice(m_Handle); }
  int Load(const std::string &path) {
    return s_LoadProfiles(m_Handle, path.c_str(), &m_Partial, &m_Config, &m_ScannerType, &m_Rearrangement);
  }
  int Read(std::vector<unsigned char> &buffer, int ProfileConfig) {
    return s_GetActualProfile(m_Handle, buffer.data(), static_cast<unsigned int>(buffer.size()), ProfileConfig,
                              &m_Lost);
  }
  // A native PURE_PROFILE file of nRecords records of 1024 points.
  std::string PureFile(uint32_t nRecords, const std::string &name = "pure.vks") {
    std::vector<unsigned char> bytes = kPureHeader;
    for (uint32_t n = 0; n < nRecords; ++n)
      Append(bytes, PureProfile(kPoints, n));
    WriteFile(m_Directory.File(name), bytes);
    return m_Directory.File(name);
  }

  CTempDirectory m_Directory;
  DeviceHandle m_Handle = s_CreateVKSFirewire();
  PartialProfile m_Partial = {9, 9, 9, 9};
  int m_Config = -1;
  int m_ScannerType = -7;
  unsigned int m_Rearrangement = 99;
  unsigned int m_Lost = 55;
};

TEST_F(Playback, TenRecordsReadBackThenEndOfFileAndPositions) {
  const std::string path = PureFile(10);
  ASSERT_EQ(Load(path), 10);
  EXPECT_EQ(m_Config, PURE_PROFILE);
  EXPECT_EQ(m_ScannerType, 1);
  EXPECT_EQ(m_Rearrangement, 0u);
  EXPECT_EQ(m_Partial.PointCount, kPoints);
  EXPECT_EQ(m_Partial.StartPointData, 0x24u);
  EXPECT_EQ(m_Partial.PointDataWidth, 4u);
  unsigned int nActual = 77, nMax = 77;
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, &nMax), 1);
  EXPECT_EQ(nActual, 0u);
  EXPECT_EQ(nMax, 10u);

  std::vector<unsigned char> buffer(kPureRecord);
  for (uint32_t n = 0; n < 10; ++n) {
    ASSERT_EQ(Read(buffer, PURE_PROFILE), static_cast<int>(kPureRecord)) << "record " << n;
    EXPECT_EQ(buffer, PureProfile(kPoints, n)) << "record " << n;
    EXPECT_EQ(m_Lost, 0u);
  }
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);

  EXPECT_EQ(s_LoadProfilesSetPos(m_Handle, 11), ERROR_FILE_POSITION_TOO_HIGH);
  ASSERT_EQ(s_LoadProfilesSetPos(m_Handle, 10), 1);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);
  ASSERT_EQ(s_LoadProfilesSetPos(m_Handle, 3), 1);
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, nullptr), 1);
  EXPECT_EQ(nActual, 3u);
  ASSERT_EQ(Read(buffer, PURE_PROFILE), static_cast<int>(kPureRecord));
  EXPECT_EQ(RecordNumber(buffer.data(), buffer.size()), 3u);
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, &nMax), 1);
  EXPECT_EQ(nActual, 4u);
  EXPECT_EQ(nMax, 10u);

  // A stop closes the file; a second stop finds nothing loaded.
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NO_NAME_NO_FILE);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_NOT_STARTED);
  EXPECT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, &nMax), ERROR_FILE_NO_NAME_NO_FILE);
  EXPECT_EQ(s_LoadProfilesSetPos(m_Handle, 0), ERROR_FILE_NO_NAME_NO_FILE);
}

TEST_F(Playback, ProfileRecordingConvertsAndOtherDirectionsFailButAdvance) {
  // PROFILE records of 256 points under a long header (flags 0x88).
  std::vector<unsigned char> bytes = {0x88, 0x00, 0, 0, 0, 0, 0x00, 0x01, 0x40, 0x00};
  for (uint32_t n = 0; n < 4; ++n)
    Append(bytes, FullProfile(256, n));
  WriteFile(m_Directory.File("full.vks"), bytes);
  ASSERT_EQ(Load(m_Directory.File("full.vks")), 4);
  ASSERT_EQ(s_SetMainReflection(m_Handle, 1), 1);

  std::vector<unsigned char> full(256 * 64), pure(256 * 4 + 16), expected(256 * 4 + 16);
  ASSERT_EQ(Read(full, PROFILE), static_cast<int>(full.size()));
  EXPECT_EQ(full, FullProfile(256, 0));
  ASSERT_EQ(Read(pure, PURE_PROFILE), static_cast<int>(pure.size()));
  const std::vector<unsigned char> source = FullProfile(256, 1);
  EXPECT_EQ(RecordNumber(pure.data(), pure.size()), 1u);
  // X and Z of reflection 1 of point 0 (big-endian in the record, little-endian in PURE_PROFILE).
  EXPECT_EQ(pure[0], source[16 + 4 + 1]);
  EXPECT_EQ(pure[1], source[16 + 4]);
  EXPECT_EQ(Read(pure, QUARTER_PROFILE), ERROR_TRANSFER_BUFFER_TOO_SMALL); // consumed record 2
  unsigned int nActual = 0;
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, nullptr), 1);
  EXPECT_EQ(nActual, 3u);
  EXPECT_EQ(Read(pure, PARTIAL_PROFILE), ERROR_TRANSFER_CANNOT_CONVERT); // consumed record 3
  EXPECT_EQ(Read(full, PROFILE), ERROR_TRANSFER_END_OF_FILE);

  // A PURE_PROFILE recording cannot become a PROFILE, and still advances.
  EXPECT_EQ(Load(PureFile(2)), ERROR_FILE_LOADING_STOPPED);
  ASSERT_EQ(Load(PureFile(2)), 2);
  std::vector<unsigned char> large(kPoints * 64), record(kPureRecord);
  EXPECT_EQ(Read(large, PROFILE), ERROR_TRANSFER_CANNOT_CONVERT);
  ASSERT_EQ(Read(record, PURE_PROFILE), static_cast<int>(kPureRecord));
  EXPECT_EQ(RecordNumber(record.data(), record.size()), 1u);
}

struct BadFile {
  const char *Name;
  std::vector<unsigned char> Bytes;
  int nExpected;
};

TEST_F(Playback, BadFilesAreRefusedAndLeaveNothingLoaded) {
  std::vector<unsigned char> partialRecord = kPureHeader;
  partialRecord.resize(kPureHeader.size() + kPureRecord - 1, 0x11);
  const BadFile cases[] = {
      {"empty", {}, ERROR_FILE_CANNOT_OPEN},
      {"one byte", {0x80}, ERROR_FILE_CANNOT_OPEN},
      {"long header cut short", {0x80, 0x01, 0x00, 0x00, 0x24}, ERROR_FILE_WRONG_HEADER},
      {"container header cut short", {0xC8, 0x01, 0, 0, 0, 0, 1, 0, 1, 0, 5}, ERROR_FILE_WRONG_HEADER},
      {"resolution code 3", {0x03, 0x00, 1, 2, 3, 4}, ERROR_FILE_WRONG_HEADER},
      {"records of no bytes", {0x88, 0x00, 0, 0, 0, 0, 0, 0, 0x40, 0, 1, 2, 3, 4}, ERROR_FILE_WRONG_HEADER},
      {"header only", kPureHeader, 0},
      {"less than one record", partialRecord, 0},
  };
  for (const BadFile &c : cases) {
    const std::string path = m_Directory.File("bad.vks");
    WriteFile(path, c.Bytes);
    EXPECT_EQ(Load(path), c.nExpected) << c.Name;
    std::vector<unsigned char> buffer(kPureRecord);
    EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_NOT_STARTED) << c.Name << ": something stayed loaded";
    EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NO_NAME_NO_FILE)
        << c.Name;
  }
  EXPECT_EQ(Load(m_Directory.File("missing.vks")), ERROR_FILE_CANNOT_OPEN);
  EXPECT_EQ(Load(m_Directory.Path().string()), ERROR_FILE_CANNOT_OPEN) << "a directory";
}

// Random bytes never crash the reader: whatever loads reads to its end.
TEST_F(Playback, GarbageFilesLoadOrFailCleanly) {
  std::mt19937 random(12345);
  std::vector<unsigned char> buffer(1 << 20);
  for (int nRound = 0; nRound < 300; ++nRound) {
    std::vector<unsigned char> bytes(random() % 3000);
    for (auto &b : bytes)
      b = static_cast<unsigned char>(random());
    if (!bytes.empty() && nRound % 2 == 0)
      bytes[0] = static_cast<unsigned char>((bytes[0] & 0x3F) | 0x80); // long header
    const std::string path = m_Directory.File("garbage.vks");
    WriteFile(path, bytes);
    const int nCount = Load(path);
    if (nCount <= 0)
      continue;
    int nRead = 0;
    int nResult;
    while ((nResult = Read(buffer, PROFILE)) != ERROR_TRANSFER_END_OF_FILE && nRead <= nCount)
      ++nRead;
    EXPECT_EQ(nRead, nCount) << "round " << nRound;
    EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  }
}

TEST_F(Playback, LegacyShortHeaderAndOneRecord) {
  std::vector<unsigned char> bytes = {0x01, 0xFF};
  Append(bytes, PureProfile(512, 42));
  WriteFile(m_Directory.File("short.vks"), bytes);
  // One record gives 1, the same value as a successful stop.
  ASSERT_EQ(Load(m_Directory.File("short.vks")), 1);
  EXPECT_EQ(m_Config, PURE_PROFILE);
  EXPECT_EQ(m_ScannerType, -1);
  EXPECT_EQ(m_Partial.PointCount, 512u);
  EXPECT_EQ(m_Partial.StartPointData, 4u);
  EXPECT_EQ(m_Partial.PointDataWidth, 4u);
  std::vector<unsigned char> buffer(2064);
  ASSERT_EQ(Read(buffer, PURE_PROFILE), 2064);
  EXPECT_EQ(buffer, PureProfile(512, 42));
}

TEST_F(Playback, ContainerRecordingIsReadOnlyAsContainers) {
  // Width 32 bytes, height 4, rearrangement 0x11.
  std::vector<unsigned char> bytes = {0xC8, 0x01, 0, 0, 0, 0, 4, 0, 32, 0, 0x11, 0, 0, 0};
  for (int n = 0; n < 3; ++n)
    Append(bytes, std::vector<unsigned char>(128, static_cast<unsigned char>(n + 1)));
  WriteFile(m_Directory.File("containers.vks"), bytes);
  ASSERT_EQ(Load(m_Directory.File("containers.vks")), 3);
  EXPECT_EQ(m_Rearrangement, 0x11u);
  EXPECT_EQ(m_Config, PROFILE);
  std::vector<unsigned char> buffer(128);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_CANNOT_CONVERT);
  unsigned int nActual = 9;
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, nullptr), 1);
  EXPECT_EQ(nActual, 0u) << "a refused conversion of a container must not advance";
  ASSERT_EQ(Read(buffer, PROFILE), 128);
  EXPECT_EQ(buffer, std::vector<unsigned char>(128, 1));
  std::vector<unsigned char> small(127);
  EXPECT_EQ(Read(small, PROFILE), ERROR_TRANSFER_BUFFER_TOO_SMALL);
  ASSERT_EQ(Read(buffer, PROFILE), 128);
  EXPECT_EQ(buffer, std::vector<unsigned char>(128, 3));
}

// A header whose records cannot hold the points of its configuration in
// their layout is refused: every conversion of such a record (the library's
// and a caller's through ConvertProfile2Values) would read past it. Partial
// profiles and containers are laid out by their header alone.
struct LayoutCase {
  const char *Name;
  std::vector<unsigned char> Header;
  size_t nRecord;
  int nExpected;
  bool bContainer;
};

TEST_F(Playback, HeaderWhoseRecordsCannotHoldTheirPointsIsRefused) {
  const LayoutCase cases[] = {
      {"PROFILE of 4096 points, 1 byte each",
       {0x88, 1, 0, 0, 0, 0, 0x00, 0x10, 1, 0},
       4096,
       ERROR_FILE_WRONG_HEADER,
       false},
      {"PROFILE, 128 bytes per point", {0x88, 1, 0, 0, 0, 0, 8, 0, 128, 0}, 1024, ERROR_FILE_WRONG_HEADER, false},
      {"PURE_PROFILE, 2 bytes per point", {0x80, 1, 0, 0, 4, 0, 0, 4, 2, 0}, 2064, ERROR_FILE_WRONG_HEADER, false},
      {"QUARTER_PROFILE, 8 bytes per point", {0x84, 1, 0, 0, 0, 0, 0, 1, 8, 0}, 2064, ERROR_FILE_WRONG_HEADER, false},
      {"PROFILE, 64 bytes per point", {0x88, 1, 0, 0, 0, 0, 8, 0, 64, 0}, 512, 2, false},
      {"PARTIAL_PROFILE, 1 byte per point", {0x8C, 1, 0, 0, 3, 0, 0x00, 0x10, 1, 0}, 4096, 2, false},
      {"containers 8 bytes wide", {0xC8, 1, 0, 0, 0, 0, 4, 0, 8, 0, 7, 0, 0, 0}, 32, 2, true},
      {"containers with rearrangement 0", {0xC8, 1, 0, 0, 0, 0, 4, 0, 8, 0, 0, 0, 0, 0}, 32, 2, true},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<unsigned char> bytes = c.Header;
    for (size_t i = 0; i < 2 * c.nRecord; ++i)
      bytes.push_back(static_cast<unsigned char>(i * 3 + i / c.nRecord));
    const std::string path = m_Directory.File("layout.vks");
    WriteFile(path, bytes);
    ASSERT_EQ(Load(path), c.nExpected);
    if (c.nExpected < 0)
      continue;
    std::vector<unsigned char> buffer(c.nRecord);
    // A container is only ever delivered as it is.
    EXPECT_EQ(Read(buffer, PURE_PROFILE) == ERROR_TRANSFER_CANNOT_CONVERT, c.bContainer || c.Header[0] == 0x8C);
    ASSERT_EQ(s_LoadProfilesSetPos(m_Handle, 1), 1);
    ASSERT_EQ(Read(buffer, m_Config), static_cast<int>(c.nRecord));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + c.Header.size() + c.nRecord));
    if (!c.bContainer && m_Config != PARTIAL_PROFILE) {
      // What a caller converts: the record's points, read from a buffer of
      // exactly the record (the sanitizer build sees any byte beyond it).
      std::vector<double> x(m_Partial.PointCount), z(m_Partial.PointCount);
      EXPECT_GT(s_ConvertProfile2Values(m_Handle, buffer.data(), static_cast<int>(m_Partial.PointCount), m_Config,
                                        m_ScannerType, 0, 1, nullptr, nullptr, nullptr, x.data(), z.data(), nullptr,
                                        nullptr),
                0);
    }
    ASSERT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  }
}

// Resident memory of this process in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0)
      return std::stol(line.substr(6));
  return -1;
}

// A record of 256 MiB that costs next to nothing on disk: a caller whose
// buffer cannot take it, or asks for a configuration it cannot become, is
// answered before anything is read, and the record still counts as read.
TEST_F(Playback, RecordTheCallerCannotTakeIsNotRead) {
  const std::string path = m_Directory.File("sparse.vks");
  // PARTIAL_PROFILE of 65535 points of 4096 bytes.
  WriteFile(path, {0x8C, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x10});
  const uint64_t nRecord = 65535ull * 4096;
  std::filesystem::resize_file(path, 10 + 2 * nRecord);
  ASSERT_EQ(Load(path), 2);
  std::vector<unsigned char> buffer(1 << 16);
  const long nBefore = ResidentKiB();
  ASSERT_GT(nBefore, 0);
  EXPECT_EQ(Read(buffer, PARTIAL_PROFILE), ERROR_TRANSFER_BUFFER_TOO_SMALL);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_CANNOT_CONVERT);
  EXPECT_LT(ResidentKiB() - nBefore, 64 * 1024) << "the record was read into memory";
  unsigned int nActual = 0;
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, &nActual, nullptr), 1);
  EXPECT_EQ(nActual, 2u);
  EXPECT_EQ(Read(buffer, PARTIAL_PROFILE), ERROR_TRANSFER_END_OF_FILE);
}

// A file that starts with "RIFF" is read as AVI, whatever follows.
TEST_F(Playback, RiffFilesAreAlwaysReadAsAvi) {
  std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F'};
  Append(bytes, kPureHeader);
  Append(bytes, PureProfile(kPoints, 0));
  WriteFile(m_Directory.File("video.avi"), bytes);
  EXPECT_EQ(Load(m_Directory.File("video.avi")), ERROR_FILE_CANNOT_OPEN);
  std::vector<unsigned char> buffer(kPureRecord);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_NOT_STARTED);
}

TEST_F(Playback, LoadChecksRunInOrder) {
  const std::string path = PureFile(3);
  // Missing pointers with a file name.
  EXPECT_EQ(s_LoadProfiles(m_Handle, path.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NO_LENGTH_POINTER);
  EXPECT_EQ(s_LoadProfiles(m_Handle, path.c_str(), &m_Partial, nullptr, nullptr, nullptr),
            ERROR_FILE_NO_REARRANGEMENT_POINTER);
  // Optional outputs may be absent.
  ASSERT_EQ(s_LoadProfiles(m_Handle, path.c_str(), &m_Partial, nullptr, nullptr, &m_Rearrangement), 3);
  // A second load closes the first file and must be repeated.
  EXPECT_EQ(Load(path), ERROR_FILE_LOADING_STOPPED);
  std::vector<unsigned char> buffer(kPureRecord);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_NOT_STARTED);
  ASSERT_EQ(Load(path), 3);
  // No buffer.
  EXPECT_EQ(s_GetActualProfile(m_Handle, nullptr, 100, PURE_PROFILE, nullptr), ERROR_GENERAL_POINTER_MISSING);
  // Saving cannot start while a file is loaded.
  EXPECT_EQ(s_SaveProfiles(m_Handle, m_Directory.File("new.vks").c_str(), FILE_TYPE_VKS),
            ERROR_GENERAL_WHILE_LOAD_PROFILE);
}

// A file that another handle is still writing: what is complete when it is
// loaded reads back, a partial last record reads as the end until it is whole.
TEST_F(Playback, FileStillBeingWrittenReadsItsWholeRecords) {
  const std::string path = m_Directory.File("growing.vks");
  std::vector<unsigned char> bytes = kPureHeader;
  Append(bytes, PureProfile(kPoints, 0));
  Append(bytes, PureProfile(kPoints, 1));
  const std::vector<unsigned char> third = PureProfile(kPoints, 2);
  bytes.insert(bytes.end(), third.begin(), third.begin() + 100);
  WriteFile(path, bytes);
  ASSERT_EQ(Load(path), 2);
  std::vector<unsigned char> buffer(kPureRecord);
  ASSERT_EQ(Read(buffer, PURE_PROFILE), static_cast<int>(kPureRecord));
  ASSERT_EQ(Read(buffer, PURE_PROFILE), static_cast<int>(kPureRecord));
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);
  {
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more.write(reinterpret_cast<const char *>(third.data() + 100), static_cast<std::streamsize>(third.size() - 100));
  }
  ASSERT_EQ(Read(buffer, PURE_PROFILE), static_cast<int>(kPureRecord));
  EXPECT_EQ(buffer, third);
  unsigned int nMax = 0;
  ASSERT_EQ(s_LoadProfilesGetPos(m_Handle, nullptr, &nMax), 1);
  EXPECT_EQ(nMax, 3u);
}

} // namespace
