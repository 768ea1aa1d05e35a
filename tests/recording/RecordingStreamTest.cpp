// Recording a running transfer of the simulated scanner into a native file
// and loading it back: the header and records against what the callback got,
// container recordings, what a loaded file or a running recording forbids,
// a recording whose handle goes away, and the stream statistics.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/TempDirectory.h"
#include "streaming/StreamingSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 256 points (code 8), X and Z, one reflection: containers of 1024 bytes a row.
constexpr uint32_t XZ_256 = 0x00108003u;
// The simulator's default device name is that of the 100 type.
constexpr unsigned char SCANNER_TYPE = SCANNER_TYPE_100;
constexpr int READ_LIMIT = 100000;

Bytes FileBytes(const std::string &path) {
  const std::string content = ReadFileBytes(path);
  return Bytes(content.begin(), content.end());
}

Bytes Part(const Bytes &bytes, size_t nStart, size_t nLength) {
  if (bytes.size() < nStart + nLength)
    return Bytes(bytes.begin() + std::min(nStart, bytes.size()), bytes.end());
  return Bytes(bytes.begin() + nStart, bytes.begin() + nStart + nLength);
}

// A handle of its own that plays a recording back, without a scanner.
struct CPlayer {
  DeviceHandle Handle = s_CreateVKSFirewire();
  ~CPlayer() {
    s_LoadProfiles(Handle, nullptr, nullptr, nullptr, nullptr, nullptr);
    s_DelDevice(Handle);
  }
};

// Reads the loaded recording as ProfileConfig until the end of the file;
// every record must have nSize bytes.
void ReadAll(DeviceHandle hHandle, int ProfileConfig, unsigned int nSize, std::vector<Bytes> *pRecords) {
  Bytes buffer(nSize + 64);
  for (int i = 0; i < READ_LIMIT; ++i) {
    unsigned int nLost = 99;
    const int nResult =
        s_GetActualProfile(hHandle, buffer.data(), static_cast<unsigned int>(buffer.size()), ProfileConfig, &nLost);
    if (nResult == ERROR_TRANSFER_END_OF_FILE)
      return;
    ASSERT_EQ(nResult, static_cast<int>(nSize)) << "record " << i;
    EXPECT_EQ(nLost, 0u) << "record " << i;
    pRecords->emplace_back(buffer.begin(), buffer.begin() + nSize);
  }
  FAIL() << "no end of the file after " << READ_LIMIT << " records";
}

class Recording : public StreamingHandle {
protected:
  Recording() = default;
  explicit Recording(vkssim::SScannerSettings settings) : StreamingHandle(settings) {}

  void SetUp() override {
    StreamingHandle::SetUp();
    if (HasFatalFailure())
      return;
    // Frames wait for a free buffer instead of being lost, so that a gap in
    // the profile counter can only be the recorder's; 200 us a profile leaves
    // the save thread far more time than it needs.
    m_Scanner.Stream().SetWaitForBuffers(true);
    SetProfileRate(10, 10);
  }

  // Callback counts around the start and the stop of a recording.
  struct SWindow {
    size_t nBeforeStart = 0, nAfterStart = 0, nBeforeStop = 0, nAfterStop = 0;
  };
  // Records into path while nProfiles more blocks reach the callback.
  void Record(const std::string &path, CReceived &received, size_t nProfiles, SWindow *pWindow) {
    pWindow->nBeforeStart = received.Count.load();
    ASSERT_EQ(s_SaveProfiles(m_Handle, path.c_str(), FILE_TYPE_VKS), 1);
    pWindow->nAfterStart = received.Count.load();
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= pWindow->nAfterStart + nProfiles; }, 30000));
    pWindow->nBeforeStop = received.Count.load();
    ASSERT_EQ(s_SaveProfiles(m_Handle, nullptr, FILE_TYPE_VKS), 1);
    pWindow->nAfterStop = received.Count.load();
  }
  // A short PURE_PROFILE recording of 256 points with the transfer stopped
  // afterwards; returns the number of records through *pCount.
  void MakePureRecording(const std::string &path, size_t *pCount) {
    ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
    CReceived &received = NewReceiver();
    RegisterReceiver(received);
    ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
    SWindow window;
    ASSERT_NO_FATAL_FAILURE(Record(path, received, 30, &window));
    ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
    const uint64_t nSize = std::filesystem::file_size(path);
    ASSERT_GT(nSize, 10u);
    ASSERT_EQ((nSize - 10) % 1040, 0u);
    *pCount = static_cast<size_t>((nSize - 10) / 1040);
  }

  // Where the records of a file lie among the callback's blocks.
  struct SMatch {
    size_t nFirst = 0, nLast = 0;
    // Blocks the callback got between the first and the last record that
    // the file does not hold.
    uint64_t nMissing = 0;
  };
  // Checks that every record is the callback's block of the same profile
  // counter (the last 16 bytes) and that the records keep the callback's order.
  void MatchCopies(const std::vector<Bytes> &records, CReceived &received, SMatch *pMatch) {
    ASSERT_FALSE(records.empty());
    const std::vector<uint32_t> counters = received.CountersCopy();
    const std::vector<Bytes> copies = Copies();
    ASSERT_EQ(copies.size(), counters.size());
    std::map<uint32_t, size_t> index;
    for (size_t i = 0; i < counters.size(); ++i)
      index[counters[i]] = i;
    ASSERT_EQ(index.size(), counters.size()) << "the callback got a profile counter twice";
    SMatch match;
    for (size_t i = 0; i < records.size(); ++i) {
      const uint32_t nCounter = CounterAt(records[i].data(), static_cast<unsigned int>(records[i].size()));
      const auto it = index.find(nCounter);
      ASSERT_NE(it, index.end()) << "record " << i << ": the callback never got profile " << nCounter;
      ASSERT_TRUE(records[i] == copies[it->second]) << "record " << i << " differs from the callback's block";
      if (i == 0) {
        match.nFirst = it->second;
      } else {
        ASSERT_GT(it->second, match.nLast) << "record " << i << " is out of order";
        match.nMissing += it->second - match.nLast - 1;
      }
      match.nLast = it->second;
    }
    *pMatch = match;
  }
  // The records cover the recording from its start to its stop: a block
  // whose callback had ended before the start may still have been on its way
  // to the recorder, and so may the last one before the stop.
  static void ExpectWindow(const SMatch &match, const SWindow &window) {
    EXPECT_GE(match.nFirst + 1, window.nBeforeStart);
    EXPECT_LE(match.nFirst, window.nAfterStart);
    EXPECT_GE(match.nLast + 2, window.nBeforeStop);
    EXPECT_LT(match.nLast, window.nAfterStop);
  }

  CTempDirectory m_Directory;

private:
};

// ---- profile recordings ----

TEST_F(Recording, PureProfilesLoadBackAsTheCallbackGotThem) {
  unsigned int resolutions[8] = {};
  const int nResolutions = s_GetResolutions(m_Handle, resolutions, 8);
  ASSERT_GT(nResolutions, 0);
  ASSERT_NE(std::find(resolutions, resolutions + nResolutions, 1024u), resolutions + nResolutions);
  ASSERT_EQ(s_SetResolution(m_Handle, 1024), 1);
  ASSERT_EQ(s_SetMainReflection(m_Handle, 2), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = CopyingReceiver();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 65536);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 5; }));
  const std::string file = m_Directory.File("pure.vks");
  SWindow window;
  ASSERT_NO_FATAL_FAILURE(Record(file, received, 302, &window));
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);

  const Bytes bytes = FileBytes(file);
  const Bytes header = {0x80, SCANNER_TYPE, 0x00, 0x00, 0x24, 0x00, 0x00, 0x04, 0x04, 0x00};
  EXPECT_EQ(Part(bytes, 0, 10), header);
  ASSERT_GT(bytes.size(), 10u);
  ASSERT_EQ((bytes.size() - 10) % 4112, 0u) << bytes.size();
  const size_t n = (bytes.size() - 10) / 4112;
  EXPECT_GE(n, 300u);
  // The save thread keeps up at this rate, and the scanner loses nothing.
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 0u);
  EXPECT_EQ(statistics.ProfilesLostOnBus, 0u);
  EXPECT_EQ(statistics.BytesWritten, n * 4112);
  EXPECT_EQ(statistics.WriteFailures, 0u);

  PartialProfile partial{99, 99, 99, 99};
  int nConfig = 0, nScannerType = -1;
  unsigned int nRearrangement = 99;
  ASSERT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, &nConfig, &nScannerType, &nRearrangement),
            static_cast<int>(n));
  EXPECT_EQ(partial.StartPoint, 0u);
  EXPECT_EQ(partial.StartPointData, 2u * 16 + 4);
  EXPECT_EQ(partial.PointCount, 1024u);
  EXPECT_EQ(partial.PointDataWidth, 4u);
  EXPECT_EQ(nConfig, PURE_PROFILE);
  EXPECT_EQ(nScannerType, SCANNER_TYPE);
  EXPECT_EQ(nRearrangement, 0u);
  std::vector<Bytes> records;
  ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, PURE_PROFILE, 4112, &records));
  ASSERT_EQ(records.size(), n);
  Bytes buffer(4112);
  EXPECT_EQ(s_GetActualProfile(m_Handle, buffer.data(), 4112, PURE_PROFILE, nullptr), ERROR_TRANSFER_END_OF_FILE);
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  SMatch match;
  ASSERT_NO_FATAL_FAILURE(MatchCopies(records, received, &match));
  EXPECT_EQ(match.nMissing, 0u) << "profiles consecutive";
  ExpectWindow(match, window);
}

struct SReadCase {
  int ProfileConfig;
  unsigned int nSize;
};

TEST_F(Recording, ProfileRecordingReadsBackInEveryConfiguration) {
  // 64 KiB a profile: 2 ms a profile gives the save thread time for its
  // writes of 10 profiles.
  SetProfileRate(100, 100);
  ASSERT_EQ(s_SetResolution(m_Handle, 1024), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  CReceived &received = CopyingReceiver();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 65536);
  const std::string file = m_Directory.File("profile.vks");
  SWindow window;
  ASSERT_NO_FATAL_FAILURE(Record(file, received, 25, &window));
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  const Bytes header = {0x88, SCANNER_TYPE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40, 0x00};
  EXPECT_EQ(Part(FileBytes(file), 0, 10), header);

  // Played back with reflection 1 as the main one.
  ASSERT_EQ(s_SetMainReflection(m_Handle, 1), 1);
  PartialProfile partial{};
  int nConfig = 0;
  unsigned int nRearrangement = 0;
  const int nCount = s_LoadProfiles(m_Handle, file.c_str(), &partial, &nConfig, nullptr, &nRearrangement);
  ASSERT_GT(nCount, 0);
  EXPECT_EQ(nConfig, PROFILE);
  std::vector<Bytes> full;
  ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, PROFILE, 65536, &full));
  ASSERT_EQ(full.size(), static_cast<size_t>(nCount));
  SMatch match;
  ASSERT_NO_FATAL_FAILURE(MatchCopies(full, received, &match));
  EXPECT_EQ(match.nMissing, statistics.ProfilesDroppedByRecorder);
  ExpectWindow(match, window);

  for (const SReadCase c : {SReadCase{PURE_PROFILE, 1024 * 4 + 16}, SReadCase{QUARTER_PROFILE, 1025 * 16}}) {
    SCOPED_TRACE(c.ProfileConfig);
    ASSERT_EQ(s_LoadProfilesSetPos(m_Handle, 0), 1);
    std::vector<Bytes> converted;
    ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, c.ProfileConfig, c.nSize, &converted));
    ASSERT_EQ(converted.size(), full.size());
    const size_t nPointSize = (c.nSize - 16) / 1024;
    for (size_t i = 0; i < full.size(); ++i) {
      // The record's own TimestampBlock ends it.
      ASSERT_TRUE(Part(converted[i], c.nSize - 16, 16) == Part(full[i], 65536 - 16, 16)) << "record " << i;
      // Point 100's reflection 1: X and Z (bytes 4 to 7 of the reflection,
      // big-endian) as little-endian pairs, or the whole 16 bytes.
      const Bytes reflection = Part(full[i], 64 * 100 + 16, 16);
      const Bytes point = Part(converted[i], nPointSize * 100, nPointSize);
      if (c.ProfileConfig == QUARTER_PROFILE)
        ASSERT_EQ(point, reflection) << "record " << i;
      else
        ASSERT_EQ(point, (Bytes{reflection[5], reflection[4], reflection[7], reflection[6]})) << "record " << i;
    }
  }
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// ---- container recordings ----

class ContainerRecording : public Recording {
protected:
  // Containers of 20 rows of 1024 bytes from a rearrangement that is not 0.
  void SetUpContainers() {
    ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, XZ_256), 1);
    ASSERT_EQ(s_SetProfileContainerSize(m_Handle, 1024, 20), 1);
    ASSERT_GE(s_GetProfileContainerSize(m_Handle, &m_nWidth, &m_nHeight), 1);
    ASSERT_EQ(m_nWidth, 1024u);
    ASSERT_EQ(m_nHeight, 20u);
    ASSERT_GE(s_GetFeature(m_Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, &m_nRearrangement), 1);
    ASSERT_NE(m_nRearrangement, 0u);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  }
  unsigned int m_nWidth = 0, m_nHeight = 0, m_nRearrangement = 0;
};

TEST_F(ContainerRecording, ContainersLoadBackWholeAndOnlyAsProfile) {
  ASSERT_NO_FATAL_FAILURE(SetUpContainers());
  const unsigned int nSize = m_nWidth * m_nHeight;
  CReceived &received = CopyingReceiver();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), static_cast<int>(nSize));
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 2; }));
  const std::string file = m_Directory.File("containers.vks");
  SWindow window;
  ASSERT_NO_FATAL_FAILURE(Record(file, received, 12, &window));
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 0), 1);

  const Bytes bytes = FileBytes(file);
  auto byte = [](uint32_t nValue, int nShift) { return static_cast<unsigned char>(nValue >> nShift); };
  const Bytes header = {0xC8,
                        SCANNER_TYPE,
                        0,
                        0,
                        0,
                        0,
                        byte(m_nHeight, 0),
                        byte(m_nHeight, 8),
                        byte(m_nWidth, 0),
                        byte(m_nWidth, 8),
                        byte(m_nRearrangement, 0),
                        byte(m_nRearrangement, 8),
                        byte(m_nRearrangement, 16),
                        byte(m_nRearrangement, 24)};
  EXPECT_EQ(Part(bytes, 0, 14), header);
  ASSERT_GT(bytes.size(), 14u);
  ASSERT_EQ((bytes.size() - 14) % nSize, 0u) << bytes.size();
  const size_t n = (bytes.size() - 14) / nSize;
  EXPECT_GE(n, 10u);
  EXPECT_EQ(statistics.BytesWritten, n * nSize);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 0u);

  PartialProfile partial{};
  int nConfig = 0, nScannerType = -1;
  unsigned int nRearrangement = 0;
  ASSERT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, &nConfig, &nScannerType, &nRearrangement),
            static_cast<int>(n));
  EXPECT_EQ(partial.PointCount, m_nHeight);
  EXPECT_EQ(partial.PointDataWidth, m_nWidth);
  EXPECT_EQ(nConfig, PROFILE);
  EXPECT_EQ(nScannerType, SCANNER_TYPE);
  EXPECT_EQ(nRearrangement, m_nRearrangement);
  Bytes buffer(nSize);
  EXPECT_EQ(s_GetActualProfile(m_Handle, buffer.data(), nSize, PURE_PROFILE, nullptr), ERROR_TRANSFER_CANNOT_CONVERT);
  std::vector<Bytes> records;
  ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, PROFILE, nSize, &records));
  ASSERT_EQ(records.size(), n) << "the refused read must not move on";
  EXPECT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  // A container's last row ends in the TimestampBlock of its last profile.
  SMatch match;
  ASSERT_NO_FATAL_FAILURE(MatchCopies(records, received, &match));
  EXPECT_EQ(match.nMissing, 0u);
  ExpectWindow(match, window);
}

TEST_F(ContainerRecording, ProfilesRecordAfterAContainerPlayback) {
  // The same handle plays containers back, then records profiles again.
  ASSERT_NO_FATAL_FAILURE(SetUpContainers());
  CReceived &containers = NewReceiver();
  RegisterReceiver(containers);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 1), 1);
  const std::string containerFile = m_Directory.File("containers.vks");
  SWindow window;
  ASSERT_NO_FATAL_FAILURE(Record(containerFile, containers, 3, &window));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_CONTAINER_MODE, 0), 1);
  PartialProfile partial{};
  unsigned int nRearrangement = 0;
  ASSERT_GE(s_LoadProfiles(m_Handle, containerFile.c_str(), &partial, nullptr, nullptr, &nRearrangement), 3);
  ASSERT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  ASSERT_EQ(s_SetResolution(m_Handle, 1024), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = CopyingReceiver();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 65536);
  const std::string file = m_Directory.File("pure.vks");
  ASSERT_NO_FATAL_FAILURE(Record(file, received, 20, &window));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  EXPECT_EQ(statistics.ProfilesDroppedByRecorder, 0u);

  int nConfig = 0;
  const int nCount = s_LoadProfiles(m_Handle, file.c_str(), &partial, &nConfig, nullptr, &nRearrangement);
  ASSERT_GE(nCount, 20);
  EXPECT_EQ(nConfig, PURE_PROFILE);
  EXPECT_EQ(nRearrangement, 0u);
  std::vector<Bytes> records;
  ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, PURE_PROFILE, 4112, &records));
  ASSERT_EQ(records.size(), static_cast<size_t>(nCount));
  SMatch match;
  ASSERT_NO_FATAL_FAILURE(MatchCopies(records, received, &match));
  EXPECT_EQ(match.nMissing, 0u);
  ExpectWindow(match, window);
}

// ---- what a loaded file and a running recording forbid ----

struct SGuardCase {
  const char *Name;
  int (*Call)(DeviceHandle hHandle, const char *pFile);
  int nWhileLoaded;
};

int CallSetResolution(DeviceHandle h, const char *) { return s_SetResolution(h, 256); }
int CallTransfer(DeviceHandle h, const char *) { return s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1); }
int CallGetProfileConfig(DeviceHandle h, const char *) {
  int nConfig = 0;
  return s_GetProfileConfig(h, &nConfig);
}
int CallSave(DeviceHandle h, const char *pFile) { return s_SaveProfiles(h, pFile, FILE_TYPE_VKS); }
int CallSetProfileConfig(DeviceHandle h, const char *) { return s_SetProfileConfig(h, PURE_PROFILE); }
int CallGetResolution(DeviceHandle h, const char *) {
  unsigned int nResolution = 0;
  return s_GetResolution(h, &nResolution);
}
int CallSetPacketSize(DeviceHandle h, const char *) { return s_SetPacketSize(h, 1024); }
int CallGetFeature(DeviceHandle h, const char *) {
  unsigned int nValue = 0;
  return s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nValue);
}
// A missing window is reported before the loaded file.
int CallSetPartialProfileWithoutWindow(DeviceHandle h, const char *) { return s_SetPartialProfile(h, nullptr); }

TEST_F(Recording, LoadedFileLocksTheDeviceUntilItIsClosed) {
  const std::string file = m_Directory.File("loaded.vks");
  size_t nCount = 0;
  ASSERT_NO_FATAL_FAILURE(MakePureRecording(file, &nCount));
  PartialProfile partial{};
  unsigned int nRearrangement = 0;
  ASSERT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, nullptr, nullptr, &nRearrangement),
            static_cast<int>(nCount));
  const std::string other = m_Directory.File("other.vks");
  for (const SGuardCase &c : {SGuardCase{"SetResolution", &CallSetResolution, ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE},
                              SGuardCase{"TransferProfiles", &CallTransfer, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"GetProfileConfig", &CallGetProfileConfig, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"SaveProfiles", &CallSave, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"SetProfileConfig", &CallSetProfileConfig, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"GetResolution", &CallGetResolution, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"SetPacketSize", &CallSetPacketSize, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"GetFeature", &CallGetFeature, ERROR_GENERAL_WHILE_LOAD_PROFILE},
                              SGuardCase{"SetPartialProfile without a window", &CallSetPartialProfileWithoutWindow,
                                         ERROR_GENERAL_POINTER_MISSING}})
    EXPECT_EQ(c.Call(m_Handle, other.c_str()), c.nWhileLoaded) << c.Name;
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 0);
  EXPECT_FALSE(std::filesystem::exists(other));
  // The refused calls changed nothing: the file still plays from its start.
  std::vector<Bytes> records;
  ASSERT_NO_FATAL_FAILURE(ReadAll(m_Handle, PURE_PROFILE, 1040, &records));
  EXPECT_EQ(records.size(), nCount);

  ASSERT_EQ(s_LoadProfiles(m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(CallSetResolution(m_Handle, nullptr), 1);
  int nConfig = 0;
  EXPECT_EQ(s_GetProfileConfig(m_Handle, &nConfig), 1);
  EXPECT_EQ(nConfig, PURE_PROFILE);
  EXPECT_EQ(CallSetProfileConfig(m_Handle, nullptr), 1);
  EXPECT_GT(CallTransfer(m_Handle, nullptr), 1);
  EXPECT_EQ(CallSave(m_Handle, other.c_str()), 1);
  EXPECT_EQ(s_SaveProfiles(m_Handle, nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
}

TEST_F(Recording, TransferAndRecordingRefuseWhatWouldBreakThem) {
  const std::string file = m_Directory.File("guarded.vks");
  size_t nCount = 0;
  ASSERT_NO_FATAL_FAILURE(MakePureRecording(file, &nCount));
  const std::string next = m_Directory.File("next.vks");
  EXPECT_EQ(s_SaveProfiles(m_Handle, next.c_str(), FILE_TYPE_VKS), ERROR_FILE_TRANSFER_NOT_ACTIVE);

  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  PartialProfile partial{};
  unsigned int nRearrangement = 0;
  EXPECT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, nullptr, nullptr, &nRearrangement),
            ERROR_GENERAL_TRANSFER_ACTIVE);
  ASSERT_EQ(s_SaveProfiles(m_Handle, next.c_str(), FILE_TYPE_VKS), 1);
  EXPECT_EQ(s_SetProfileConfig(m_Handle, PROFILE), ERROR_GENERAL_WHILE_SAVE_PROFILE);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 20; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  // The recording outlives its transfer and still keeps the file from
  // loading and the settings it was started with from changing.
  EXPECT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, nullptr, nullptr, &nRearrangement),
            ERROR_FILE_SAVING_ACTIVE);
  EXPECT_EQ(s_SetResolution(m_Handle, 512), ERROR_GENERAL_WHILE_SAVE_PROFILE);
  PartialProfile whole = {0, 0, 256, 64};
  EXPECT_EQ(s_SetPartialProfile(m_Handle, &whole), ERROR_GENERAL_WHILE_SAVE_PROFILE);
  ASSERT_EQ(s_SaveProfiles(m_Handle, nullptr, FILE_TYPE_VKS), 1);
  EXPECT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  EXPECT_EQ(s_LoadProfiles(m_Handle, file.c_str(), &partial, nullptr, nullptr, &nRearrangement),
            static_cast<int>(nCount));
}

// ---- the handle goes away while recording ----

enum class EEnd { DeleteHandle, Disconnect };

class HandleEndsWhileRecording : public Recording, public ::testing::WithParamInterface<EEnd> {};

TEST_P(HandleEndsWhileRecording, FileKeepsWholeRecordsThatLoadBack) {
  ASSERT_EQ(s_SetResolution(m_Handle, 256), 1);
  ASSERT_EQ(s_SetProfileConfig(m_Handle, PURE_PROFILE), 1);
  CReceived &received = CopyingReceiver();
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  const std::string file = m_Directory.File("ended.vks");
  ASSERT_EQ(s_SaveProfiles(m_Handle, file.c_str(), FILE_TYPE_VKS), 1);
  // Enough profiles for some write buffers to have reached the file.
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 350; }, 30000));
  if (GetParam() == EEnd::DeleteHandle) {
    ASSERT_EQ(s_DelDevice(m_Handle), 1);
    m_Handle = nullptr;
  } else {
    ASSERT_EQ(s_Disconnect(m_Handle), 1);
    // Nothing new reaches the recorder; a buffer handed over before may
    // still be on its way to the disk.
    ASSERT_TRUE(WaitFor([&] {
      VKSStreamStatistics statistics{};
      return VKS_GetStreamStatistics(m_Handle, &statistics) == 1 && statistics.BytesWritten > 0 &&
             std::filesystem::exists(file) && std::filesystem::file_size(file) == 10 + statistics.BytesWritten;
    }));
  }
  const size_t nReceived = received.Count.load();

  auto loadBack = [&](std::vector<Bytes> *pRecords) {
    ASSERT_TRUE(std::filesystem::exists(file));
    const uint64_t nSize = std::filesystem::file_size(file);
    ASSERT_GT(nSize, 10u);
    ASSERT_EQ((nSize - 10) % 1040, 0u) << nSize;
    CPlayer player;
    PartialProfile partial{};
    int nConfig = 0;
    unsigned int nRearrangement = 0;
    ASSERT_EQ(s_LoadProfiles(player.Handle, file.c_str(), &partial, &nConfig, nullptr, &nRearrangement),
              static_cast<int>((nSize - 10) / 1040));
    EXPECT_EQ(nConfig, PURE_PROFILE);
    ASSERT_NO_FATAL_FAILURE(ReadAll(player.Handle, PURE_PROFILE, 1040, pRecords));
    ASSERT_EQ(pRecords->size(), (nSize - 10) / 1040);
    for (size_t i = 1; i < pRecords->size(); ++i)
      ASSERT_GT(CounterAt((*pRecords)[i].data(), 1040), CounterAt((*pRecords)[i - 1].data(), 1040)) << i;
  };
  std::vector<Bytes> records;
  ASSERT_NO_FATAL_FAILURE(loadBack(&records));
  if (GetParam() == EEnd::Disconnect) {
    // The recording is still open; stopping it stores what it holds.
    ASSERT_EQ(s_SaveProfiles(m_Handle, nullptr, FILE_TYPE_VKS), 1);
    records.clear();
    ASSERT_NO_FATAL_FAILURE(loadBack(&records));
  }
  // The file ends with the last profile the callback got.
  EXPECT_EQ(received.Count.load(), nReceived) << "nothing arrives after the end";
  SMatch match;
  ASSERT_NO_FATAL_FAILURE(MatchCopies(records, received, &match));
  EXPECT_EQ(match.nLast + 1, nReceived);
  if (GetParam() == EEnd::Disconnect) {
    VKSStreamStatistics statistics{};
    ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
    EXPECT_EQ(match.nMissing, statistics.ProfilesDroppedByRecorder);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, HandleEndsWhileRecording, ::testing::Values(EEnd::DeleteHandle, EEnd::Disconnect),
                         [](const ::testing::TestParamInfo<EEnd> &info) {
                           return info.param == EEnd::DeleteHandle ? std::string("DeleteHandle")
                                                                   : std::string("Disconnect");
                         });

// ---- stream statistics ----

class BusLosses : public Recording, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BusLosses, StatisticsCountReceivedAndLostProfilesOfEachTransfer) {
  const uint32_t nDrops = GetParam();
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 100; }));
  m_Scanner.Stream().DropNextFrames(nDrops);
  ASSERT_TRUE(WaitFor([&] { return m_Scanner.Stream().FramesLost() >= nDrops; }));
  // Frames sent before the drops may still be on their way; wait for one
  // sent after them, and for a few hundred in all.
  const uint64_t nSentBeforeDrops = m_Scanner.Stream().FramesSent();
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() > nSentBeforeDrops && received.Count.load() >= 300; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  ASSERT_EQ(m_Scanner.Stream().FramesLost(), nDrops);

  VKSStreamStatistics statistics{};
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  EXPECT_EQ(statistics.ProfilesReceived, received.Count.load());
  EXPECT_EQ(statistics.ProfilesLostOnBus, nDrops);
  const std::vector<uint32_t> counters = received.CountersCopy();
  uint64_t nGaps = 0;
  for (size_t i = 1; i < counters.size(); ++i)
    nGaps += (counters[i] - counters[i - 1] - 1) & 0xFFFFFFu;
  EXPECT_EQ(nGaps, nDrops);

  // The next transfer counts from its own start.
  CReceived &next = NewReceiver();
  RegisterReceiver(next);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return next.Count.load() >= 20; }));
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
  ASSERT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
  EXPECT_EQ(statistics.ProfilesReceived, next.Count.load());
  EXPECT_EQ(statistics.ProfilesLostOnBus, 0u);
}

INSTANTIATE_TEST_SUITE_P(Drops, BusLosses, ::testing::Values(0u, 1u, 5u));

} // namespace
