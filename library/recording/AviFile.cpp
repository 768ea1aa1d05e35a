#include "recording/AviFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/ByteOrder.h"
#include "platform/RecordingFile.h"

namespace vks {

namespace {

constexpr uint32_t FCC_RIFF = AviFourCC('R', 'I', 'F', 'F');
constexpr uint32_t FCC_AVI = AviFourCC('A', 'V', 'I', ' ');
constexpr uint32_t FCC_LIST = AviFourCC('L', 'I', 'S', 'T');
constexpr uint32_t FCC_HDRL = AviFourCC('h', 'd', 'r', 'l');
constexpr uint32_t FCC_AVIH = AviFourCC('a', 'v', 'i', 'h');
constexpr uint32_t FCC_STRL = AviFourCC('s', 't', 'r', 'l');
constexpr uint32_t FCC_STRH = AviFourCC('s', 't', 'r', 'h');
constexpr uint32_t FCC_STRF = AviFourCC('s', 't', 'r', 'f');
constexpr uint32_t FCC_MOVI = AviFourCC('m', 'o', 'v', 'i');
constexpr uint32_t FCC_REC = AviFourCC('r', 'e', 'c', ' ');
constexpr uint32_t FCC_IDX1 = AviFourCC('i', 'd', 'x', '1');
constexpr uint32_t FCC_VIDS = AviFourCC('v', 'i', 'd', 's');
constexpr uint32_t FCC_00DB = AviFourCC('0', '0', 'd', 'b');

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

constexpr uint32_t HEADER_CHUNK_SIZE = 56; // avih and strh
constexpr uint32_t BITMAP_HEADER_SIZE = 40;
constexpr uint32_t MAX_FORMAT_SIZE = 1u << 20; // header, palette and any codec data
constexpr uint32_t MAX_EXTRA_DATA = 16u << 20; // all WriteData chunks together
constexpr size_t MAX_FRAMES = size_t(1) << 24; // frames the reader lists
constexpr uint64_t RIFF_LIMIT = 0xFFFFFFFFull; // largest RIFF size field
constexpr uint64_t INDEX_ENTRY_SIZE = 16;
constexpr int MAX_STREAMS = 100; // "00".."99"
// While frames are written, the header's sizes and counts are brought up to
// date this often, so that a file whose writer dies (or whose disk fills up
// before the index is written) still tells standard readers most frames.
constexpr size_t HEADER_UPDATE_FRAMES = 16;
constexpr uint64_t HEADER_UPDATE_BYTES = 1u << 20;

void PutU16(std::vector<unsigned char> &out, uint16_t n) {
  out.push_back(static_cast<unsigned char>(n));
  out.push_back(static_cast<unsigned char>(n >> 8));
}
void PutU32(std::vector<unsigned char> &out, uint32_t n) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(n >> (8 * i)));
}
int16_t GetI16(const unsigned char *p) { return static_cast<int16_t>(ReadLittleEndian16(p)); }
int16_t ClampI16(int32_t n) { return static_cast<int16_t>(std::clamp<int32_t>(n, INT16_MIN, INT16_MAX)); }
uint64_t Padded(uint64_t n) { return n + (n & 1); }

// The chunk ids of stream n's video data: "NNdb" and "NNdc".
bool IsVideoChunk(uint32_t nId, int nStream) {
  unsigned char c2 = static_cast<unsigned char>(nId >> 16), c3 = static_cast<unsigned char>(nId >> 24);
  if (c2 != 'd' || (c3 != 'b' && c3 != 'c'))
    return false;
  char d0 = static_cast<char>(nId & 0xFF), d1 = static_cast<char>((nId >> 8) & 0xFF);
  if (d0 == '0' + nStream / 10 && d1 == '0' + nStream % 10)
    return true;
  // Some writers number streams past 9 in hexadecimal.
  static const char s_Hex[] = "0123456789abcdef";
  return nStream < 256 && (d0 == s_Hex[nStream >> 4] || d0 == (s_Hex[nStream >> 4] & ~0x20)) &&
         (d1 == s_Hex[nStream & 15] || d1 == (s_Hex[nStream & 15] & ~0x20));
}

} // namespace

struct CAviFile::Impl {
  enum class EMode { Closed, Writing, Reading };
  EMode Mode = EMode::Closed;
  CRecordingFile File;

  // ---- writing ----
  std::vector<unsigned char> Extra; // WriteData chunks, ready to write
  bool HaveStream = false;
  AviStreamInfo Stream;
  std::vector<unsigned char> Format;
  bool HeaderWritten = false;
  bool Failed = false;      // a write failed and the file could not be restored
  uint64_t MoviListPos = 0; // offset of the "LIST" of the movi list
  uint64_t End = 0;         // where the next chunk goes
  std::vector<uint32_t> FrameSizes;
  uint32_t LargestFrame = 0;
  std::vector<unsigned char> HeaderBytes; // reused by every header update
  size_t HeaderFrames = 0;                // frames the header on disk counts
  uint64_t HeaderEnd = 0;                 // the end of the frames it tells

  // ---- reading ----
  uint64_t FileSize = 0;
  bool HaveVideo = false;
  bool Selected = false;
  int VideoStream = -1;
  AviStreamInfo ReadInfo;
  std::vector<unsigned char> ReadFormat;
  bool HaveMovi = false;
  uint64_t MoviPos = 0, MoviEnd = 0; // the "movi" fourcc and the end of its list
  bool HaveIndex = false;
  uint64_t IndexPos = 0, IndexSize = 0;
  std::vector<uint64_t> FramePos; // chunk header offsets
  std::vector<uint32_t> FrameLen;

  void Reset() {
    File.Close();
    Mode = EMode::Closed;
    Extra.clear();
    HaveStream = false;
    Stream = AviStreamInfo();
    Format.clear();
    HeaderWritten = Failed = false;
    MoviListPos = End = 0;
    FrameSizes.clear();
    FrameSizes.shrink_to_fit();
    LargestFrame = 0;
    HeaderBytes.clear();
    HeaderBytes.shrink_to_fit();
    HeaderFrames = 0;
    HeaderEnd = 0;
    FileSize = 0;
    HaveVideo = Selected = HaveMovi = HaveIndex = false;
    VideoStream = -1;
    ReadInfo = AviStreamInfo();
    ReadFormat.clear();
    MoviPos = MoviEnd = IndexPos = IndexSize = 0;
    FramePos.clear();
    FramePos.shrink_to_fit();
    FrameLen.clear();
    FrameLen.shrink_to_fit();
  }

  // Everything before the first frame chunk: RIFF, hdrl, extra chunks and the
  // movi list header, with the counts of the frames written so far. The RIFF
  // and movi sizes are those of a file without frames.
  bool BuildHeader(std::vector<unsigned char> &out, bool bIndexed) const;
  uint64_t HeaderSize() const {
    return 12 + 12 + 8 + HEADER_CHUNK_SIZE + 12 + 8 + HEADER_CHUNK_SIZE + 8 + Padded(Format.size()) + Extra.size() + 12;
  }
  int WriteHeader();
  // Writes the header again: the frames written so far, a file that ends at
  // nFileEnd, and whether an index follows the movi list.
  int RewriteHeader(uint64_t nFileEnd, bool bIndexed);
  int Finish();
  bool WriteIndex(uint64_t *pEnd);

  int Parse();
  void ParseHeaderList(uint64_t nBegin, uint64_t nEnd);
  void ParseStreamList(uint64_t nBegin, uint64_t nEnd, int nStream);
  bool ChunkIdAt(uint64_t nPos, uint32_t *pId, uint32_t *pSize) const;
  bool ListTypeAt(uint64_t nData, uint64_t nChunkEnd, uint32_t *pType) const;
  bool FramesFromIndex();
  void FramesFromScan(uint64_t nBegin, uint64_t nEnd, int nDepth);
  bool AddFrame(uint64_t nPos, uint32_t nSize);
};

bool CAviFile::Impl::BuildHeader(std::vector<unsigned char> &out, bool bIndexed) const {
  try {
    out.clear();
    out.reserve(static_cast<size_t>(HeaderSize()));
  } catch (const std::bad_alloc &) {
    return false;
  }
  uint32_t nFrames = static_cast<uint32_t>(FrameSizes.size());
  uint32_t nWidth = 0, nHeight = 0;
  if (Format.size() >= 12) {
    nWidth = ReadLittleEndian32(&Format[4]);
    int32_t nSigned = static_cast<int32_t>(ReadLittleEndian32(&Format[8]));
    nHeight = nSigned < 0 ? 0u - static_cast<uint32_t>(nSigned) : static_cast<uint32_t>(nSigned);
  }
  uint32_t nBuffer = std::max(Stream.SuggestedBufferSize, LargestFrame);
  uint64_t nMicroseconds = (uint64_t(Stream.Scale) * 1000000u + Stream.Rate / 2) / Stream.Rate;
  uint64_t nBytesPerSecond = (uint64_t(LargestFrame) * Stream.Rate + Stream.Scale - 1) / Stream.Scale;
  uint64_t nStrlSize = 4 + 8 + HEADER_CHUNK_SIZE + 8 + Padded(Format.size());
  uint64_t nHdrlSize = 4 + 8 + HEADER_CHUNK_SIZE + 8 + nStrlSize;

  PutU32(out, FCC_RIFF);
  PutU32(out, static_cast<uint32_t>(HeaderSize() - 8));
  PutU32(out, FCC_AVI);
  PutU32(out, FCC_LIST);
  PutU32(out, static_cast<uint32_t>(nHdrlSize));
  PutU32(out, FCC_HDRL);

  PutU32(out, FCC_AVIH);
  PutU32(out, HEADER_CHUNK_SIZE);
  PutU32(out, static_cast<uint32_t>(std::min<uint64_t>(nMicroseconds, 0xFFFFFFFFu)));
  PutU32(out, static_cast<uint32_t>(std::min<uint64_t>(nBytesPerSecond, 0xFFFFFFFFu)));
  PutU32(out, 0); // padding granularity
  PutU32(out, bIndexed ? AVIF_HASINDEX : 0);
  PutU32(out, nFrames);
  PutU32(out, 0); // initial frames
  PutU32(out, 1); // streams
  PutU32(out, nBuffer);
  PutU32(out, nWidth);
  PutU32(out, nHeight);
  for (int i = 0; i < 4; ++i)
    PutU32(out, 0);

  PutU32(out, FCC_LIST);
  PutU32(out, static_cast<uint32_t>(nStrlSize));
  PutU32(out, FCC_STRL);
  PutU32(out, FCC_STRH);
  PutU32(out, HEADER_CHUNK_SIZE);
  PutU32(out, FCC_VIDS);
  PutU32(out, Stream.Handler);
  PutU32(out, Stream.Flags);
  PutU16(out, 0); // priority
  PutU16(out, 0); // language
  PutU32(out, 0); // initial frames
  PutU32(out, Stream.Scale);
  PutU32(out, Stream.Rate);
  PutU32(out, 0); // start
  PutU32(out, nFrames);
  PutU32(out, nBuffer);
  PutU32(out, 0); // quality
  PutU32(out, 0); // sample size: frames vary
  bool bNoFrame = Stream.FrameLeft == 0 && Stream.FrameTop == 0 && Stream.FrameRight == 0 && Stream.FrameBottom == 0;
  PutU16(out, static_cast<uint16_t>(ClampI16(Stream.FrameLeft)));
  PutU16(out, static_cast<uint16_t>(ClampI16(Stream.FrameTop)));
  PutU16(out, static_cast<uint16_t>(ClampI16(bNoFrame ? static_cast<int32_t>(std::min<uint32_t>(nWidth, INT16_MAX))
                                                      : Stream.FrameRight)));
  PutU16(out, static_cast<uint16_t>(ClampI16(bNoFrame ? static_cast<int32_t>(std::min<uint32_t>(nHeight, INT16_MAX))
                                                      : Stream.FrameBottom)));
  PutU32(out, FCC_STRF);
  PutU32(out, static_cast<uint32_t>(Format.size()));
  out.insert(out.end(), Format.begin(), Format.end());
  if (Format.size() & 1)
    out.push_back(0);

  out.insert(out.end(), Extra.begin(), Extra.end());

  PutU32(out, FCC_LIST);
  PutU32(out, 4);
  PutU32(out, FCC_MOVI);
  return true;
}

int CAviFile::Impl::WriteHeader() {
  if (!BuildHeader(HeaderBytes, false))
    return AVI_ERROR_FILE;
  if (!File.WriteAt(0, HeaderBytes.data(), HeaderBytes.size()))
    return AVI_ERROR_FILE;
  HeaderWritten = true;
  MoviListPos = HeaderBytes.size() - 12;
  End = HeaderEnd = HeaderBytes.size();
  HeaderFrames = 0;
  return 0;
}

int CAviFile::Impl::RewriteHeader(uint64_t nFileEnd, bool bIndexed) {
  if (!BuildHeader(HeaderBytes, bIndexed))
    return AVI_ERROR_FILE;
  WriteLittleEndian32(&HeaderBytes[4], static_cast<uint32_t>(nFileEnd - 8));
  WriteLittleEndian32(&HeaderBytes[HeaderBytes.size() - 8], static_cast<uint32_t>(End - (MoviListPos + 8)));
  if (!File.WriteAt(0, HeaderBytes.data(), HeaderBytes.size()))
    return AVI_ERROR_FILE;
  HeaderFrames = FrameSizes.size();
  HeaderEnd = End;
  return 0;
}

// Appends the index and rewrites the header with the final counts and sizes.
// When the index cannot be written (a full disk), the file ends after the
// last whole frame and its header still tells every frame.
int CAviFile::Impl::Finish() {
  if (!HeaderWritten) {
    if (Failed)
      return AVI_ERROR_FILE;
    if (!HaveStream || Format.empty())
      return AVI_ERROR_STATE; // nothing that makes a playable file
    int nResult = WriteHeader();
    if (nResult != 0)
      return nResult;
  }
  if (Failed) {
    // A cut-off chunk could not be removed; the lists still end after the
    // last whole frame.
    RewriteHeader(End, false);
    return AVI_ERROR_FILE;
  }
  uint64_t nIndexEnd = 0;
  if (!WriteIndex(&nIndexEnd)) {
    File.Truncate(End);
    RewriteHeader(End, false);
    return AVI_ERROR_FILE;
  }
  // Anything left from a failed frame write lies past the end.
  if (!File.Truncate(nIndexEnd))
    return AVI_ERROR_FILE;
  return RewriteHeader(nIndexEnd, true);
}

// The idx1 chunk after the movi list, written in pieces so that a long file
// needs no large buffer.
bool CAviFile::Impl::WriteIndex(uint64_t *pEnd) {
  std::vector<unsigned char> chunk;
  try {
    chunk.reserve(8 + 16 * 4096);
  } catch (const std::bad_alloc &) {
    return false;
  }
  PutU32(chunk, FCC_IDX1);
  PutU32(chunk, static_cast<uint32_t>(INDEX_ENTRY_SIZE * FrameSizes.size()));
  uint64_t nWritePos = End;
  uint64_t nFrameOffset = 4; // from the "movi" fourcc to the frame's chunk header
  for (size_t i = 0; i < FrameSizes.size(); ++i) {
    PutU32(chunk, FCC_00DB);
    PutU32(chunk, AVIIF_KEYFRAME);
    PutU32(chunk, static_cast<uint32_t>(nFrameOffset));
    PutU32(chunk, FrameSizes[i]);
    nFrameOffset += 8 + Padded(FrameSizes[i]);
    if (chunk.size() >= 16 * 4096) {
      if (!File.WriteAt(nWritePos, chunk.data(), chunk.size()))
        return false;
      nWritePos += chunk.size();
      chunk.clear();
    }
  }
  if (!File.WriteAt(nWritePos, chunk.data(), chunk.size()))
    return false;
  *pEnd = nWritePos + chunk.size();
  return true;
}

// ---- reading ----

bool CAviFile::Impl::ChunkIdAt(uint64_t nPos, uint32_t *pId, uint32_t *pSize) const {
  unsigned char header[8];
  if (nPos > FileSize || FileSize - nPos < 8 || !File.ReadAt(nPos, header, 8))
    return false;
  *pId = ReadLittleEndian32(header);
  *pSize = ReadLittleEndian32(header + 4);
  return true;
}

// The type of a list whose data starts at nData.
bool CAviFile::Impl::ListTypeAt(uint64_t nData, uint64_t nChunkEnd, uint32_t *pType) const {
  unsigned char type[4];
  if (nChunkEnd < nData || nChunkEnd - nData < 4 || !File.ReadAt(nData, type, 4))
    return false;
  *pType = ReadLittleEndian32(type);
  return true;
}

void CAviFile::Impl::ParseStreamList(uint64_t nBegin, uint64_t nEnd, int nStream) {
  bool bVideo = false;
  AviStreamInfo info;
  uint64_t nPos = nBegin;
  while (nEnd >= 8 && nPos <= nEnd - 8) {
    uint32_t nId, nSize;
    if (!ChunkIdAt(nPos, &nId, &nSize))
      return;
    uint64_t nData = nPos + 8;
    uint64_t nAvailable = std::min<uint64_t>(nSize, nEnd - nData);
    if (nId == FCC_STRH && !bVideo) {
      if (nAvailable < 48)
        return;
      unsigned char strh[HEADER_CHUNK_SIZE] = {};
      size_t nRead = static_cast<size_t>(std::min<uint64_t>(nAvailable, HEADER_CHUNK_SIZE));
      if (!File.ReadAt(nData, strh, nRead))
        return;
      if (ReadLittleEndian32(strh) != FCC_VIDS)
        return;
      bVideo = true;
      info.Type = FCC_VIDS;
      info.Handler = ReadLittleEndian32(strh + 4);
      info.Flags = ReadLittleEndian32(strh + 8);
      info.Scale = ReadLittleEndian32(strh + 20);
      info.Rate = ReadLittleEndian32(strh + 24);
      info.Length = ReadLittleEndian32(strh + 32);
      info.SuggestedBufferSize = ReadLittleEndian32(strh + 36);
      if (nRead >= 56) {
        info.FrameLeft = GetI16(strh + 48);
        info.FrameTop = GetI16(strh + 50);
        info.FrameRight = GetI16(strh + 52);
        info.FrameBottom = GetI16(strh + 54);
      }
    } else if (nId == FCC_STRF && bVideo) {
      // Only a complete format of at least a bitmap header is usable.
      if (nSize != nAvailable || nSize < BITMAP_HEADER_SIZE || nSize > MAX_FORMAT_SIZE)
        return;
      std::vector<unsigned char> format;
      try {
        format.resize(nSize);
      } catch (const std::bad_alloc &) {
        return;
      }
      if (!File.ReadAt(nData, format.data(), nSize))
        return;
      HaveVideo = true;
      VideoStream = nStream;
      ReadInfo = info;
      ReadFormat.swap(format);
      return;
    }
    nPos = nData + Padded(nSize);
  }
}

void CAviFile::Impl::ParseHeaderList(uint64_t nBegin, uint64_t nEnd) {
  int nStream = 0;
  uint64_t nPos = nBegin;
  while (!HaveVideo && nStream < MAX_STREAMS && nEnd >= 8 && nPos <= nEnd - 8) {
    uint32_t nId, nSize, nType;
    if (!ChunkIdAt(nPos, &nId, &nSize))
      return;
    uint64_t nData = nPos + 8;
    uint64_t nChunkEnd = std::min<uint64_t>(nData + nSize, nEnd);
    if (nId == FCC_LIST && ListTypeAt(nData, nChunkEnd, &nType) && nType == FCC_STRL) {
      ParseStreamList(nData + 4, nChunkEnd, nStream);
      ++nStream;
    }
    nPos = nData + Padded(nSize);
  }
}

bool CAviFile::Impl::AddFrame(uint64_t nPos, uint32_t nSize) {
  if (FramePos.size() >= MAX_FRAMES)
    return false;
  try {
    FramePos.push_back(nPos);
    FrameLen.push_back(nSize);
  } catch (const std::bad_alloc &) {
    FramePos.resize(FrameLen.size());
    return false;
  }
  return true;
}

// Frames from idx1. Its offsets count either from the "movi" fourcc or from
// the start of the file; the first video entry tells which. Entries whose
// data is not inside the movi list end the list there. False when the index
// gives no usable frame, so the movi list is scanned instead.
bool CAviFile::Impl::FramesFromIndex() {
  uint64_t nEntries = IndexSize / INDEX_ENTRY_SIZE;
  unsigned char buffer[16 * 1024];
  bool bBaseKnown = false;
  uint64_t nBase = 0;
  for (uint64_t i = 0; i < nEntries;) {
    size_t nCount = static_cast<size_t>(std::min<uint64_t>(nEntries - i, sizeof(buffer) / INDEX_ENTRY_SIZE));
    if (!File.ReadAt(IndexPos + i * INDEX_ENTRY_SIZE, buffer, nCount * INDEX_ENTRY_SIZE))
      break;
    for (size_t k = 0; k < nCount; ++k) {
      const unsigned char *pEntry = buffer + k * INDEX_ENTRY_SIZE;
      uint32_t nId = ReadLittleEndian32(pEntry);
      if (!IsVideoChunk(nId, VideoStream))
        continue;
      uint64_t nOffset = ReadLittleEndian32(pEntry + 8);
      uint32_t nSize = ReadLittleEndian32(pEntry + 12);
      if (!bBaseKnown) {
        uint32_t nFoundId, nFoundSize;
        if (ChunkIdAt(MoviPos + nOffset, &nFoundId, &nFoundSize) && nFoundId == nId)
          nBase = MoviPos;
        else if (ChunkIdAt(nOffset, &nFoundId, &nFoundSize) && nFoundId == nId)
          nBase = 0;
        else
          return false;
        bBaseKnown = true;
      }
      uint64_t nPos = nBase + nOffset;
      if (nPos < MoviPos + 4 || nPos + 8 + nSize > MoviEnd)
        return !FramePos.empty();
      if (!AddFrame(nPos, nSize))
        return true;
    }
    i += nCount;
  }
  return !FramePos.empty();
}

// Frames from the movi list itself, also inside "rec " lists. A chunk cut
// off by the end of the file is not a frame.
void CAviFile::Impl::FramesFromScan(uint64_t nBegin, uint64_t nEnd, int nDepth) {
  uint64_t nPos = nBegin;
  while (nEnd >= 8 && nPos <= nEnd - 8) {
    uint32_t nId, nSize;
    if (!ChunkIdAt(nPos, &nId, &nSize))
      return;
    uint64_t nData = nPos + 8;
    uint64_t nChunkEnd = std::min<uint64_t>(nData + nSize, nEnd);
    uint32_t nType;
    if (nId == FCC_LIST) {
      if (nDepth == 0 && ListTypeAt(nData, nChunkEnd, &nType) && nType == FCC_REC)
        FramesFromScan(nData + 4, nChunkEnd, nDepth + 1);
    } else if (IsVideoChunk(nId, VideoStream)) {
      if (nSize > nEnd - nData)
        return;
      if (!AddFrame(nPos, nSize))
        return;
    }
    nPos = nData + Padded(nSize);
  }
}

int CAviFile::Impl::Parse() {
  uint32_t nId, nSize, nType;
  if (!ChunkIdAt(0, &nId, &nSize) || nId != FCC_RIFF || !ListTypeAt(8, FileSize, &nType) || nType != FCC_AVI)
    return AVI_ERROR_FORMAT;
  // A RIFF size past the end is taken as a cut-off file, one too small to
  // hold even the form type as a file whose writer never set it.
  uint64_t nEnd = nSize < 4 ? FileSize : std::min<uint64_t>(uint64_t(8) + nSize, FileSize);
  bool bHeader = false;
  uint64_t nPos = 12;
  while (nEnd >= 8 && nPos <= nEnd - 8) {
    if (!ChunkIdAt(nPos, &nId, &nSize))
      break;
    uint64_t nData = nPos + 8;
    uint64_t nChunkEnd = std::min<uint64_t>(nData + nSize, nEnd);
    if (nId == FCC_LIST && ListTypeAt(nData, nChunkEnd, &nType)) {
      if (nType == FCC_HDRL && !bHeader) {
        bHeader = true;
        ParseHeaderList(nData + 4, nChunkEnd);
      } else if (nType == FCC_MOVI && !HaveMovi) {
        HaveMovi = true;
        MoviPos = nData;
        MoviEnd = nChunkEnd;
      }
    } else if (nId == FCC_IDX1 && !HaveIndex) {
      HaveIndex = true;
      IndexPos = nData;
      IndexSize = nChunkEnd - nData;
    }
    nPos = nData + Padded(nSize);
  }
  if (!bHeader)
    return AVI_ERROR_FORMAT;
  if (HaveVideo && HaveMovi) {
    if (!(HaveIndex && FramesFromIndex())) {
      FramePos.clear();
      FrameLen.clear();
      // Without an index the file may be unfinished: its writer died or its
      // disk filled up before the sizes were final. The frames that follow
      // the movi list as its sizes tell it are taken too, up to the last
      // whole one.
      FramesFromScan(MoviPos + 4, FileSize, 0);
    }
    ReadInfo.Length = static_cast<uint32_t>(FramePos.size());
  }
  return 0;
}

// ---- API ----

CAviFile::CAviFile() : m_pImpl(new (std::nothrow) Impl) {}

CAviFile::~CAviFile() { Close(); }

int CAviFile::Create(const std::string &path) {
  if (!m_pImpl)
    return AVI_ERROR_FILE;
  Close();
  // A character device is written too (/dev/null to throw the file away).
  int nErrno = 0;
  if (!m_pImpl->File.Create(path, &nErrno, true))
    return AVI_ERROR_FILE;
  m_pImpl->Mode = Impl::EMode::Writing;
  return 0;
}

int CAviFile::WriteData(uint32_t nType, const void *pData, uint32_t nSize) {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Writing || m_pImpl->HeaderWritten)
    return AVI_ERROR_STATE;
  if ((pData == nullptr && nSize != 0) || nSize > MAX_EXTRA_DATA ||
      m_pImpl->Extra.size() + 8 + Padded(nSize) > MAX_EXTRA_DATA)
    return AVI_ERROR_ARGUMENT;
  std::vector<unsigned char> &extra = m_pImpl->Extra;
  size_t nOld = extra.size();
  try {
    PutU32(extra, nType);
    PutU32(extra, nSize);
    const unsigned char *p = static_cast<const unsigned char *>(pData);
    if (nSize != 0)
      extra.insert(extra.end(), p, p + nSize);
    if (nSize & 1)
      extra.push_back(0);
  } catch (const std::bad_alloc &) {
    extra.resize(nOld);
    return AVI_ERROR_FILE;
  }
  return 0;
}

int CAviFile::CreateStream(const AviStreamInfo &info) {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Writing || m_pImpl->HaveStream)
    return AVI_ERROR_STATE;
  if (info.Type != FCC_VIDS || info.Rate == 0 || info.Scale == 0)
    return AVI_ERROR_ARGUMENT;
  m_pImpl->Stream = info;
  m_pImpl->HaveStream = true;
  return 0;
}

int CAviFile::SetFormat(const void *pFormat, uint32_t nSize) {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Writing || !m_pImpl->HaveStream || m_pImpl->HeaderWritten)
    return AVI_ERROR_STATE;
  if (pFormat == nullptr || nSize < BITMAP_HEADER_SIZE || nSize > MAX_FORMAT_SIZE)
    return AVI_ERROR_ARGUMENT;
  try {
    const unsigned char *p = static_cast<const unsigned char *>(pFormat);
    m_pImpl->Format.assign(p, p + nSize);
  } catch (const std::bad_alloc &) {
    m_pImpl->Format.clear();
    return AVI_ERROR_FILE;
  }
  return 0;
}

int CAviFile::WriteFrame(uint32_t nFrame, const void *pData, uint32_t nSize, int32_t *pSamples, int32_t *pBytes) {
  if (pSamples)
    *pSamples = 0;
  if (pBytes)
    *pBytes = 0;
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Writing || !m_pImpl->HaveStream || m_pImpl->Format.empty())
    return AVI_ERROR_STATE;
  Impl &impl = *m_pImpl;
  if (impl.Failed)
    return AVI_ERROR_FILE;
  if (nFrame != impl.FrameSizes.size() || (pData == nullptr && nSize != 0))
    return AVI_ERROR_ARGUMENT;
  // The whole file once this frame and the index are in it, the RIFF size
  // field counting all but its first 8 bytes.
  uint64_t nEnd = impl.HeaderWritten ? impl.End : impl.HeaderSize();
  uint64_t nFileSize = nEnd + 8 + Padded(nSize) + 8 + INDEX_ENTRY_SIZE * (impl.FrameSizes.size() + 1);
  if (nFileSize - 8 > RIFF_LIMIT)
    return AVI_ERROR_TOO_LARGE;
  try {
    impl.FrameSizes.reserve(impl.FrameSizes.size() + 1);
  } catch (const std::bad_alloc &) {
    return AVI_ERROR_FILE;
  }
  if (!impl.HeaderWritten) {
    int nResult = impl.WriteHeader();
    if (nResult != 0)
      return nResult;
  }
  unsigned char header[8];
  WriteLittleEndian32(header, FCC_00DB);
  WriteLittleEndian32(header + 4, nSize);
  static const unsigned char s_Pad = 0;
  if (!impl.File.WriteAt(impl.End, header, 8) || (nSize != 0 && !impl.File.WriteAt(impl.End + 8, pData, nSize)) ||
      ((nSize & 1) && !impl.File.WriteAt(impl.End + 8 + nSize, &s_Pad, 1))) {
    // Cut off the partial chunk so that the file still ends after a frame.
    if (!impl.File.Truncate(impl.End))
      impl.Failed = true;
    return AVI_ERROR_FILE;
  }
  impl.End += 8 + Padded(nSize);
  impl.FrameSizes.push_back(nSize);
  impl.LargestFrame = std::max(impl.LargestFrame, nSize);
  // The frame is in the file whether or not the header can tell it yet.
  if (impl.FrameSizes.size() - impl.HeaderFrames >= HEADER_UPDATE_FRAMES ||
      impl.End - impl.HeaderEnd >= HEADER_UPDATE_BYTES)
    impl.RewriteHeader(impl.End, false);
  if (pSamples)
    *pSamples = 1;
  if (pBytes)
    *pBytes = static_cast<int32_t>(std::min<uint32_t>(nSize, INT32_MAX));
  return 0;
}

int CAviFile::Close() {
  if (!m_pImpl)
    return 0;
  int nResult = 0;
  if (m_pImpl->Mode == Impl::EMode::Writing)
    nResult = m_pImpl->Finish();
  m_pImpl->Reset();
  return nResult;
}

int CAviFile::OpenRead(const std::string &path) {
  if (!m_pImpl)
    return AVI_ERROR_FILE;
  Close();
  // Only a regular file; a FIFO of that name is refused, never waited on.
  int nErrno = 0;
  if (!m_pImpl->File.OpenRead(path, &nErrno))
    return AVI_ERROR_FILE;
  m_pImpl->FileSize = m_pImpl->File.Size();
  m_pImpl->Mode = Impl::EMode::Reading;
  int nResult = m_pImpl->Parse();
  if (nResult != 0)
    m_pImpl->Reset();
  return nResult;
}

int CAviFile::GetVideoStream() {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Reading)
    return AVI_ERROR_STATE;
  if (!m_pImpl->HaveVideo || !m_pImpl->HaveMovi)
    return AVI_ERROR_FORMAT;
  m_pImpl->Selected = true;
  return 0;
}

int CAviFile::ReadFormat(void *pFormat, uint32_t *pSize) {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Reading || !m_pImpl->Selected)
    return AVI_ERROR_STATE;
  if (pSize == nullptr)
    return AVI_ERROR_ARGUMENT;
  const std::vector<unsigned char> &format = m_pImpl->ReadFormat;
  if (pFormat == nullptr) {
    *pSize = static_cast<uint32_t>(format.size());
    return 0;
  }
  uint32_t nCopy = std::min<uint32_t>(*pSize, static_cast<uint32_t>(format.size()));
  std::memcpy(pFormat, format.data(), nCopy);
  *pSize = nCopy;
  return 0;
}

int CAviFile::StreamInfo(AviStreamInfo *pInfo) {
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Reading || !m_pImpl->Selected)
    return AVI_ERROR_STATE;
  if (pInfo == nullptr)
    return AVI_ERROR_ARGUMENT;
  *pInfo = m_pImpl->ReadInfo;
  return 0;
}

int CAviFile::ReadFrame(uint32_t nFrame, void *pBuffer, uint32_t nBufferSize, uint32_t *pBytes) {
  if (pBytes)
    *pBytes = 0;
  if (!m_pImpl || m_pImpl->Mode != Impl::EMode::Reading || !m_pImpl->Selected)
    return AVI_ERROR_STATE;
  Impl &impl = *m_pImpl;
  if (nFrame >= impl.FramePos.size())
    return AVI_ERROR_ARGUMENT;
  uint64_t nPos = impl.FramePos[nFrame];
  uint32_t nSize = impl.FrameLen[nFrame];
  if (nSize > nBufferSize || (pBuffer == nullptr && nSize != 0)) {
    if (pBytes)
      *pBytes = nSize; // tells the caller what buffer it needs
    return AVI_ERROR_ARGUMENT;
  }
  // The chunk header must still be the frame's: the index could point at
  // anything, and the file may have changed since it was opened.
  uint32_t nId, nChunkSize;
  if (!impl.ChunkIdAt(nPos, &nId, &nChunkSize))
    return AVI_ERROR_FILE;
  if (!IsVideoChunk(nId, impl.VideoStream) || nChunkSize < nSize)
    return AVI_ERROR_FORMAT;
  if (nSize != 0 && !impl.File.ReadAt(nPos + 8, pBuffer, nSize))
    return AVI_ERROR_FILE;
  if (pBytes)
    *pBytes = nSize;
  return 0;
}

} // namespace vks
