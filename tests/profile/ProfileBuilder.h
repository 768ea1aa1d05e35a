#pragma once
// Hand-built scanner data for the profile tests. Fields are written byte by
// byte in the scanner's order so that the tests do not depend on the
// library's own byte-order helpers.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vks_test {

// Field values of one 16-byte reflection record.
struct Record {
  unsigned int nWidth = 0;     // 10 bits
  unsigned int nMaximum = 0;   // 10 bits
  unsigned int nThreshold = 0; // 10 bits (bit 1 is not carried)
  unsigned int nX = 0;
  unsigned int nZ = 0;
  std::uint32_t nM0 = 0;
  std::uint32_t nM1 = 0;
  bool bModuleResult = false; // sets bits 31 and 30 of the peak word
};

inline void PutBig16(unsigned char *p, unsigned int v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

inline void PutBig32(unsigned char *p, std::uint32_t v) {
  PutBig16(p, v >> 16);
  PutBig16(p + 2, v & 0xFFFF);
}

inline void PutRecord(unsigned char *p, const Record &r) {
  std::uint32_t nPeak = (r.nWidth & 0x3FFu) << 20 | (r.nMaximum & 0x3FFu) << 10 | (r.nThreshold & 0x3FFu);
  if (r.bModuleResult)
    nPeak |= 0xC0000000u;
  PutBig32(p, nPeak);
  PutBig16(p + 4, r.nX);
  PutBig16(p + 6, r.nZ);
  PutBig32(p + 8, r.nM0);
  PutBig32(p + 12, r.nM1);
}

// A record whose fields all differ by point and reflection, so that a value
// read from a wrong place shows.
inline Record DistinctRecord(unsigned int nPoint, unsigned int nReflection) {
  Record r;
  r.nWidth = (nPoint * 7 + nReflection * 101 + 1) & 0x3FF;
  r.nMaximum = (nPoint * 13 + nReflection * 211 + 2) & 0x3FF;
  r.nThreshold = (nPoint * 17 + nReflection * 307 + 4) & 0x3FD; // bit 1 is not carried
  r.nX = 30000 + nPoint * 3 + nReflection * 1000;
  r.nZ = 40000 + nPoint * 5 + nReflection * 1000;
  r.nM0 = 0x10000000u + nPoint * 0x101u + nReflection * 0x01000000u;
  r.nM1 = 0x20000000u + nPoint * 0x303u + nReflection * 0x01000000u;
  return r;
}

// A PROFILE of nPoints points of four DistinctRecords each; the TimestampBlock
// (bytes 0xA0, 0xA1, ...) replaces reflection 3 of the last point.
inline std::vector<unsigned char> MakeProfile(unsigned int nPoints) {
  std::vector<unsigned char> profile(std::size_t{nPoints} * 64);
  for (unsigned int i = 0; i < nPoints; ++i)
    for (unsigned int r = 0; r < 4; ++r)
      PutRecord(&profile[std::size_t{i} * 64 + r * 16], DistinctRecord(i, r));
  for (std::size_t k = 0; k < 16 && k < profile.size(); ++k)
    profile[profile.size() - 16 + k] = static_cast<unsigned char>(0xA0 + k);
  return profile;
}

} // namespace vks_test
