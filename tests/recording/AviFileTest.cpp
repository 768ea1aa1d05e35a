/*
 * Tests CAviFile by writing AVI files and reading them back, with ffprobe and ffmpeg as an
 * independent check where they are installed. Helpers build a bitmap format, an INFO list and
 * frames with recognisable bytes. WriteAvi then runs the writer in order: Create, an optional
 * WriteData, CreateStream, SetFormat, WriteFrame from index 0 upwards, Close. Reading goes through
 * OpenRead and GetVideoStream before the format, stream info or frames are asked for. Other groups
 * cover calls out of order, size limits, failed writes, unfinished files and damaged copies of a
 * small valid file.
 */
#include "recording/AviFile.h"

#include <gtest/gtest.h>

#include "common/RunCommand.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/TempDirectory.h"

using namespace vks;

namespace {

using Bytes = std::vector<unsigned char>;

// Overwrites four bytes in place, low byte first as RIFF stores numbers. The buffer is not grown,
// so nAt + 4 must lie within it.
void PutU32(Bytes &out, size_t nAt, uint32_t n) {
  for (int i = 0; i < 4; ++i)
    out[nAt + i] = static_cast<unsigned char>(n >> (8 * i));
}
uint32_t GetU32(const Bytes &in, size_t nAt) {
  // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t(in[nAt]) | uint32_t(in[nAt + 1]) << 8 | uint32_t(in[nAt + 2]) << 16 | uint32_t(in[nAt + 3]) << 24;
}

// A bitmap information header (40 bytes), then nPalette grey entries i,i,i,i.
Bytes MakeFormat(int32_t nWidth, int32_t nHeight, uint16_t nBits, uint32_t nPalette) {
  Bytes format(40 + 4 * nPalette, 0);
  // Rows are padded to whole 32-bit units. A width of 4 at 8 bits gives (32 + 31) / 32 = 1 unit,
  // so 4 bytes; a width of 256 at 32 bits gives 1024 bytes.
  uint32_t nStride = ((uint32_t(nWidth) * nBits + 31) / 32) * 4;
  PutU32(format, 0, 40);
  PutU32(format, 4, static_cast<uint32_t>(nWidth));
  PutU32(format, 8, static_cast<uint32_t>(nHeight));
  format[12] = 1; // planes
  format[14] = static_cast<unsigned char>(nBits);
  // A negative height means rows stored top-down, so the image size is computed from its absolute
  // value.
  PutU32(format, 20, nStride * static_cast<uint32_t>(nHeight < 0 ? -nHeight : nHeight));
  PutU32(format, 32, nPalette);
  for (uint32_t i = 0; i < nPalette; ++i)
    for (int k = 0; k < 4; ++k)
      format[40 + 4 * i + k] = static_cast<unsigned char>(i);
  return format;
}

// The 76-byte INFO list with one ICMT subchunk of 64 text bytes.
Bytes MakeInfoList(const std::string &text) {
  // The 76 bytes are the list type (4), the subchunk id (4), its size (4) and the text (64). The
  // LIST id and outer size are not included, since WriteData gets the id as a separate argument.
  Bytes info(76, 0);
  std::memcpy(info.data(), "INFOICMT", 8);
  PutU32(info, 8, 64);
  // At most 63 characters are copied, so the zero-filled buffer always leaves a terminating zero
  // in the 64-byte text.
  std::memcpy(info.data() + 12, text.data(), std::min<size_t>(text.size(), 63));
  return info;
}

// Everything WriteAvi needs for one file. Frame sizes are free and need not match the format,
// which lets tests write odd-sized frames.
struct WriteJob {
  Bytes Format;
  std::vector<Bytes> Frames;
  std::string Comment; // none when empty
  AviStreamInfo Info;
};

// A failed ASSERT returns from this function only, so the calling test carries on and meets the
// incomplete file in its own checks.
void WriteAvi(const std::string &path, const WriteJob &job) {
  CAviFile file;
  ASSERT_EQ(file.Create(path), 0);
  if (!job.Comment.empty()) {
    Bytes info = MakeInfoList(job.Comment);
    ASSERT_EQ(file.WriteData(AviFourCC('L', 'I', 'S', 'T'), info.data(), static_cast<uint32_t>(info.size())), 0);
  }
  ASSERT_EQ(file.CreateStream(job.Info), 0);
  ASSERT_EQ(file.SetFormat(job.Format.data(), static_cast<uint32_t>(job.Format.size())), 0);
  for (size_t i = 0; i < job.Frames.size(); ++i) {
    // Starting from -1 makes sure that WriteFrame fills in both counts. The byte count is the size
    // the caller passed, without any padding.
    int32_t nSamples = -1, nBytes = -1;
    ASSERT_EQ(file.WriteFrame(static_cast<uint32_t>(i), job.Frames[i].data(),
                              static_cast<uint32_t>(job.Frames[i].size()), &nSamples, &nBytes),
              0);
    EXPECT_EQ(nSamples, 1);
    EXPECT_EQ(nBytes, static_cast<int32_t>(job.Frames[i].size()));
  }
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Close(), 0); // a second close does nothing
}

Bytes ReadBytes(const std::string &path) {
  std::string s = ReadFileBytes(path);
  return Bytes(s.begin(), s.end());
}
void WriteBytes(const std::string &path, const Bytes &bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Searches byte by byte without regard to chunk boundaries, so frame data that happens to contain
// the same four bytes would match too. Returns npos when there is no match.
size_t Find(const Bytes &in, const char *fourcc, size_t nFrom = 0) {
  auto it = std::search(in.begin() + static_cast<std::ptrdiff_t>(nFrom), in.end(), fourcc, fourcc + 4);
  return it == in.end() ? std::string::npos : static_cast<size_t>(it - in.begin());
}

// ---- the independent peer ----

// ffprobe's view of the first video stream and the container's comment.
std::map<std::string, std::string> Probe(const std::string &path) {
  std::string output;
  std::map<std::string, std::string> values;
  // With -count_frames, ffprobe reads the frames and reports how many it got in nb_read_frames, so
  // the number does not merely repeat the header. The path sits in single quotes and must not
  // contain one itself.
  EXPECT_TRUE(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,pix_fmt,nb_read_frames:format_tags=comment "
                         "-of default=noprint_wrappers=1 '" +
                             path + "'",
                         &output));
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first equals sign splits a line, so a comment text may contain more of them. The
    // container comment arrives under the key "TAG:comment".
    size_t nEqual = line.find('=');
    if (nEqual != std::string::npos)
      values[line.substr(0, nEqual)] = line.substr(nEqual + 1);
  }
  return values;
}

// Returns the raw pixels of all frames one after another, with nothing between them, so frame f
// starts at f times the decoded frame size.
std::string Decode(const std::string &path, const char *pixelFormat) {
  std::string output;
  EXPECT_TRUE(RunCommand(
      std::string("ffmpeg -nostdin -v error -i '") + path + "' -f rawvideo -pix_fmt " + pixelFormat + " -", &output));
  return output;
}

// GTEST_SKIP returns from the function it is expanded in. This therefore has to be a macro, and it
// has to stand in the test body, before any work that needs the tools.
#define REQUIRE_PEER()                                                                                                 \
  if (!HaveTool("ffprobe") || !HaveTool("ffmpeg"))                                                                     \
  GTEST_SKIP() << "ffprobe/ffmpeg not installed"

// Stored rows are bottom-up (positive height): a decoder shows stored row
// nHeight-1 first. Builds that top-down picture of every frame.
std::string Flipped(const std::vector<Bytes> &frames, size_t nRowBytes) {
  std::string out;
  for (const Bytes &frame : frames) {
    size_t nRows = frame.size() / nRowBytes;
    // The decrement inside the condition lets the unsigned counter visit row 0 and then stop,
    // where a test for r >= 0 would never be false.
    for (size_t r = nRows; r-- > 0;)
      out.append(reinterpret_cast<const char *>(frame.data() + r * nRowBytes), nRowBytes);
  }
  return out;
}

// 8-bit frames of 4x648 where every stored row of every frame differs.
std::vector<Bytes> EightBitFrames(int nFrames) {
  std::vector<Bytes> frames;
  for (int f = 0; f < nFrames; ++f) {
    Bytes frame(4 * 648);
    // Bytes 0 and 1 carry the row number, since 648 rows do not fit in one byte: row 647 is stored
    // as 0x87, 0x02. Byte 2 carries the frame, for example 40 * 3 + 7 = 127 for frame 3.
    for (int r = 0; r < 648; ++r) {
      frame[4 * r + 0] = static_cast<unsigned char>(r & 0xFF);
      frame[4 * r + 1] = static_cast<unsigned char>(r >> 8);
      frame[4 * r + 2] = static_cast<unsigned char>(40 * f + 7);
      frame[4 * r + 3] = static_cast<unsigned char>(255 - (r & 0xFF));
    }
    frames.push_back(frame);
  }
  return frames;
}

class AviFileTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so each test gets its own CTempDirectory
  // and file names may repeat between tests.
  CTempDirectory m_Directory;
};

// ---- files we write, read by the peer ----

TEST_F(AviFileTest, EightBitFileIsReadByPeerAsWritten) {
  REQUIRE_PEER();
  WriteJob job;
  job.Format = MakeFormat(4, 648, 8, 256);
  job.Frames = EightBitFrames(5);
  job.Comment = "scanner 7, gain 3";
  job.Info.Rate = 25;
  std::string path = m_Directory.File("eight.avi");
  WriteAvi(path, job);

  auto probe = Probe(path);
  EXPECT_EQ(probe["codec_name"], "rawvideo");
  EXPECT_EQ(probe["width"], "4");
  EXPECT_EQ(probe["height"], "648");
  EXPECT_EQ(probe["pix_fmt"], "pal8");
  EXPECT_EQ(probe["nb_read_frames"], "5");
  EXPECT_EQ(probe["TAG:comment"], job.Comment);

  // Through the grey palette index i becomes red = green = blue = i. (RGB,
  // not grey output: the peer's palette-to-grey conversion rounds by one.)
  std::string decoded = Decode(path, "rgb24");
  std::string expected;
  // The frames go through Flipped first because the format has a positive height. Each index then
  // becomes three equal bytes, so the expected size is 5 * 4 * 648 * 3 = 38880.
  for (char c : Flipped(job.Frames, 4))
    expected.append(3, c);
  ASSERT_EQ(decoded.size(), 5u * 4 * 648 * 3);
  EXPECT_TRUE(decoded == expected) << "rows not in the order a standard reader shows them";
}

TEST_F(AviFileTest, ThirtyTwoBitFileIsReadByPeerAsWritten) {
  REQUIRE_PEER();
  WriteJob job;
  job.Format = MakeFormat(256, 100, 32, 0);
  for (int f = 0; f < 3; ++f) {
    Bytes frame(256 * 4 * 100);
    // The term i * 7 alone repeats every 256 bytes, which would make all 1024-byte rows equal.
    // Adding i / 1024 shifts each row by one and f * 91 separates the frames, so swapped rows or
    // frames show up.
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<unsigned char>(i * 7 + i / 1024 + f * 91);
    job.Frames.push_back(frame);
  }
  std::string path = m_Directory.File("thirtytwo.avi");
  WriteAvi(path, job);

  auto probe = Probe(path);
  EXPECT_EQ(probe["codec_name"], "rawvideo");
  EXPECT_EQ(probe["width"], "256");
  EXPECT_EQ(probe["height"], "100");
  EXPECT_EQ(probe["pix_fmt"], "bgra");
  EXPECT_EQ(probe["nb_read_frames"], "3");
  std::string decoded = Decode(path, "bgra");
  EXPECT_TRUE(decoded == Flipped(job.Frames, 1024));
}

// ---- files we write, read back by us ----

struct RoundTripCase {
  // One write and read-back run. Comment adds the INFO list, and CloseByDestructor leaves out the
  // Close call to check that destroying the object finishes the file as well.
  const char *Name;
  int Frames;
  size_t FrameSize; // odd sizes need padding in the file
  bool Comment;
  bool CloseByDestructor;
};

class AviRoundTripTest : public AviFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(AviRoundTripTest, ReadsBackWhatWasWritten) {
  const RoundTripCase &c = GetParam();
  WriteJob job;
  job.Format = MakeFormat(4, 648, 8, 256);
  for (int f = 0; f < c.Frames; ++f) {
    Bytes frame(c.FrameSize);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<unsigned char>(i * 13 + f * 101 + i / 256);
    job.Frames.push_back(frame);
  }
  job.Comment = c.Comment ? "odd: " : "";
  job.Info.Handler = AviFourCC('D', 'I', 'B', ' ');
  job.Info.Rate = 30000;
  // 30000 / 1001 is about 29.97 frames per second, a rate that needs both fields to survive. The
  // rectangle spans 5 - 1 = 4 by 650 - 2 = 648, matching the picture, while its four distinct
  // values reveal any mix-up of fields.
  job.Info.Scale = 1001;
  job.Info.FrameLeft = 1;
  job.Info.FrameTop = 2;
  job.Info.FrameRight = 5;
  job.Info.FrameBottom = 650;
  std::string path = m_Directory.File("roundtrip.avi");
  // The writer lives only inside this branch, so its destructor has run before the file is opened
  // for reading below. This path also passes null for both counts of WriteFrame.
  if (c.CloseByDestructor) {
    CAviFile file;
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.CreateStream(job.Info), 0);
    ASSERT_EQ(file.SetFormat(job.Format.data(), static_cast<uint32_t>(job.Format.size())), 0);
    for (int f = 0; f < c.Frames; ++f)
      ASSERT_EQ(file.WriteFrame(f, job.Frames[f].data(), static_cast<uint32_t>(c.FrameSize), nullptr, nullptr), 0);
  } else {
    WriteAvi(path, job);
  }

  CAviFile file;
  ASSERT_EQ(file.OpenRead(path), 0);
  ASSERT_EQ(file.GetVideoStream(), 0);
  // ReadFormat works in two steps: a null buffer asks for the size, then the same variable passes
  // the capacity in and the size out. Here that is 40 + 4 * 256 = 1064 bytes.
  uint32_t nFormatSize = 0;
  ASSERT_EQ(file.ReadFormat(nullptr, &nFormatSize), 0);
  ASSERT_EQ(nFormatSize, job.Format.size());
  // Eight extra bytes of 0xEE follow the format, so a write past its end is noticed.
  Bytes format(nFormatSize + 8, 0xEE);
  ASSERT_EQ(file.ReadFormat(format.data(), &nFormatSize), 0);
  EXPECT_EQ(Bytes(format.begin(), format.begin() + nFormatSize), job.Format);
  EXPECT_EQ(format[nFormatSize], 0xEE); // nothing past the format

  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  EXPECT_EQ(info.Type, AviFourCC('v', 'i', 'd', 's'));
  EXPECT_EQ(info.Handler, job.Info.Handler);
  // The caller never sets Length; the expected value is the number of frames written.
  EXPECT_EQ(info.Length, static_cast<uint32_t>(c.Frames));
  EXPECT_EQ(info.Rate, 30000u);
  EXPECT_EQ(info.Scale, 1001u);
  EXPECT_EQ(info.FrameLeft, 1);
  EXPECT_EQ(info.FrameTop, 2);
  EXPECT_EQ(info.FrameRight, 5);
  EXPECT_EQ(info.FrameBottom, 650);
  if (c.Frames > 0) {
    EXPECT_GE(info.SuggestedBufferSize, c.FrameSize);
  }

  Bytes buffer(c.FrameSize + 16);
  for (int f = 0; f < c.Frames; ++f) {
    uint32_t nBytes = 0;
    ASSERT_EQ(file.ReadFrame(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &nBytes), 0) << f;
    // An odd frame of 101 bytes takes a pad byte in the file, yet the reader must report 101.
    ASSERT_EQ(nBytes, c.FrameSize);
    EXPECT_TRUE(std::equal(job.Frames[f].begin(), job.Frames[f].end(), buffer.begin())) << "frame " << f;
  }
  uint32_t nBytes = 0;
  EXPECT_EQ(file.ReadFrame(c.Frames, buffer.data(), static_cast<uint32_t>(buffer.size()), &nBytes), AVI_ERROR_ARGUMENT);
  // An empty frame is left out, as FrameSize - 1 would wrap around to a huge buffer size. A buffer
  // one byte short gives the same error code as a bad index, but nBytes then tells how much room
  // is needed.
  if (c.Frames > 0 && c.FrameSize > 0) {
    EXPECT_EQ(file.ReadFrame(0, buffer.data(), static_cast<uint32_t>(c.FrameSize - 1), &nBytes), AVI_ERROR_ARGUMENT);
    EXPECT_EQ(nBytes, c.FrameSize); // the size the caller needs
  }
}

// The name given by the lambda becomes part of the test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, AviRoundTripTest,
                         ::testing::Values(RoundTripCase{"FiveFrames", 5, 2592, true, false},
                                           RoundTripCase{"OddSizedFrames", 4, 101, true, false},
                                           RoundTripCase{"OddSizedComment", 3, 2592, false, false},
                                           RoundTripCase{"NoFrames", 0, 2592, false, false},
                                           RoundTripCase{"FinishedByDestructor", 3, 77, false, true}),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- files the peer writes, read by us ----

struct PeerFileCase {
  const char *Name;
  const char *PixelFormat;
  size_t DecodedFrameSize; // the decoder's output per frame (pal8 adds its palette)
};

class AviPeerFileTest : public AviFileTest, public ::testing::WithParamInterface<PeerFileCase> {};

TEST_P(AviPeerFileTest, ReadsFramesAsStored) {
  REQUIRE_PEER();
  const PeerFileCase &c = GetParam();
  std::string path = m_Directory.File("peer.avi"), output;
  // ffmpeg generates its own test pattern, three frames of 4x1024 at 15 per second, so this file
  // owes nothing to the CAviFile writer.
  ASSERT_TRUE(RunCommand(std::string("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=4x1024:rate=15 -frames:v 3 "
                                     "-c:v rawvideo -pix_fmt ") +
                             c.PixelFormat + " -f avi '" + path + "'",
                         &output));

  CAviFile file;
  ASSERT_EQ(file.OpenRead(path), 0);
  ASSERT_EQ(file.GetVideoStream(), 0);
  // 4096 bytes leave ample room for a 40-byte header with a full palette of 256 four-byte entries,
  // 1064 bytes in all.
  Bytes format(4096);
  uint32_t nFormatSize = static_cast<uint32_t>(format.size());
  ASSERT_EQ(file.ReadFormat(format.data(), &nFormatSize), 0);
  ASSERT_GE(nFormatSize, 40u);
  EXPECT_EQ(GetU32(format, 4), 4u);
  int32_t nHeight = static_cast<int32_t>(GetU32(format, 8));
  // Either sign is accepted here, because the sign only tells the row order.
  EXPECT_EQ(nHeight < 0 ? -nHeight : nHeight, 1024);
  EXPECT_EQ(format[14], 8); // bits per pixel
  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  ASSERT_EQ(info.Length, 3u);
  // Only the quotient is compared, so the peer is free to store 15 frames per second as any pair
  // with that ratio.
  EXPECT_EQ(info.Rate / info.Scale, 15u);

  // The peer stores these frames top-down (gray as 'Y800', pal8 with a
  // negative height), and the reader returns the stored bytes unchanged, so
  // they equal the decoder's output row for row.
  std::string decoded = Decode(path, c.PixelFormat);
  ASSERT_EQ(decoded.size(), 3 * c.DecodedFrameSize);
  Bytes buffer(8192);
  for (uint32_t f = 0; f < 3; ++f) {
    uint32_t nBytes = 0;
    ASSERT_EQ(file.ReadFrame(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &nBytes), 0);
    ASSERT_EQ(nBytes, 4u * 1024);
    // The offset steps by the decoder's frame size and the length is the stored size, which skips
    // the palette after each pal8 picture. Frame 1 of pal8 starts at 4096 + 1024 = 5120 and 4096
    // bytes are compared.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + nBytes), decoded.substr(f * c.DecodedFrameSize, nBytes))
        << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AviPeerFileTest,
                         ::testing::Values(PeerFileCase{"Gray", "gray", 4096},
                                           PeerFileCase{"Pal8", "pal8", 4096 + 1024}),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- writer limits and failures ----

AviStreamInfo DefaultInfo() { return AviStreamInfo(); }

TEST_F(AviFileTest, WriterRefusesCallsOutOfOrder) {
  // No palette, so the format is exactly 40 bytes, the smallest size SetFormat takes here; a frame
  // of 4x2 at 8 bits has 8 bytes.
  Bytes format = MakeFormat(4, 2, 8, 0), frame(8, 1);
  CAviFile file;
  EXPECT_EQ(file.WriteFrame(0, frame.data(), 8, nullptr, nullptr), AVI_ERROR_STATE); // nothing created
  ASSERT_EQ(file.Create(m_Directory.File("order.avi")), 0);
  EXPECT_EQ(file.SetFormat(format.data(), 40), AVI_ERROR_STATE); // no stream yet
  ASSERT_EQ(file.CreateStream(DefaultInfo()), 0);
  EXPECT_EQ(file.CreateStream(DefaultInfo()), AVI_ERROR_STATE);                      // one stream only
  EXPECT_EQ(file.WriteFrame(0, frame.data(), 8, nullptr, nullptr), AVI_ERROR_STATE); // no format
  EXPECT_EQ(file.SetFormat(format.data(), 39), AVI_ERROR_ARGUMENT);
  ASSERT_EQ(file.SetFormat(format.data(), 40), 0);

  // Frames must arrive in strict order from 0. The calls below try a first frame numbered 1, a
  // repeat of frame 0 and a jump to 2, and each is refused without ending the recording.
  EXPECT_EQ(file.WriteFrame(1, frame.data(), 8, nullptr, nullptr), AVI_ERROR_ARGUMENT);
  ASSERT_EQ(file.WriteFrame(0, frame.data(), 8, nullptr, nullptr), 0);
  EXPECT_EQ(file.WriteFrame(0, frame.data(), 8, nullptr, nullptr), AVI_ERROR_ARGUMENT);
  EXPECT_EQ(file.WriteFrame(2, frame.data(), 8, nullptr, nullptr), AVI_ERROR_ARGUMENT);
  EXPECT_EQ(file.WriteData(AviFourCC('J', 'U', 'N', 'K'), frame.data(), 8), AVI_ERROR_STATE); // after a frame
  // Frame 1 gets other content than frame 0, so the read-back at the end can tell which of the two
  // was stored.
  frame.assign(8, 2);
  ASSERT_EQ(file.WriteFrame(1, frame.data(), 8, nullptr, nullptr), 0);
  ASSERT_EQ(file.Close(), 0);

  // The same object goes from writing to reading once Close has succeeded.
  ASSERT_EQ(file.OpenRead(m_Directory.File("order.avi")), 0);
  ASSERT_EQ(file.GetVideoStream(), 0);
  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  EXPECT_EQ(info.Length, 2u); // the refused calls left no trace
  Bytes buffer(8);
  uint32_t nBytes = 0;
  ASSERT_EQ(file.ReadFrame(1, buffer.data(), 8, &nBytes), 0);
  EXPECT_EQ(buffer, frame);
}

// A frame that would take the RIFF size past 32 bits is refused before
// anything is written. The data comes from a reserved, never-touched 4 GiB
// mapping, so the calls are honest without using that much memory or disk.
TEST_F(AviFileTest, WriterRefusesFileLargerThanRiffCanHold) {
  const size_t nMapSize = size_t(1) << 32;
  void *pMap = ::mmap(nullptr, nMapSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pMap == MAP_FAILED)
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  // Releases the mapping on every way out of the test, including the returns hidden in ASSERT and
  // GTEST_SKIP. It is declared before the CAviFile, so it is destroyed after it.
  struct Unmap {
    void *p;
    size_t n;
    ~Unmap() { ::munmap(p, n); }
  } unmap{pMap, nMapSize};

  // Everything in the file but the frame data, from a one-frame file of 2 bytes.
  Bytes format = MakeFormat(4, 2, 8, 256), frame(2, 9);
  std::string path = m_Directory.File("limit.avi");
  WriteAvi(path, WriteJob{format, {frame}, "", DefaultInfo()});
  // The overhead covers the headers, the palette, one chunk header and one index entry. The 2-byte
  // frame is even and needs no padding, so subtracting 2 is exact.
  uint64_t nOverhead = ReadBytes(path).size() - 2;
  // The largest even frame for which the RIFF size (file size - 8) still fits.
  uint64_t nLargest = (uint64_t(0xFFFFFFFF) + 8 - nOverhead) & ~uint64_t(1);

  CAviFile file;
  ASSERT_EQ(file.Create(path), 0);
  ASSERT_EQ(file.CreateStream(DefaultInfo()), 0);
  ASSERT_EQ(file.SetFormat(format.data(), static_cast<uint32_t>(format.size())), 0);
  // An odd size of nLargest + 1 needs a pad byte, which takes the file as far as nLargest + 2
  // would. Rounding 0xFFFFFFFF up to even in 32 bits would wrap to 0, so that size checks that the
  // sum is done in a wider type.
  for (uint64_t nSize : {nLargest + 1, nLargest + 2, uint64_t(0xFFFFFFFF)})
    EXPECT_EQ(file.WriteFrame(0, pMap, static_cast<uint32_t>(nSize), nullptr, nullptr), AVI_ERROR_TOO_LARGE) << nSize;
  // This frame uses 2 data bytes, and a second frame costs 8 more for its chunk header and 16 for
  // its index entry. The largest second frame would thus be nLargest - 26, and the size tried next
  // is 2 above that.
  ASSERT_EQ(file.WriteFrame(0, frame.data(), 2, nullptr, nullptr), 0);
  // With one frame in the file, its index entry and chunk header count too.
  EXPECT_EQ(file.WriteFrame(1, pMap, static_cast<uint32_t>(nLargest - 2 - 8 - 16 + 2), nullptr, nullptr),
            AVI_ERROR_TOO_LARGE);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadBytes(path).size(), nOverhead + 2) << "refused frames must leave nothing behind";

  // The largest frame passes the check; the full device then fails the write.
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  // Opening /dev/full succeeds, but writing to it fails for lack of space. Close has to report the
  // failure as well, because no index or header can be stored there.
  ASSERT_EQ(file.Create("/dev/full"), 0);
  ASSERT_EQ(file.CreateStream(DefaultInfo()), 0);
  ASSERT_EQ(file.SetFormat(format.data(), static_cast<uint32_t>(format.size())), 0);
  EXPECT_EQ(file.WriteFrame(0, pMap, static_cast<uint32_t>(nLargest), nullptr, nullptr), AVI_ERROR_FILE);
  EXPECT_EQ(file.Close(), AVI_ERROR_FILE);
}

// A write that fails part way (file size limit, as on a full disk) returns
// AVI_ERROR_FILE; Close then still makes a valid file of the earlier frames.
TEST_F(AviFileTest, FailedWriteLeavesFileOfEarlierFrames) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a file outgrows the limit. With the signal ignored,
  // the write call fails with an error instead, which is what the test needs.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  Bytes format = MakeFormat(4, 648, 8, 256);
  std::vector<Bytes> frames = EightBitFrames(10);
  std::string path = m_Directory.File("full.avi");
  CAviFile file;
  ASSERT_EQ(file.Create(path), 0);
  ASSERT_EQ(file.CreateStream(DefaultInfo()), 0);
  ASSERT_EQ(file.SetFormat(format.data(), static_cast<uint32_t>(format.size())), 0);
  struct rlimit limited = saved;
  // Three frames with their chunk headers take 3 * 2600 = 7800 bytes, and the 1064-byte format
  // alone brings that past 8000, so the ten frames cannot all fit.
  limited.rlim_cur = 8000; // room for the header and about two frames
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  uint32_t nWritten = 0;
  int nResult = 0;
  // The counter moves on only after a success, so it ends as the number of accepted frames and
  // nResult keeps the code of the failed call.
  while (nWritten < frames.size() &&
         (nResult = file.WriteFrame(nWritten, frames[nWritten].data(), 2592, nullptr, nullptr)) == 0)
    ++nWritten;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler apply to the whole process. The limit is lifted before Close, which still
  // has to finish the file, and no ASSERT stands between setting and lifting it, so an early
  // return cannot leave it in force.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(nResult, AVI_ERROR_FILE);
  ASSERT_GE(nWritten, 1u);
  ASSERT_LT(nWritten, frames.size());
  ASSERT_EQ(file.Close(), 0);

  ASSERT_EQ(file.OpenRead(path), 0);
  ASSERT_EQ(file.GetVideoStream(), 0);
  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  EXPECT_EQ(info.Length, nWritten);
  Bytes buffer(2592);
  uint32_t nBytes = 0;
  // Reads the last accepted frame, the one directly before the failed write and so the likeliest
  // to be spoiled by leftovers.
  ASSERT_EQ(file.ReadFrame(nWritten - 1, buffer.data(), 2592, &nBytes), 0);
  EXPECT_EQ(buffer, frames[nWritten - 1]);
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(Probe(path)["nb_read_frames"], std::to_string(nWritten));
  }
}

// A file whose writer died: its bytes as the killed process leaves them,
// also cut inside the last frame. The reader takes every whole frame; a
// standard reader at least those the header told when the writer last
// brought it up to date.
struct UnfinishedCase {
  // WholeFrames is the exact count CAviFile must find. HeaderFrames is only a lower bound for
  // ffprobe, which may find more than the header tells.
  const char *Name;
  int Frames;
  size_t Cut; // bytes cut off the end
  uint32_t WholeFrames;
  int HeaderFrames;
};

class AviUnfinishedTest : public AviFileTest, public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(AviUnfinishedTest, WholeFramesAreRead) {
  const UnfinishedCase &c = GetParam();
  Bytes format = MakeFormat(4, 648, 8, 256);
  std::vector<Bytes> frames = EightBitFrames(c.Frames);
  std::string path = m_Directory.File("growing.avi"), left = m_Directory.File("left.avi");
  {
    CAviFile writer;
    ASSERT_EQ(writer.Create(path), 0);
    Bytes info = MakeInfoList("unfinished");
    ASSERT_EQ(writer.WriteData(AviFourCC('L', 'I', 'S', 'T'), info.data(), static_cast<uint32_t>(info.size())), 0);
    ASSERT_EQ(writer.CreateStream(DefaultInfo()), 0);
    ASSERT_EQ(writer.SetFormat(format.data(), static_cast<uint32_t>(format.size())), 0);
    for (int f = 0; f < c.Frames; ++f)
      ASSERT_EQ(writer.WriteFrame(f, frames[f].data(), 2592, nullptr, nullptr), 0);
    // The copy is taken while the writer is still open, since its destructor would finish the
    // file. This relies on each WriteFrame having handed its bytes to the system by the time it
    // returns.
    Bytes bytes = ReadBytes(path);
    // A frame chunk takes 8 + 2592 = 2600 bytes, so cutting 100 off the end damages only the last
    // of the 40 frames and leaves 39 whole.
    bytes.resize(bytes.size() - c.Cut);
    WriteBytes(left, bytes);
  }
  CAviFile file;
  ASSERT_EQ(file.OpenRead(left), 0);
  ASSERT_EQ(file.GetVideoStream(), 0);
  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  ASSERT_EQ(info.Length, c.WholeFrames);
  Bytes buffer(2592);
  for (uint32_t f = 0; f < c.WholeFrames; ++f) {
    uint32_t nBytes = 0;
    ASSERT_EQ(file.ReadFrame(f, buffer.data(), 2592, &nBytes), 0) << f;
    EXPECT_EQ(buffer, frames[f]) << "frame " << f;
  }
  if (HaveTool("ffprobe")) {
    // The leading "0" keeps std::stoi from throwing when ffprobe reports no count: an empty value
    // becomes "0", while "32" becomes "032" and still reads as 32.
    const int nPeerFrames = std::stoi("0" + Probe(left)["nb_read_frames"]);
    EXPECT_GE(nPeerFrames, c.HeaderFrames);
    EXPECT_LE(nPeerFrames, static_cast<int>(c.WholeFrames));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AviUnfinishedTest,
                         ::testing::Values(UnfinishedCase{"BeforeTheFirstHeaderUpdate", 5, 0, 5, 0},
                                           UnfinishedCase{"AfterHeaderUpdates", 40, 0, 40, 32},
                                           UnfinishedCase{"CutInsideTheLastFrame", 40, 100, 39, 32}),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- hostile input ----

// A small valid file: three 40-byte frames, 8-bit 4x10 with no palette.
struct SmallFile {
  Bytes Data;
  std::vector<Bytes> Frames;
};

SmallFile MakeSmallFile(const CTempDirectory &directory) {
  SmallFile small;
  // The byte values run on from frame to frame: 0x30 to 0x57, 0x58 to 0x7F and 0x80 to 0xA7. No
  // two frames share a value, and steadily rising bytes cannot contain any of the chunk ids that
  // Find looks for.
  for (int f = 0; f < 3; ++f) {
    Bytes frame(40);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<unsigned char>(0x30 + f * 40 + i);
    small.Frames.push_back(frame);
  }
  std::string path = directory.File("small.avi");
  WriteAvi(path, WriteJob{MakeFormat(4, 10, 8, 0), small.Frames, "x", DefaultInfo()});
  small.Data = ReadBytes(path);
  return small;
}

// One way of damaging the small file and what the reader must answer. When opening or finding the
// stream is expected to fail, the test stops there and the later fields are not looked at.
struct HostileCase {
  const char *Name;
  void (*Change)(Bytes &);
  int OpenResult;
  int StreamResult;
  int Frames; // frames found, each equal to the original one
};

// The offsets follow the RIFF layout. A list's size stands 4 bytes before its type, as in Find(b,
// "movi") - 4, while a chunk's size stands 4 bytes after its id, as for strf. Each frame chunk
// takes 8 + 40 = 48 bytes, so TruncatedFrame keeps two chunks plus the header and 12 data bytes of
// the third. With every index entry unusable the reader finds all three frames; with only the last
// one bad it keeps the two before it.
const HostileCase kHostileCases[] = {
    {"Empty", [](Bytes &b) { b.clear(); }, AVI_ERROR_FORMAT, 0, 0},
    {"RiffOnly", [](Bytes &b) { b.resize(4); }, AVI_ERROR_FORMAT, 0, 0},
    {"WrongFormType", [](Bytes &b) { std::memcpy(&b[8], "WAVE", 4); }, AVI_ERROR_FORMAT, 0, 0},
    {"NoHeaderList", [](Bytes &b) { std::memcpy(&b[Find(b, "hdrl")], "hdrX", 4); }, AVI_ERROR_FORMAT, 0, 0},
    {"NoVideoStream", [](Bytes &b) { std::memcpy(&b[Find(b, "vids")], "auds", 4); }, 0, AVI_ERROR_FORMAT, 0},
    {"NoMovieList", [](Bytes &b) { std::memcpy(&b[Find(b, "movi")], "movX", 4); }, 0, AVI_ERROR_FORMAT, 0},
    {"RiffSizeBeyondEnd", [](Bytes &b) { PutU32(b, 4, 0xFFFFFFF0); }, 0, 0, 3},
    {"HeaderListBeyondEnd", [](Bytes &b) { PutU32(b, Find(b, "hdrl") - 4, 0xFFFFFFF0); }, 0, AVI_ERROR_FORMAT, 0},
    {"FormatBeyondEnd", [](Bytes &b) { PutU32(b, Find(b, "strf") + 4, 0xFFFFFF00); }, 0, AVI_ERROR_FORMAT, 0},
    {"FormatTooShort", [](Bytes &b) { PutU32(b, Find(b, "strf") + 4, 38); }, 0, AVI_ERROR_FORMAT, 0},
    // The movi list swallows the index; the frames are found by scanning.
    {"MovieListBeyondEnd", [](Bytes &b) { PutU32(b, Find(b, "movi") - 4, 0xFFFFFFF0); }, 0, 0, 3},
    // Cut inside the last frame: no index, two complete frames.
    {"TruncatedFrame", [](Bytes &b) { b.resize(Find(b, "00db", Find(b, "movi")) + 2 * 48 + 20); }, 0, 0, 2},
    {"TruncatedAfterFrames", [](Bytes &b) { b.resize(Find(b, "idx1") + 20); }, 0, 0, 3},
    {"IndexPointsOutside",
     [](Bytes &b) {
       // The entries start 8 bytes after the idx1 id and take 16 bytes each, with the chunk offset
       // at byte 8 of an entry. For k = 2 the offset field is at i + 48.
       size_t i = Find(b, "idx1");
       for (int k = 0; k < 3; ++k)
         PutU32(b, i + 8 + 16 * k + 8, 0x7FFFFFF0);
     },
     0, 0, 3},
    {"LastIndexEntryOutside", [](Bytes &b) { PutU32(b, Find(b, "idx1") + 8 + 32 + 8, 0x7FFFFFF0); }, 0, 0, 2},
    {"IndexClaims2To28Entries", [](Bytes &b) { PutU32(b, Find(b, "idx1") + 4, 0xFFFFFFF0); }, 0, 0, 3},
    {"IndexOfOtherStream",
     [](Bytes &b) {
       // Turns the id in each entry from "00db" into "01db", which belongs to stream 1, so the
       // index has no entry for the video stream.
       size_t i = Find(b, "idx1");
       for (int k = 0; k < 3; ++k)
         b[i + 8 + 16 * k + 1] = '1';
     },
     0, 0, 3},
    {"AbsoluteIndexOffsets",
     [](Bytes &b) {
       // Index offsets normally count from the movi id. Adding its position turns them into
       // offsets from the start of the file, a second convention the reader must recognise.
       size_t i = Find(b, "idx1"), nMovi = Find(b, "movi");
       for (int k = 0; k < 3; ++k)
         PutU32(b, i + 8 + 16 * k + 8, GetU32(b, i + 8 + 16 * k + 8) + static_cast<uint32_t>(nMovi));
     },
     0, 0, 3},
    {"CompressedChunkIds",
     [](Bytes &b) {
       // The search runs to the end of the file, so the ids change in the frame chunks and in the
       // index alike and the two still agree.
       for (size_t i = Find(b, "00db"); i != std::string::npos; i = Find(b, "00db", i + 4))
         b[i + 3] = 'c';
     },
     0, 0, 3},
};

class AviHostileTest : public AviFileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(AviHostileTest, GivesExpectedResult) {
  const HostileCase &c = GetParam();
  SmallFile small = MakeSmallFile(m_Directory);
  c.Change(small.Data);
  std::string path = m_Directory.File("hostile.avi");
  WriteBytes(path, small.Data);

  CAviFile file;
  ASSERT_EQ(file.OpenRead(path), c.OpenResult);
  if (c.OpenResult != 0)
    return;
  ASSERT_EQ(file.GetVideoStream(), c.StreamResult);
  if (c.StreamResult != 0)
    return;
  AviStreamInfo info;
  ASSERT_EQ(file.StreamInfo(&info), 0);
  ASSERT_EQ(info.Length, static_cast<uint32_t>(c.Frames));
  Bytes buffer(64);
  for (int f = 0; f < c.Frames; ++f) {
    uint32_t nBytes = 0;
    ASSERT_EQ(file.ReadFrame(f, buffer.data(), 64, &nBytes), 0) << f;
    // Building the vector from nBytes bytes compares the length along with the content.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + nBytes), small.Frames[f]) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AviHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(AviFileTest, MissingFileAndDirectoryAreFileErrors) {
  CAviFile file;
  EXPECT_EQ(file.OpenRead(m_Directory.File("missing.avi")), AVI_ERROR_FILE);
  // On Linux a directory can be opened for reading and only the read itself fails, so it is a
  // different case from a missing file.
  EXPECT_EQ(file.OpenRead(m_Directory.Path().string()), AVI_ERROR_FILE);
  EXPECT_EQ(file.GetVideoStream(), AVI_ERROR_STATE);
  EXPECT_EQ(file.Create(m_Directory.File("no/such/dir.avi")), AVI_ERROR_FILE);
}

// Random damage to a valid file: every call returns, and every frame read
// is bytes that are in the file.
TEST_F(AviFileTest, SurvivesRandomDamage) {
  SmallFile small = MakeSmallFile(m_Directory);
  std::string path = m_Directory.File("damaged.avi");
  // The fixed seed gives the same damage on each run, so a failure can be repeated from the
  // mutation number in its message.
  std::mt19937 random(20240611);
  int nOpened = 0, nFramesRead = 0;
  for (int n = 0; n < 500; ++n) {
    Bytes data = small.Data;
    int nChanges = 1 + static_cast<int>(random() % 4);
    // An earlier change may have cut the data to nothing, and the modulo in the loop would then
    // divide by zero.
    for (int k = 0; k < nChanges && !data.empty(); ++k) {
      size_t nAt = random() % data.size();
      switch (random() % 4) {
      // The XOR value lies between 1 and 255, never 0, so this kind of change always alters the
      // byte.
      case 0: data[nAt] ^= static_cast<unsigned char>(1 + random() % 255); break;
      case 1: // a size-like field: huge, zero or slightly off
        // Rounding nAt down to a multiple of 4 only moves it back, so this check also covers the
        // aligned position that is written.
        if (nAt + 4 <= data.size())
          PutU32(data, nAt & ~size_t(3),
                 random() % 2 ? static_cast<uint32_t>(random()) : GetU32(data, nAt & ~size_t(3)) + 1);
        break;
      case 2: data.resize(nAt); break;
      default: data[nAt] = 0; break;
      }
    }
    WriteBytes(path, data);
    CAviFile file;
    if (file.OpenRead(path) != 0)
      continue;
    ++nOpened;
    if (file.GetVideoStream() != 0)
      continue;
    uint32_t nFormatSize = 0;
    ASSERT_EQ(file.ReadFormat(nullptr, &nFormatSize), 0);
    ASSERT_LE(nFormatSize, data.size());
    AviStreamInfo info;
    ASSERT_EQ(file.StreamInfo(&info), 0);
    // Each frame needs a chunk header of 8 bytes, so a file cannot hold more frames than its size
    // divided by 8. A larger count would mean the reader believed a damaged field.
    ASSERT_LE(info.Length, data.size() / 8);
    Bytes buffer(256);
    for (uint32_t f = 0; f < std::min<uint32_t>(info.Length, 8); ++f) {
      // The odd starting value is larger than the buffer, so a successful read that forgot to set
      // nBytes fails the size check below.
      uint32_t nBytes = 12345;
      // A refused frame is fine here, for instance one whose damaged size exceeds the 256-byte
      // buffer. Only a read that reports success has to prove its bytes.
      if (file.ReadFrame(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &nBytes) != 0)
        continue;
      ++nFramesRead;
      ASSERT_LE(nBytes, buffer.size());
      // The search runs over the damaged bytes, not the original ones, because the reader can only
      // return what the file now holds.
      auto it = std::search(data.begin(), data.end(), buffer.begin(), buffer.begin() + nBytes);
      ASSERT_TRUE(it != data.end()) << "mutation " << n << " frame " << f << " is not from the file";
    }
    uint32_t nBytes = 0;
    EXPECT_EQ(file.ReadFrame(info.Length, buffer.data(), 256, &nBytes), AVI_ERROR_ARGUMENT);
  }
  // The damage must leave many files readable, or the loop tests little.
  EXPECT_GT(nOpened, 100);
  EXPECT_GT(nFramesRead, 100);
}

} // namespace
