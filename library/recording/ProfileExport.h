#pragma once
// Single-profile and single-frame exports for the recorder: a profile as CSV
// text in millimetres, a video frame as an 8-bit grey BMP. Both write the
// whole file at once and report whether it was written completely.
#include <cstdint>
#include <string>

namespace vks {

// Writes one profile (per point a 16-bit X and Z, least significant byte
// first, then the 16-byte timestamp block) as CSV: a header with the device,
// shutter time, timestamp and counters, then one "X, Z" line per point.
// Numbers always use a full stop, whatever the process locale. False when
// the file cannot be created or written.
bool WriteProfileCSV(const std::string &path, const unsigned char *pData, unsigned int nSize, const char *pDeviceName,
                     uint32_t nSerialNumber, int ScannerType, bool bNegativeZ);

// Writes an 8-bit grey frame of nWidth x nHeight bytes as a BMP with a grey
// palette, rows bottom-up and unpadded (each row exactly nWidth bytes). False,
// with nothing written, when nSize is not nWidth * nHeight; false when the
// file cannot be created or written.
bool WriteFrameBMP(const std::string &path, const unsigned char *pFrame, unsigned int nSize, unsigned int nWidth,
                   unsigned int nHeight);

} // namespace vks
