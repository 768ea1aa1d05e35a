#pragma once
// A small RIFF AVI file library: writes uncompressed video files that
// standard tools play (a "hdrl" list with "avih" and one "strl" list with
// "strh" and "strf", optional extra chunks such as an "INFO" list, a "movi"
// list of "00db" frame chunks and an "idx1" index) and reads the first video
// stream of such files, also of files other programs wrote. Every size and
// offset read from a file is checked against the file; nothing in a file can
// make the reader read outside its buffers or allocate without bound.
//
// Results: 0 is success, anything else an error (AVI_ERROR_...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vks {

constexpr int AVI_ERROR_FILE = 1;      // the file cannot be created, opened, read or written
constexpr int AVI_ERROR_FORMAT = 2;    // not an AVI file, or no usable video stream
constexpr int AVI_ERROR_STATE = 3;     // the call does not fit what was done before
constexpr int AVI_ERROR_ARGUMENT = 4;  // a size, index or pointer out of range
constexpr int AVI_ERROR_TOO_LARGE = 5; // the file would pass what a RIFF file can hold

// Four-character codes as stored: the first character in the lowest byte.
constexpr uint32_t AviFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// What describes the video stream (the "strh" chunk's fields).
struct AviStreamInfo {
  uint32_t Type = AviFourCC('v', 'i', 'd', 's');
  uint32_t Handler = 0;
  uint32_t Flags = 0;
  uint32_t Scale = 1;
  uint32_t Rate = 15;  // frames per second = Rate / Scale
  uint32_t Length = 0; // frames in the stream (filled by the reader)
  uint32_t SuggestedBufferSize = 0;
  int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
};

class CAviFile {
public:
  CAviFile();
  ~CAviFile(); // closes (a file being written is finished as by Close)
  CAviFile(const CAviFile &) = delete;
  CAviFile &operator=(const CAviFile &) = delete;

  // ---- writing ----
  // Creates the file (an existing one is replaced).
  int Create(const std::string &path);
  // Stores one extra chunk of type nType (such as "LIST") with nSize data
  // bytes in the file's header part; before the first frame.
  int WriteData(uint32_t nType, const void *pData, uint32_t nSize);
  // Creates the one video stream; before SetFormat.
  int CreateStream(const AviStreamInfo &info);
  // The frame format: a 40-byte bitmap information header, optionally
  // followed by a palette; before the first frame.
  int SetFormat(const void *pFormat, uint32_t nSize);
  // Writes frame nFrame (frames are written in order 0, 1, 2, ...) of nSize
  // bytes; *pSamples and *pBytes (when given) tell what was written.
  int WriteFrame(uint32_t nFrame, const void *pData, uint32_t nSize, int32_t *pSamples, int32_t *pBytes);
  // Finishes a file being written (index, sizes, frame counts) and closes it;
  // closes a file being read.
  int Close();

  // ---- reading ----
  int OpenRead(const std::string &path);
  // Selects the first video stream; AVI_ERROR_FORMAT when there is none.
  int GetVideoStream();
  // The stream's format: with pFormat null, *pSize becomes its size; else
  // up to *pSize bytes are copied and *pSize becomes the bytes copied.
  int ReadFormat(void *pFormat, uint32_t *pSize);
  int StreamInfo(AviStreamInfo *pInfo);
  // Reads frame nFrame into pBuffer (nBufferSize bytes); *pBytes the frame's
  // bytes. A frame larger than the buffer gives AVI_ERROR_ARGUMENT.
  int ReadFrame(uint32_t nFrame, void *pBuffer, uint32_t nBufferSize, uint32_t *pBytes);

private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

} // namespace vks
