// AVI recordings: the frames and the parameter string a save writes, what
// ffprobe and ffmpeg make of them, and playback of our own files and of
// files another program wrote, with and without the parameter string.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/RunCommand.h"
#include "common/WaitFor.h"
#include "recording/AviFile.h"
#include "recording/AviParameters.h"
#include "recording/RecorderOwner.h"

using namespace vks_test;

namespace {

// Output of a shell command; *pOk tells whether it succeeded.
std::string Output(const std::string &command, bool *pOk = nullptr) {
  std::string output;
  const bool bOk = RunCommand(command, &output);
  if (pOk != nullptr)
    *pOk = bOk;
  return output;
}

bool HaveFfmpeg() { return HaveTool("ffprobe") && HaveTool("ffmpeg"); }

// One value of ffprobe's stream entries, e.g. "width".
std::string Probe(const std::string &path, const std::string &entry) {
  std::string value = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entry +
                             " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  return value;
}

// The INFO comment text of a file as a 64-byte field.
std::string CommentOf(const std::string &path) {
  char text[vks::kAviParameterLength];
  vks::FindAviComment(path, text);
  return std::string(text, strnlen(text, sizeof(text)));
}

class AviRecording : public ::testing::Test {
protected:
  AviRecording() { m_Owner.StartTransfer(CONTINUOUS_TRANSFER); }
  // Loads path on the owner (no transfer may run then).
  int Load(const std::string &path) {
    m_Owner.m_TransferProfileType = 255;
    return m_Owner.LoadProfiles(path.c_str(), &m_Partial, &m_Config, &m_ScannerType, &m_Rearrangement);
  }
  int Read(std::vector<unsigned char> &buffer, int ProfileConfig) {
    return m_Owner.Recorder().GetActualProfile(buffer.data(), static_cast<unsigned int>(buffer.size()), ProfileConfig,
                                               nullptr);
  }

  CTempDirectory m_Directory;
  std::string m_File = m_Directory.File("scan.avi");
  RecorderOwner m_Owner;
  PartialProfile m_Partial = {};
  int m_Config = -1;
  int m_ScannerType = -1;
  unsigned int m_Rearrangement = 7;
};

TEST_F(AviRecording, PureProfilesBecomeGreyFramesAndPlayBackUnchanged) {
  m_Owner.m_Resolution = 640;
  m_Owner.m_PartialProfile = {0, 0, 640, 64};
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_AVI), 1);
  std::vector<std::vector<unsigned char>> fed;
  for (uint32_t n = 0; n < 25; ++n) {
    fed.push_back(PureProfile(640, n + 1));
    m_Owner.Feed(fed.back());
  }
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_AVI), 1);

  // Fields 4 to 7: flags with the trailer rows, start point, start point
  // data of main reflection 0, and an empty last field.
  EXPECT_EQ(CommentOf(m_File), "1\tVKS4100-100 v17-3F\t00012345\t82\t0000\t0004\t");
  if (HaveFfmpeg()) {
    EXPECT_EQ(Probe(m_File, "width"), "4");
    EXPECT_EQ(Probe(m_File, "height"), "648");
    EXPECT_EQ(Probe(m_File, "nb_read_frames"), "25");
    EXPECT_EQ(Probe(m_File, "codec_name"), "rawvideo");
    // ffmpeg shows the top row first: point 0's X, most significant byte
    // first, then its Z.
    bool bOk = false;
    const std::string pixels =
        Output("ffmpeg -v error -i '" + m_File + "' -frames:v 1 -f rawvideo -pix_fmt gray -", &bOk);
    ASSERT_TRUE(bOk);
    ASSERT_EQ(pixels.size(), 2592u);
    const std::vector<unsigned char> &first = fed[0];
    EXPECT_EQ(static_cast<unsigned char>(pixels[0]), first[1]);
    EXPECT_EQ(static_cast<unsigned char>(pixels[1]), first[0]);
    EXPECT_EQ(static_cast<unsigned char>(pixels[2]), first[3]);
    // Trailer row 0 holds the trailer's first word in record order.
    EXPECT_EQ(static_cast<unsigned char>(pixels[640 * 4 + 0]), first[640 * 4 + 0]);
    EXPECT_EQ(static_cast<unsigned char>(pixels[640 * 4 + 1]), first[640 * 4 + 1]);
    EXPECT_EQ(static_cast<unsigned char>(pixels[640 * 4 + 2]), 0);
  }

  ASSERT_EQ(Load(m_File), 25);
  EXPECT_EQ(m_Config, PURE_PROFILE);
  EXPECT_EQ(m_ScannerType, 1);
  EXPECT_EQ(m_Partial.PointCount, 640u);
  EXPECT_EQ(m_Partial.PointDataWidth, 4u);
  EXPECT_EQ(m_Partial.StartPointData, 4u);
  EXPECT_EQ(m_Rearrangement, 0u);
  std::vector<unsigned char> record(640 * 4 + 16);
  for (uint32_t n = 0; n < 25; ++n) {
    ASSERT_EQ(Read(record, PURE_PROFILE), static_cast<int>(record.size())) << n;
    EXPECT_EQ(record, fed[n]) << "record " << n;
  }
  EXPECT_EQ(Read(record, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);
  unsigned int nActual = 0, nMax = 0;
  ASSERT_EQ(m_Owner.LoadProfilesGetPos(&nActual, &nMax), 1);
  EXPECT_EQ(nActual, 25u);
  EXPECT_EQ(nMax, 25u);
  EXPECT_EQ(m_Owner.LoadProfilesSetPos(26), ERROR_FILE_POSITION_TOO_HIGH);
  ASSERT_EQ(m_Owner.LoadProfilesSetPos(24), 1);
  ASSERT_EQ(Read(record, PURE_PROFILE), static_cast<int>(record.size()));
  EXPECT_EQ(record, fed[24]);
}

TEST_F(AviRecording, ContainersBecome32BitFramesAndPlayBackAsContainers) {
  m_Owner.m_ProfileConfig = PROFILE;
  m_Owner.StartTransfer(CONTINUOUS_CONTAINER_MODE);
  m_Owner.m_ContainerWidth = 512;
  m_Owner.m_ContainerHeight = 100;
  m_Owner.m_Rearrangement = 0x00108003u;
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_AVI), 1);
  std::vector<std::vector<unsigned char>> fed;
  for (int n = 0; n < 3; ++n) {
    std::vector<unsigned char> container(51200);
    for (size_t i = 0; i < container.size(); ++i)
      container[i] = static_cast<unsigned char>(i * 7 + n * 31 + i / 512);
    fed.push_back(container);
    m_Owner.Recorder().NewProfile(container.data(), static_cast<unsigned int>(container.size()));
  }
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_AVI), 1);
  EXPECT_EQ(CommentOf(m_File), "1\tVKS4100-100 v17-3F\t00012345\t01\t0000\t0000\t00108003");
  if (HaveFfmpeg()) {
    EXPECT_EQ(Probe(m_File, "width"), "256");
    EXPECT_EQ(Probe(m_File, "height"), "100");
    EXPECT_EQ(Probe(m_File, "nb_read_frames"), "3");
  }
  ASSERT_EQ(Load(m_File), 3);
  EXPECT_EQ(m_Rearrangement, 0x00108003u);
  EXPECT_EQ(m_Partial.PointCount, 100u);
  EXPECT_EQ(m_Partial.PointDataWidth, 512u);
  std::vector<unsigned char> buffer(51200);
  EXPECT_EQ(Read(buffer, PURE_PROFILE), ERROR_TRANSFER_CANNOT_CONVERT);
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(Read(buffer, PROFILE), 51200) << n;
    EXPECT_EQ(buffer, fed[n]) << "container " << n;
  }
}

// Files another program wrote, without our parameter string: the frame size
// decides what they hold.
TEST_F(AviRecording, FilesWithoutParametersAreTakenByTheirFrameSize) {
  if (!HaveFfmpeg())
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string pure = m_Directory.File("other-4x1024.avi");
  bool bOk = false;
  // 8-bit frames with a palette, which ffmpeg stores top-down.
  Output("ffmpeg -v error -f lavfi -i testsrc=size=4x1024:rate=15 -frames:v 2 -c:v rawvideo -pix_fmt pal8 "
         "-f avi -y '" +
             pure + "' 2>&1",
         &bOk);
  ASSERT_TRUE(bOk);
  // The palette indices of the first frame, top row first (the palette follows).
  std::string pixels = Output("ffmpeg -v error -i '" + pure + "' -frames:v 1 -f rawvideo -pix_fmt pal8 -", &bOk);
  ASSERT_TRUE(bOk);
  ASSERT_GE(pixels.size(), 4096u);
  pixels.resize(4096);
  ASSERT_EQ(Load(pure), 2);
  EXPECT_EQ(m_Config, PURE_PROFILE);
  EXPECT_EQ(m_Partial.PointCount, 1024u);
  EXPECT_EQ(m_Partial.StartPointData, 4u);
  EXPECT_EQ(m_ScannerType, 1);
  std::vector<unsigned char> record(1024 * 4 + 16);
  ASSERT_EQ(Read(record, PURE_PROFILE), static_cast<int>(record.size()));
  // Point k is the k-th row from the top, its values turned least
  // significant byte first; the trailer is zero.
  for (size_t k = 0; k < 1024; k += 97) {
    EXPECT_EQ(record[4 * k], static_cast<unsigned char>(pixels[4 * k + 1])) << k;
    EXPECT_EQ(record[4 * k + 1], static_cast<unsigned char>(pixels[4 * k])) << k;
    EXPECT_EQ(record[4 * k + 2], static_cast<unsigned char>(pixels[4 * k + 3])) << k;
  }
  EXPECT_EQ(std::vector<unsigned char>(record.end() - 16, record.end()), std::vector<unsigned char>(16, 0));

  ASSERT_EQ(m_Owner.LoadProfiles(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  const std::string odd = m_Directory.File("other-64x100.avi");
  Output("ffmpeg -v error -f lavfi -i testsrc=size=64x100:rate=15 -frames:v 1 -c:v rawvideo -pix_fmt pal8 "
         "-f avi -y '" +
             odd + "' 2>&1",
         &bOk);
  ASSERT_TRUE(bOk);
  EXPECT_EQ(Load(odd), ERROR_FILE_WRONG_HEADER);
  EXPECT_FALSE(m_Owner.m_bLoadingActive);
}

// A parameter string whose device name is shorter than 12 characters (as
// other writers and older recordings have it) does not decode: the frame
// size decides, and 16 x 264 is no frame size of a profile.
TEST_F(AviRecording, ShortDeviceNameInTheFileLeavesTheFrameSizeToDecide) {
  char text[vks::kAviParameterLength] = {};
  const std::string parameters = "1\tVKS4100-100\t00012345\t83\t0000\t0020\t";
  std::memcpy(text, parameters.data(), parameters.size());
  unsigned char comment[vks::kAviCommentLength];
  vks::BuildAviComment(text, comment);
  std::vector<unsigned char> format(40 + 1024, 0);
  format[0] = 40;
  format[4] = 16;
  format[8] = 264 & 0xFF;
  format[9] = 264 >> 8;
  format[12] = 1;
  format[14] = 8;
  vks::CAviFile file;
  ASSERT_EQ(file.Create(m_File), 0);
  ASSERT_EQ(file.WriteData(vks::AviFourCC('L', 'I', 'S', 'T'), comment, sizeof(comment)), 0);
  ASSERT_EQ(file.CreateStream(vks::AviStreamInfo()), 0);
  ASSERT_EQ(file.SetFormat(format.data(), static_cast<uint32_t>(format.size())), 0);
  const std::vector<unsigned char> frame(16 * 264, 0x33);
  ASSERT_EQ(file.WriteFrame(0, frame.data(), static_cast<uint32_t>(frame.size()), nullptr, nullptr), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Load(m_File), ERROR_FILE_WRONG_HEADER);
}

// Every recording loads back with its configuration and scanner type,
// whatever the length of the device name (10 characters for the type-25
// scanner, 11 for a short type-100 one, far more than the string's 64 bytes
// can hold with the other fields), and whatever the rearrangement register
// holds during a container recording (0 after connect).
struct RoundTripCase {
  const char *DeviceName;
  int ScannerType;
  int ProfileConfig;
  bool bContainers;
  uint32_t Rearrangement;
};

TEST_F(AviRecording, EveryRecordingLoadsBackWithItsLayoutAndScannerType) {
  const RoundTripCase cases[] = {
      {"VKS4100-25", SCANNER_TYPE_25, PURE_PROFILE, false, 0},
      {"VKS4100-25", SCANNER_TYPE_25, QUARTER_PROFILE, false, 0},
      {"VKS4100-25", SCANNER_TYPE_25, PROFILE, false, 0},
      {"VKS4100-25", SCANNER_TYPE_25, PROFILE, true, 0x0011A007},
      {"VKS4100-100", SCANNER_TYPE_100, PURE_PROFILE, false, 0},
      {"VKS4100-100 with a name far too long for the comment", SCANNER_TYPE_100, PROFILE, true, 0x0011A007},
      {"VKS4100-100 v17-3F", SCANNER_TYPE_100, PROFILE, true, 0},
      {"VKS4100-25", SCANNER_TYPE_25, PROFILE, true, 0},
  };
  for (const RoundTripCase &c : cases) {
    SCOPED_TRACE(std::string(c.DeviceName) + ", configuration " + std::to_string(c.ProfileConfig) +
                 (c.bContainers ? ", containers " + std::to_string(c.Rearrangement) : ""));
    RecorderOwner owner;
    owner.m_DeviceName = c.DeviceName;
    owner.m_ProfileConfig = c.ProfileConfig;
    owner.m_Resolution = 64;
    owner.m_PartialProfile = {0, 0, 64, 64};
    owner.m_Rearrangement = c.Rearrangement;
    owner.m_ContainerWidth = 32;
    owner.m_ContainerHeight = 10;
    owner.StartTransfer(c.bContainers ? CONTINUOUS_CONTAINER_MODE : CONTINUOUS_TRANSFER);
    const size_t nSize = c.bContainers                        ? 32 * 10
                         : c.ProfileConfig == PURE_PROFILE    ? 64 * 4 + 16
                         : c.ProfileConfig == QUARTER_PROFILE ? 65 * 16
                                                              : 64 * 64;
    ASSERT_EQ(owner.SaveProfiles(m_File.c_str(), FILE_TYPE_AVI), 1);
    std::vector<std::vector<unsigned char>> fed;
    for (int n = 0; n < 3; ++n) {
      std::vector<unsigned char> profile(nSize);
      for (size_t i = 0; i < nSize; ++i)
        profile[i] = static_cast<unsigned char>(i * 5 + n * 17 + i / 64);
      fed.push_back(profile);
      owner.Feed(profile);
    }
    ASSERT_EQ(owner.SaveProfiles(nullptr, FILE_TYPE_AVI), 1);

    owner.m_TransferProfileType = 255;
    PartialProfile partial = {};
    int nConfig = -1, nScannerType = -1;
    unsigned int nRearrangement = 7;
    ASSERT_EQ(owner.LoadProfiles(m_File.c_str(), &partial, &nConfig, &nScannerType, &nRearrangement), 3);
    EXPECT_EQ(nConfig, c.bContainers ? PROFILE : c.ProfileConfig);
    EXPECT_EQ(nScannerType, c.ScannerType);
    EXPECT_EQ(nRearrangement, c.Rearrangement);
    EXPECT_EQ(partial.PointCount, c.bContainers ? 10u : 64u);
    std::vector<unsigned char> buffer(nSize);
    for (int n = 0; n < 3; ++n) {
      ASSERT_EQ(owner.Recorder().GetActualProfile(buffer.data(), static_cast<unsigned int>(buffer.size()),
                                                  c.bContainers ? PROFILE : c.ProfileConfig, nullptr),
                static_cast<int>(nSize))
          << n;
      EXPECT_EQ(buffer, fed[n]) << "record " << n;
    }
  }
}

// The stored stream header: what the recording states, and 0 in every field
// it does not.
TEST_F(AviRecording, StreamHeaderHoldsTheStatedFieldsAndZeroElsewhere) {
  m_Owner.m_Resolution = 640;
  m_Owner.m_PartialProfile = {0, 0, 640, 64};
  ASSERT_EQ(m_Owner.SaveProfiles(m_File.c_str(), FILE_TYPE_AVI), 1);
  for (uint32_t n = 0; n < 5; ++n)
    m_Owner.Feed(PureProfile(640, n));
  ASSERT_EQ(m_Owner.SaveProfiles(nullptr, FILE_TYPE_AVI), 1);
  const std::vector<unsigned char> bytes = FileBytes(m_File);
  const auto strh = std::search(bytes.begin(), bytes.end(), std::begin("strh"), std::end("strh") - 1);
  ASSERT_NE(strh, bytes.end());
  const size_t nAt = static_cast<size_t>(strh - bytes.begin()) + 8;
  ASSERT_LE(nAt + 56, bytes.size());
  auto u32 = [&](size_t n) {
    return uint32_t(bytes[nAt + n]) | uint32_t(bytes[nAt + n + 1]) << 8 | uint32_t(bytes[nAt + n + 2]) << 16 |
           uint32_t(bytes[nAt + n + 3]) << 24;
  };
  struct Field {
    const char *Name;
    size_t Offset;
    uint32_t Value;
  };
  const Field fields[] = {
      {"type", 0, vks::AviFourCC('v', 'i', 'd', 's')},
      {"handler", 4, 0},
      {"flags", 8, 0},
      {"priority and language", 12, 0},
      {"initial frames", 16, 0},
      {"scale", 20, 1},
      {"rate", 24, 15},
      {"start", 28, 0},
      {"length", 32, 5},
      {"suggested buffer size", 36, 4 * 648},
      {"quality", 40, 0},
      {"sample size", 44, 0},
      {"frame left and top", 48, 0},
      {"frame right and bottom", 52, 4 | 648u << 16},
  };
  for (const Field &field : fields)
    EXPECT_EQ(u32(field.Offset), field.Value) << field.Name;
}

// ffmpeg writes grey frames as 'Y800', not as the uncompressed bitmaps a
// recording holds: such a file is refused as one that cannot be opened, as
// a file of any other compression is.
TEST_F(AviRecording, GreyFramesOfAnotherProgramAreNotRead) {
  if (!HaveFfmpeg())
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string grey = m_Directory.File("grey-4x1024.avi");
  bool bOk = false;
  Output("ffmpeg -v error -f lavfi -i testsrc=size=4x1024:rate=15 -frames:v 2 -c:v rawvideo -pix_fmt gray "
         "-f avi -y '" +
             grey + "' 2>&1",
         &bOk);
  ASSERT_TRUE(bOk);
  ASSERT_EQ(Probe(grey, "codec_tag_string"), "Y800");
  EXPECT_EQ(Load(grey), ERROR_FILE_CANNOT_OPEN);
  EXPECT_FALSE(m_Owner.m_bLoadingActive);
}

// A recording that ends on a full disk (here the process's file size
// limit, in a child process) keeps every frame that reached the file, and
// its statistics count those frames as written and only the others as
// dropped.
TEST_F(AviRecording, RecordingEndedByAFullDiskLoadsWithEveryFrameInTheFile) {
  constexpr uint32_t kProfiles = 200;
  constexpr size_t kFrame = 4 * (640 + 8);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000}; // about 37 frames
    setrlimit(RLIMIT_FSIZE, &limit);
    int nExit = 0;
    {
      RecorderOwner owner;
      owner.m_BufferSize = 20;
      owner.m_Resolution = 640;
      owner.m_PartialProfile = {0, 0, 640, 64};
      owner.StartTransfer(CONTINUOUS_TRANSFER);
      StopWindow window(owner);
      if (owner.SaveProfiles(m_File.c_str(), FILE_TYPE_AVI) != 1)
        _exit(2);
      // One buffer at a time, each written before the next fills, so that
      // only the full disk loses profiles.
      uint32_t nFed = 0;
      while (nFed < kProfiles && owner.Recorder().IsSaving()) {
        for (uint32_t i = 0; i < 20; ++i, ++nFed)
          owner.Feed(PureProfile(640, nFed));
        WaitFor([&] {
          return owner.Recorder().Statistics().nBytesWritten >= nFed * kFrame || !owner.Recorder().IsSaving();
        });
      }
      const std::vector<intptr_t> codes = window.Take(5000);
      owner.SaveProfiles(nullptr, FILE_TYPE_AVI);
      VKSStreamStatistics statistics{};
      owner.GetStreamStatistics(&statistics);
      owner.m_TransferProfileType = 255;
      PartialProfile partial;
      unsigned int nRearrangement = 0;
      const int nCount = owner.LoadProfiles(m_File.c_str(), &partial, nullptr, nullptr, &nRearrangement);
      if (codes != std::vector<intptr_t>{ERROR_STOPSAVING} || statistics.WriteFailures != 1)
        nExit = 3;
      else if (nCount <= 0)
        nExit = 4;
      else if (statistics.BytesWritten != nCount * kFrame)
        nExit = 5;
      else if (nFed >= kProfiles || statistics.ProfilesDroppedByRecorder != nFed - nCount)
        nExit = 6;
    }
    _exit(nExit);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "2: start refused, 3: no notice or no failure counted, 4: file not loaded, "
                                        "5: frames in the file not counted as written, 6: the disk never filled or "
                                        "frames in the file counted as dropped";
  const int nCount = Load(m_File);
  ASSERT_GT(nCount, 20);
  ASSERT_LT(nCount, static_cast<int>(kProfiles));
  std::vector<unsigned char> record(640 * 4 + 16);
  for (int n = 0; n < nCount; ++n) {
    ASSERT_EQ(Read(record, PURE_PROFILE), static_cast<int>(record.size()));
    ASSERT_EQ(RecordNumber(record.data(), record.size()), static_cast<uint32_t>(n));
  }
  EXPECT_EQ(Read(record, PURE_PROFILE), ERROR_TRANSFER_END_OF_FILE);
  if (HaveFfmpeg()) {
    EXPECT_EQ(Probe(m_File, "nb_read_frames"), std::to_string(nCount));
  }
}

struct DecodeCase {
  const char *Text;
  bool bOk;
  int ProfileConfig;
  int ScannerType;
  uint32_t StartPoint, StartPointData, Rearrangement;
  bool bTrailerRows;
};

TEST(AviParameterString, FieldsDecodeOrFail) {
  const DecodeCase cases[] = {
      {"1\tVKS4100-100 v17-3F\t00012345\t82\t0000\t0004\t", true, PURE_PROFILE, 1, 0, 4, 0, true},
      {"1\tVKS4100-25 v17-3F\t00012345\t01\t0000\t0000\t00108003", true, PROFILE, 0, 0, 0, 0x108003, false},
      // Bit 6 (maintenance) changes nothing.
      {"1\tVKS4100-100 v17-3F\t1\tc5\t0010\t0024\t", true, PARTIAL_PROFILE, 1, 0x10, 0x24, 0, true},
      {"1\tVKS4100-100\t00012345\t82\t0000\t0004\t", false, 0, 0, 0, 0, 0, false},          // name of 11 characters
      {"1\tVKS4100-100 v17-3F\t00012345\t82\t0000", false, 0, 0, 0, 0, 0, false},           // five fields
      {"1\t\tVKS4100-100 v17-3F\t00012345\t82\t0000\t0004\t", false, 0, 0, 0, 0, 0, false}, // empty field
      {"", false, 0, 0, 0, 0, 0, false},
  };
  for (const DecodeCase &c : cases) {
    char text[vks::kAviParameterLength] = {};
    std::memcpy(text, c.Text, std::min(std::strlen(c.Text), sizeof(text)));
    vks::AviParameters parameters;
    ASSERT_EQ(vks::DecodeAVIParameterString(text, &parameters), c.bOk) << c.Text;
    if (!c.bOk)
      continue;
    EXPECT_EQ(parameters.ProfileConfig, c.ProfileConfig) << c.Text;
    EXPECT_EQ(parameters.ScannerType, c.ScannerType) << c.Text;
    EXPECT_EQ(parameters.StartPoint, c.StartPoint) << c.Text;
    EXPECT_EQ(parameters.StartPointData, c.StartPointData) << c.Text;
    EXPECT_EQ(parameters.Rearrangement, c.Rearrangement) << c.Text;
    EXPECT_EQ(parameters.bTrailerRows, c.bTrailerRows) << c.Text;
  }
}

TEST(AviParameterString, LongTextIsCutAt64BytesWithoutTerminator) {
  char text[vks::kAviParameterLength];
  vks::FormatAviParameterString("A device name that is far too long for the field of the comment", 7, PROFILE, false,
                                false, 0, 0, false, 0, text);
  EXPECT_EQ(std::string(text, 64),
            std::string("1\tA device name that is far too long for the field of the comment").substr(0, 64));
}

} // namespace
