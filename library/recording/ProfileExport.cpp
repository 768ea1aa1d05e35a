#include "recording/ProfileExport.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/ByteOrder.h"
#include "profile/ScannerScale.h"
#include "profile/TimestampBlock.h"

namespace vks {

namespace {

// Writes the whole buffer to a new file; false on any failure.
bool WriteWholeFile(const std::string &path, const void *pData, size_t nSize) {
  std::FILE *pFile = std::fopen(path.c_str(), "wb");
  if (!pFile)
    return false;
  const bool bWritten = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
  const bool bClosed = std::fclose(pFile) == 0;
  return bWritten && bClosed;
}

// Like printf's "%<nWidth>.<nPrecision>f", but always with a full stop:
// std::to_chars ignores the locale and rounds the same way.
void AppendFixed(std::string &text, double dValue, int nWidth, int nPrecision) {
  char buffer[400]; // enough for any double in fixed notation with a few decimals
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), dValue, std::chars_format::fixed, nPrecision);
  const int nLength = static_cast<int>(result.ptr - buffer);
  if (nLength < nWidth)
    text.append(static_cast<size_t>(nWidth - nLength), ' ');
  text.append(buffer, result.ptr);
}

void AppendUnsigned(std::string &text, unsigned long nValue, int nMinDigits) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), nValue);
  const int nLength = static_cast<int>(result.ptr - buffer);
  if (nLength < nMinDigits)
    text.append(static_cast<size_t>(nMinDigits - nLength), '0');
  text.append(buffer, result.ptr);
}

void AppendLittleEndian32(std::vector<unsigned char> &bytes, uint32_t nValue) {
  for (int nShift = 0; nShift < 32; nShift += 8)
    bytes.push_back(static_cast<unsigned char>(nValue >> nShift));
}

void AppendLittleEndian16(std::vector<unsigned char> &bytes, unsigned int nValue) {
  bytes.push_back(static_cast<unsigned char>(nValue));
  bytes.push_back(static_cast<unsigned char>(nValue >> 8));
}

} // namespace

bool WriteProfileCSV(const std::string &path, const unsigned char *pData, unsigned int nSize, const char *pDeviceName,
                     uint32_t nSerialNumber, int ScannerType, bool bNegativeZ) {
  // Without a complete timestamp block there are no points and all header
  // values are zero.
  const bool bHasTrailer = pData != nullptr && nSize >= kTimestampBlockSize;
  const unsigned int nPointBytes = bHasTrailer ? nSize - kTimestampBlockSize : 0;
  const unsigned char *pTrailer = bHasTrailer ? pData + nPointBytes : nullptr;

  const double dTime1 = pTrailer ? TimestampShutterOpen(pTrailer) : 0.0;
  const double dTime2 = pTrailer ? TimestampShutterClose(pTrailer) : 0.0;
  // The seconds field wraps every 128 s.
  double dShutter = dTime2 - dTime1;
  if (dShutter < 0)
    dShutter += 128;

  std::string text;
  text.reserve(256 + static_cast<size_t>(nPointBytes) * 8);
  text += "Device name: ";
  text += pDeviceName ? pDeviceName : "";
  text += "\r\nSerial number: ";
  AppendUnsigned(text, nSerialNumber, 8);
  text += "\r\nShutter time: ";
  AppendFixed(text, dShutter * 1000, 2, 2);
  text += " ms\r\nTimestamp: ";
  AppendFixed(text, dTime1, 3, 6);
  text += " s\r\nProfile number: ";
  AppendUnsigned(text, pTrailer ? TimestampProfileCounter(pTrailer) : 0, 0);
  text += "\r\nInput edge count: ";
  AppendUnsigned(text, pTrailer ? TimestampInCounter(pTrailer) : 0, 0);
  text += "\r\nOutput pulse count: ";
  AppendUnsigned(text, pTrailer ? TimestampCmmCount(pTrailer) : 0, 0);
  text += "\r\n\r\nX, Z\r\n";

  // One line per started X/Z pair; a Z beyond the point data counts as 0.
  const ScannerScale scale = ScannerScale::ForType(ScannerType);
  const unsigned int nValues = nPointBytes / 2;
  const unsigned int nPoints = nValues == 0 ? 0 : (nValues - 1) / 2 + 1;
  for (unsigned int i = 0; i < nPoints; ++i) {
    const unsigned int nXRaw = ReadLittleEndian16(pData + 4 * i);
    const unsigned int nZRaw = 2 * i + 1 < nValues ? ReadLittleEndian16(pData + 4 * i + 2) : 0;
    double dZ = 0.0;
    if (nZRaw != 0)
      dZ = bNegativeZ ? -scale.Z(nZRaw) : scale.Z(nZRaw);
    AppendFixed(text, scale.X(nXRaw), 3, 3);
    text += ", ";
    AppendFixed(text, dZ, 3, 3);
    text += "\r\n";
  }
  return WriteWholeFile(path, text.data(), text.size());
}

bool WriteFrameBMP(const std::string &path, const unsigned char *pFrame, unsigned int nSize, unsigned int nWidth,
                   unsigned int nHeight) {
  constexpr unsigned int kPixelOffset = 14 + 40 + 256 * 4;
  if (static_cast<uint64_t>(nWidth) * nHeight != nSize)
    return false;
  // The sizes must fit their 32-bit fields; width and height are signed there.
  constexpr unsigned int kMaxDimension = std::numeric_limits<int32_t>::max();
  if (nSize > std::numeric_limits<uint32_t>::max() - kPixelOffset || nWidth > kMaxDimension ||
      nHeight > kMaxDimension || (nSize != 0 && pFrame == nullptr))
    return false;

  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(kPixelOffset) + nSize);
  // File header.
  bytes.push_back('B');
  bytes.push_back('M');
  AppendLittleEndian32(bytes, nSize + kPixelOffset);
  AppendLittleEndian32(bytes, 0); // two reserved 16-bit fields
  AppendLittleEndian32(bytes, kPixelOffset);
  // Info header; a positive height means bottom-up rows.
  AppendLittleEndian32(bytes, 40);
  AppendLittleEndian32(bytes, nWidth);
  AppendLittleEndian32(bytes, nHeight);
  AppendLittleEndian16(bytes, 1); // planes
  AppendLittleEndian16(bytes, 8); // bits per pixel
  AppendLittleEndian32(bytes, 0); // no compression
  AppendLittleEndian32(bytes, nSize);
  AppendLittleEndian32(bytes, 0); // pixels per metre, X
  AppendLittleEndian32(bytes, 0); // pixels per metre, Y
  AppendLittleEndian32(bytes, 256);
  AppendLittleEndian32(bytes, 0);
  // Grey palette.
  for (unsigned int i = 0; i < 256; ++i)
    bytes.insert(bytes.end(), 4, static_cast<unsigned char>(i));
  // Rows bottom-up, each exactly nWidth bytes.
  for (unsigned int nRow = nHeight; nRow-- > 0;) {
    const unsigned char *pRow = pFrame + static_cast<size_t>(nRow) * nWidth;
    bytes.insert(bytes.end(), pRow, pRow + nWidth);
  }
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

} // namespace vks
