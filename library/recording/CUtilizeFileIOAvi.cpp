// AVI recordings: one uncompressed frame per profile (8-bit grey, one row a
// point, bottom-up) or per container (32-bit pixels), with a parameter
// string in the file's comment that lets playback rebuild the records; and
// the playback of such files, also of files without that string.
#include "base/TransferTypes.h"
#include "recording/CUtilizeFileIO.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/ByteOrder.h"
#include "recording/AviParameters.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr uint32_t SERIAL_REGISTER = 0xF0000410u;
constexpr uint32_t MAINTENANCE_REGISTER = 0xF0F0088Cu;
constexpr uint32_t REARRANGEMENT_REGISTER = 0xF0F0080Cu;
constexpr unsigned int BITMAP_HEADER = 40;
constexpr unsigned int TRAILER_ROWS = 8;
// The largest frame playback accepts: a container of 65535 x 65535 bytes as
// 32-bit pixels would not fit a result anyway.
constexpr uint64_t MAX_FRAME_BYTES = 0x7FFFFFFFu;
// The device name goes into the 64-byte parameter string with six other
// fields of at most 35 bytes; a longer name is shortened so that they all
// fit and the string still decodes.
constexpr size_t AVI_NAME_ROOM = 29;

// A bitmap information header, and for 8-bit frames the grey palette.
std::vector<unsigned char> FrameFormat(uint32_t nWidth, uint32_t nHeight, unsigned int nBits, uint32_t nColours) {
  std::vector<unsigned char> format(BITMAP_HEADER + 4 * nColours, 0);
  WriteLittleEndian32(&format[0], BITMAP_HEADER);
  WriteLittleEndian32(&format[4], nWidth);
  WriteLittleEndian32(&format[8], nHeight);
  format[12] = 1;
  format[14] = static_cast<unsigned char>(nBits);
  WriteLittleEndian32(&format[20], nWidth * nHeight * (nBits / 8));
  WriteLittleEndian32(&format[32], nColours);
  for (uint32_t i = 0; i < nColours; ++i)
    std::memset(&format[BITMAP_HEADER + 4 * i], static_cast<int>(i), 4);
  return format;
}

// Exchanges the two bytes of nValues 16-bit values.
void SwapBytes(unsigned char *p, size_t nValues) {
  for (size_t i = 0; i < nValues; ++i)
    std::swap(p[2 * i], p[2 * i + 1]);
}

// Reverses the order of nRows rows of nRowBytes each, in place.
void ReverseRows(unsigned char *p, size_t nRows, size_t nRowBytes) {
  for (size_t i = 0, j = nRows; i + 1 < j; ++i, --j)
    std::swap_ranges(p + i * nRowBytes, p + (i + 1) * nRowBytes, p + (j - 1) * nRowBytes);
}

} // namespace

// ---- writer ----

void CUtilizeFileIO::PrepareAVI(const PartialProfile &partial, unsigned int nWidth, unsigned int nHeight) {
  // Taken on the caller's thread when the save starts, so that the save
  // thread never calls into the device object.
  const int ProfileConfig = m_SaveProfiles.ProfileConfig;
  m_bAviContainers = IsContainerTransfer(m_Source.SavedTransferProfileType()) && !m_Source.IsSerialDevice();
  m_bAviTrailerRows = !m_bAviContainers && (ProfileConfig == PURE_PROFILE || ProfileConfig == QUARTER_PROFILE);
  uint32_t nFrameWidth, nFrameHeight;
  if (m_bAviContainers) {
    nFrameWidth = nWidth / 2;
    nFrameHeight = nHeight;
    m_AviFormat = FrameFormat(nFrameWidth, nFrameHeight, 32, 0);
    m_AviPointCount = nHeight;
    m_AviRowBytes = nWidth;
  } else {
    nFrameWidth = ProfileConfig == PURE_PROFILE ? 4 : ProfileConfig == QUARTER_PROFILE ? 16 : partial.PointDataWidth;
    nFrameHeight = partial.PointCount + (m_bAviTrailerRows ? TRAILER_ROWS : 0);
    m_AviFormat = FrameFormat(nFrameWidth, nFrameHeight, 8, 256);
    m_AviPointCount = partial.PointCount;
    m_AviRowBytes = nFrameWidth;
  }
  m_AviFrame.assign(ReadLittleEndian32(&m_AviFormat[20]), 0);

  m_AviStreamInfo = AviStreamInfo();
  m_AviStreamInfo.SuggestedBufferSize = ReadLittleEndian32(&m_AviFormat[20]);
  m_AviStreamInfo.FrameRight = static_cast<int32_t>(nFrameWidth);
  m_AviStreamInfo.FrameBottom = static_cast<int32_t>(nFrameHeight);

  char deviceName[100] = {};
  m_Source.GetDeviceName(deviceName, sizeof(deviceName));
  deviceName[AVI_NAME_ROOM] = 0;
  uint32_t nSerial = 0, nMaintenance = 0, nRearrangement = 0;
  m_Source.GetFeature(SERIAL_REGISTER, &nSerial);
  m_Source.GetFeature(MAINTENANCE_REGISTER, &nMaintenance);
  if (m_bAviContainers)
    m_Source.GetFeature(REARRANGEMENT_REGISTER, &nRearrangement);
  uint32_t nStartPointData = partial.StartPointData;
  if (ProfileConfig == PURE_PROFILE)
    nStartPointData = m_Source.MainReflection() * 16 + 4;
  else if (ProfileConfig == QUARTER_PROFILE)
    nStartPointData = m_Source.MainReflection() * 16;
  char text[kAviParameterLength];
  FormatAviParameterString(deviceName, nSerial, ProfileConfig, (nMaintenance & 0x2u) != 0, m_bAviTrailerRows,
                           partial.StartPoint, nStartPointData, m_bAviContainers, nRearrangement, text);
  BuildAviComment(text, m_AviComment);
}

bool CUtilizeFileIO::SaveAVIProfileInit() {
  m_AviFrameNumber = 0;
  m_bWriteFailed = false;
  m_pAviWrite.reset(new (std::nothrow) CAviFile);
  if (!m_pAviWrite || m_pAviWrite->Create(m_SaveProfiles.FileName) != 0) {
    Trace(ERROR, "UFIO::SaveAVIProfileInit, can't create AVI-File");
    m_pAviWrite.reset();
    return false;
  }
  m_pAviWrite->WriteData(AviFourCC('L', 'I', 'S', 'T'), m_AviComment, kAviCommentLength);
  if (m_pAviWrite->CreateStream(m_AviStreamInfo) != 0) {
    Trace(ERROR, "UFIO::SaveAVIProfileInit, can't create stream for profile-stream");
    m_pAviWrite.reset();
    return false;
  }
  // Frames are stored uncompressed, so the written stream is the raw one.
  if (m_pAviWrite->SetFormat(m_AviFormat.data(), static_cast<uint32_t>(m_AviFormat.size())) != 0) {
    Trace(ERROR, "UFIO::SaveAVIProfileInit, can't set format for profile-stream");
    m_pAviWrite.reset();
    return false;
  }
  return true;
}

bool CUtilizeFileIO::WriteAVIFrame(const unsigned char *pFrame, uint32_t *pBytes) {
  int32_t nSamples = 0, nBytes = 0;
  const uint32_t nFrameBytes = static_cast<uint32_t>(m_AviFrame.size());
  if (!m_pAviWrite || m_pAviWrite->WriteFrame(m_AviFrameNumber, pFrame, nFrameBytes, &nSamples, &nBytes) != 0) {
    Trace(ERROR, "UFIO::WriteBufferToAVIFile, frame %u cannot be written", m_AviFrameNumber);
    m_bWriteFailed = true;
    return false;
  }
  m_AviFrameNumber += static_cast<uint32_t>(nSamples);
  *pBytes += static_cast<uint32_t>(nBytes);
  return true;
}

uint32_t CUtilizeFileIO::WriteBufferToAVIFile(int nBuffer) {
  const size_t nBytes = m_SaveProfiles.Ring.Bytes(nBuffer);
  if (nBytes == 0)
    return 0;
  unsigned char *pBuffer = m_SaveProfiles.Ring.Data(nBuffer);
  const uint32_t nWritten = m_bAviContainers ? WriteBufferToAVIFile_Container(pBuffer, nBytes)
                                             : WriteBufferToAVIFile_Profile(pBuffer, nBytes);
  if (m_bWriteFailed) {
    m_WriteFailures.fetch_add(1);
    // The frames already in the file stay and count as written; only the
    // profiles after them are lost.
    const uint64_t nFrameBytes = m_AviFrame.size();
    const uint64_t nInFile = nFrameBytes == 0 ? 0 : nWritten / nFrameBytes;
    m_ProfilesDropped.fetch_add(nBytes / m_ProfileSize - nInFile);
  }
  return nWritten;
}

uint32_t CUtilizeFileIO::WriteBufferToAVIFile_Profile(unsigned char *pBuffer, size_t nBytes) {
  const int ProfileConfig = m_SaveProfiles.ProfileConfig;
  const size_t nPoints = m_AviPointCount;
  uint32_t nWritten = 0;
  for (size_t nAt = 0; nAt + m_ProfileSize <= nBytes; nAt += m_ProfileSize) {
    unsigned char *pProfile = pBuffer + nAt;
    if (!m_bAviTrailerRows) {
      // The profile itself is the frame, its point rows bottom-up.
      ReverseRows(pProfile, nPoints, m_AviRowBytes);
      if (!WriteAVIFrame(pProfile, &nWritten))
        break;
      continue;
    }
    // PURE_PROFILE values go most significant byte first.
    if (ProfileConfig == PURE_PROFILE)
      SwapBytes(pProfile, 2 * nPoints);
    unsigned char *pFrame = m_AviFrame.data();
    std::memset(pFrame, 0, m_AviFrame.size());
    // Stored bottom-up: the eight trailer rows (last one first), then the
    // points from the last to the first.
    const unsigned char *pTrailer = pProfile + nPoints * m_AviRowBytes;
    const size_t nTrailerOffset = ProfileConfig == PURE_PROFILE ? 0 : 4;
    for (size_t i = 0; i < TRAILER_ROWS; ++i)
      std::memcpy(pFrame + (TRAILER_ROWS - 1 - i) * m_AviRowBytes + nTrailerOffset, pTrailer + 2 * i, 2);
    unsigned char *pRows = pFrame + TRAILER_ROWS * m_AviRowBytes;
    for (size_t k = 0; k < nPoints; ++k)
      std::memcpy(pRows + (nPoints - 1 - k) * m_AviRowBytes, pProfile + k * m_AviRowBytes, m_AviRowBytes);
    if (!WriteAVIFrame(pFrame, &nWritten))
      break;
  }
  return nWritten;
}

uint32_t CUtilizeFileIO::WriteBufferToAVIFile_Container(const unsigned char *pBuffer, size_t nBytes) {
  const size_t nRows = m_AviPointCount;
  const size_t nRowBytes = m_AviRowBytes;
  uint32_t nWritten = 0;
  for (size_t nAt = 0; nAt + m_ProfileSize <= nBytes; nAt += m_ProfileSize) {
    const unsigned char *pContainer = pBuffer + nAt;
    unsigned char *pFrame = m_AviFrame.data();
    // Each byte pair becomes a pixel b0 b1 0 0; rows bottom-up.
    for (size_t r = 0; r < nRows; ++r) {
      const unsigned char *pIn = pContainer + r * nRowBytes;
      unsigned char *pOut = pFrame + (nRows - 1 - r) * (nRowBytes / 2) * 4;
      for (size_t x = 0; x < nRowBytes / 2; ++x) {
        pOut[4 * x] = pIn[2 * x];
        pOut[4 * x + 1] = pIn[2 * x + 1];
        pOut[4 * x + 2] = pOut[4 * x + 3] = 0;
      }
    }
    if (!WriteAVIFrame(pFrame, &nWritten))
      break;
  }
  return nWritten;
}

bool CUtilizeFileIO::SaveAVIProfileDeinit() {
  if (m_pAviWrite) {
    if (m_pAviWrite->Close() != 0)
      Trace(ERROR, "UFIO::SaveAVIProfileDeinit, the AVI file cannot be finished");
    m_pAviWrite.reset();
  }
  m_SaveProfiles.SaveEndEvent.Set();
  return true;
}

// ---- reader ----

int CUtilizeFileIO::StartLoadingAVI(const char *pFilename, std::vector<unsigned char> *pFormat) {
  m_pAviRead.reset(new (std::nothrow) CAviFile);
  uint32_t nFormatSize = 0;
  AviStreamInfo info;
  if (!m_pAviRead || m_pAviRead->OpenRead(pFilename) != 0 || m_pAviRead->GetVideoStream() != 0 ||
      m_pAviRead->ReadFormat(nullptr, &nFormatSize) != 0 || nFormatSize < BITMAP_HEADER)
    return ERROR_FILE_CANNOT_OPEN;
  pFormat->assign(nFormatSize, 0);
  if (m_pAviRead->ReadFormat(pFormat->data(), &nFormatSize) != 0 || nFormatSize < BITMAP_HEADER ||
      ReadLittleEndian32(&(*pFormat)[16]) != 0 || m_pAviRead->StreamInfo(&info) != 0)
    return ERROR_FILE_CANNOT_OPEN;
  m_AviFrameCount = info.Length;
  return GENERAL_FUNCTION_OK;
}

void CUtilizeFileIO::StopLoadingAVI() {
  if (m_pAviRead)
    m_pAviRead->Close();
  m_pAviRead.reset();
}

int CUtilizeFileIO::LoadProfilesAVI(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig,
                                    int *pScannerType, unsigned int *pRearrengementProfile) {
  Trace(TRACE, "Start UFIO::LoadProfilesAVI, pFilename: %s", pFilename != nullptr ? pFilename : "NULL");
  if (pFilename == nullptr) {
    StopLoading();
    return UFIO.Ok("LoadProfilesAVI");
  }
  m_bAviLoadTrailerRows = false;
  if (m_bLoadProfiles) {
    StopLoading();
    return UFIO.Fail("LoadProfilesAVI", "a file was loaded", ERROR_FILE_LOADING_STOPPED);
  }
  *pRearrengementProfile = 0;
  char text[kAviParameterLength];
  FindAviComment(pFilename, text);
  std::vector<unsigned char> format;
  if (StartLoadingAVI(pFilename, &format) != GENERAL_FUNCTION_OK) {
    StopLoadingAVI();
    StopLoading();
    return UFIO.Fail("LoadProfilesAVI", "no uncompressed video stream", ERROR_FILE_CANNOT_OPEN);
  }
  m_bLoadedContainer = false;
  const int32_t nFrameWidth = static_cast<int32_t>(ReadLittleEndian32(&format[4]));
  // A negative height is a frame stored top-down (some writers do so); its
  // rows then need no reversal.
  const int32_t nStoredHeight = static_cast<int32_t>(ReadLittleEndian32(&format[8]));
  m_bAviTopDown = nStoredHeight < 0;
  const int32_t nFrameHeight = nStoredHeight == INT32_MIN ? 0 : nStoredHeight < 0 ? -nStoredHeight : nStoredHeight;
  const unsigned int nBits = format[14] | format[15] << 8;
  AviParameters parameters;
  const bool bDecoded = DecodeAVIParameterString(text, &parameters);
  if (!bDecoded) {
    // No usable string: the frame size decides.
    parameters = AviParameters();
    parameters.ProfileConfig = nFrameWidth == 4 ? PURE_PROFILE : nFrameWidth == 16 ? QUARTER_PROFILE : PROFILE;
    parameters.StartPointData = nFrameWidth == 4 ? 4 : 0;
    parameters.ScannerType = std::strstr(pFilename, "25###") != nullptr ? 0 : 1;
    const bool bWidthKnown = nFrameWidth == 4 || nFrameWidth == 16 || nFrameWidth == 64;
    const bool bHeightKnown =
        nFrameHeight == 64 || nFrameHeight == 128 || nFrameHeight == 256 || nFrameHeight == 512 || nFrameHeight == 1024;
    if (!bWidthKnown || !bHeightKnown || nBits != 8) {
      StopLoadingAVI();
      StopLoading();
      return UFIO.Fail("LoadProfilesAVI", "unknown frame size", ERROR_FILE_WRONG_HEADER);
    }
  }
  // Containers are the only 32-bit frames this library writes; a container
  // recorded with the rearrangement register at 0 is one too.
  m_bLoadedContainer = parameters.Rearrangement != 0 || (bDecoded && nBits == 32);
  const bool bContainer = m_bLoadedContainer;
  PartialProfile partial = {parameters.StartPoint, parameters.StartPointData, 0, 0};
  const uint32_t nTrailer = parameters.bTrailerRows ? TRAILER_ROWS : 0;
  // The frame must hold what the string says, so that rebuilding a record
  // never reads past the frame.
  const uint64_t nPixelBytes = nBits / 8;
  const uint64_t nFrameBytes = static_cast<uint64_t>(nFrameWidth > 0 ? nFrameWidth : 0) *
                               static_cast<uint64_t>(nFrameHeight > 0 ? nFrameHeight : 0) * nPixelBytes;
  const bool bKnownConfig = parameters.ProfileConfig == PROFILE || parameters.ProfileConfig == PURE_PROFILE ||
                            parameters.ProfileConfig == QUARTER_PROFILE || parameters.ProfileConfig == PARTIAL_PROFILE;
  if (nFrameWidth <= 0 || nFrameHeight <= 0 || static_cast<uint32_t>(nFrameHeight) < nTrailer || !bKnownConfig ||
      nPixelBytes != (bContainer ? 4u : 1u) || nFrameBytes == 0 || nFrameBytes > MAX_FRAME_BYTES) {
    StopLoadingAVI();
    StopLoading();
    return UFIO.Fail("LoadProfilesAVI", "frames do not fit the parameters", ERROR_FILE_WRONG_HEADER);
  }
  if (bContainer) {
    partial.PointCount = static_cast<uint32_t>(nFrameHeight);
    partial.PointDataWidth = static_cast<uint32_t>(nFrameWidth) * 2;
  } else {
    partial.PointCount = static_cast<uint32_t>(nFrameHeight) - nTrailer;
    partial.PointDataWidth = static_cast<uint32_t>(nFrameWidth);
  }
  m_bAviLoadTrailerRows = parameters.bTrailerRows;
  m_AviFrameBufferSize = static_cast<uint32_t>(nFrameBytes);
  m_LoadProfiles.ProfileConfig = parameters.ProfileConfig;
  m_LoadProfiles.Partial = partial;
  m_LoadProfiles.PointCount = partial.PointCount;
  *pPartialProfile = partial;
  *pRearrengementProfile = parameters.Rearrangement;
  if (pProfileConfig != nullptr)
    *pProfileConfig = parameters.ProfileConfig;
  if (pScannerType != nullptr)
    *pScannerType = parameters.ScannerType;
  m_Source.SetLoadingActive(true);
  m_bLoadProfiles = true;
  m_FileType = FILE_TYPE_AVI;
  if (m_AviFrameCount == 0) {
    Trace(WARNING, "UFIO::LoadProfilesAVI, the file holds no frame");
    StopLoading();
    return UFIO.Ok("LoadProfilesAVI", 0);
  }
  m_AviCurrentFrame = 0;
  return UFIO.Ok("LoadProfilesAVI", m_AviFrameCount > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(m_AviFrameCount));
}

bool CUtilizeFileIO::ReadAVIRecord(uint32_t nRecordSize) {
  if (m_AviCurrentFrame >= m_AviFrameCount)
    return false;
  const size_t nWork = std::max<size_t>(nRecordSize, m_AviFrameBufferSize);
  if (m_WorkBuffer.size() < nWork) {
    try {
      m_WorkBuffer.resize(nWork);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  unsigned char *p = m_WorkBuffer.data();
  uint32_t nRead = 0;
  const int nResult = m_pAviRead->ReadFrame(m_AviCurrentFrame, p, m_AviFrameBufferSize, &nRead);
  ++m_AviCurrentFrame;
  if (nResult != 0)
    return false;
  // What the frame does not fill (a short frame, a record larger than the
  // frame) is zero, never left from an earlier record.
  if (nRead < nWork)
    std::memset(p + nRead, 0, nWork - nRead);
  const PartialProfile &partial = m_LoadProfiles.Partial;
  const int ProfileConfig = m_LoadProfiles.ProfileConfig;
  const size_t nPoints = partial.PointCount;
  if (m_bLoadedContainer) {
    const size_t nPixelRow = static_cast<size_t>(partial.PointDataWidth) * 2;
    if (!m_bAviTopDown)
      ReverseRows(p, nPoints, nPixelRow);
    // The first two bytes of every pixel, in order.
    const size_t nPixels = nPoints * partial.PointDataWidth / 2;
    for (size_t i = 0; i < nPixels; ++i) {
      p[2 * i] = p[4 * i];
      p[2 * i + 1] = p[4 * i + 1];
    }
    return true;
  }
  const size_t nRow = partial.PointDataWidth;
  const size_t nRows = nPoints + (m_bAviLoadTrailerRows ? TRAILER_ROWS : 0);
  if (!m_bAviTopDown)
    ReverseRows(p, nRows, nRow);
  if (ProfileConfig == PURE_PROFILE || ProfileConfig == QUARTER_PROFILE) {
    unsigned char trailer[16] = {};
    if (m_bAviLoadTrailerRows) {
      const size_t nOffset = ProfileConfig == PURE_PROFILE ? 0 : 4;
      for (size_t i = 0; i < TRAILER_ROWS; ++i)
        if ((nPoints + i) * nRow + nOffset + 2 <= m_AviFrameBufferSize)
          std::memcpy(trailer + 2 * i, p + (nPoints + i) * nRow + nOffset, 2);
    }
    if (nPoints * nRow + sizeof(trailer) <= nWork)
      std::memcpy(p + nPoints * nRow, trailer, sizeof(trailer));
  }
  if (ProfileConfig == PURE_PROFILE)
    SwapBytes(p, std::min(2 * nPoints, nWork / 2));
  return true;
}

} // namespace vks
