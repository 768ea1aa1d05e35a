#pragma once
// The 16-byte big-endian record the scanner writes for one reflection of one
// point: a word with peak width, maximum and threshold, raw X and Z, and the
// moments M0 and M1. Both top bits of byte 0 set mark a module-result record.
#include "base/ByteOrder.h"

namespace vks {

constexpr unsigned int kReflectionRecordSize = 16;
constexpr unsigned int kReflectionsPerPoint = 4;

// Byte offsets of the 4-byte groups inside a record.
constexpr unsigned int kRecordPeakOffset = 0; // width, maximum, threshold
constexpr unsigned int kRecordXZOffset = 4;   // X then Z, 16 bits each
constexpr unsigned int kRecordM0Offset = 8;
constexpr unsigned int kRecordM1Offset = 12;
// Bytes 4 to 7 of a module-result record hold its result word; byte 3 the
// number of words of the block it starts.
constexpr unsigned int kModuleResultWordOffset = 4;
constexpr unsigned int kModuleResultCountOffset = 3;

// Bits 29 to 20 of the peak word.
inline unsigned short RecordWidth(const unsigned char *pRecord) {
  return static_cast<unsigned short>((pRecord[0] & 0x3Fu) * 16u + (pRecord[1] >> 4));
}

// Bits 19 to 10 of the peak word.
inline unsigned short RecordMaximum(const unsigned char *pRecord) {
  return static_cast<unsigned short>((pRecord[1] & 0x0Fu) * 64u + (pRecord[2] >> 2));
}

// Bits 9 to 0 of the peak word without bit 1, which carries no threshold.
inline unsigned short RecordThreshold(const unsigned char *pRecord) {
  return static_cast<unsigned short>((pRecord[2] & 0x03u) * 256u + (pRecord[3] & 0xFDu));
}

inline unsigned int RecordX(const unsigned char *pRecord) { return ReadBigEndian16(pRecord + 4); }
inline unsigned int RecordZ(const unsigned char *pRecord) { return ReadBigEndian16(pRecord + 6); }
inline unsigned int RecordM0(const unsigned char *pRecord) { return ReadBigEndian32(pRecord + 8); }
inline unsigned int RecordM1(const unsigned char *pRecord) { return ReadBigEndian32(pRecord + 12); }

inline bool IsModuleResultRecord(const unsigned char *pRecord) { return (pRecord[0] & 0xC0u) == 0xC0u; }

} // namespace vks
