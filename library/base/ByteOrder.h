#pragma once
// Reading and writing the byte orders of scanner data: records and quadlets
// are big-endian, pure profiles and recording headers are little-endian. Callers
// pass pointers into byte buffers, so nothing here assumes alignment.

namespace vks {

inline unsigned int ReadBigEndian16(const unsigned char *p) { return (static_cast<unsigned int>(p[0]) << 8) | p[1]; }

inline unsigned int ReadBigEndian32(const unsigned char *p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

inline unsigned int ReadLittleEndian16(const unsigned char *p) { return p[0] | (static_cast<unsigned int>(p[1]) << 8); }

inline unsigned int ReadLittleEndian32(const unsigned char *p) {
  return p[0] | (static_cast<unsigned int>(p[1]) << 8) | (static_cast<unsigned int>(p[2]) << 16) |
         (static_cast<unsigned int>(p[3]) << 24);
}

inline void WriteBigEndian16(unsigned char *p, unsigned int nValue) {
  p[0] = static_cast<unsigned char>(nValue >> 8);
  p[1] = static_cast<unsigned char>(nValue);
}

inline void WriteBigEndian32(unsigned char *p, unsigned int nValue) {
  p[0] = static_cast<unsigned char>(nValue >> 24);
  p[1] = static_cast<unsigned char>(nValue >> 16);
  p[2] = static_cast<unsigned char>(nValue >> 8);
  p[3] = static_cast<unsigned char>(nValue);
}

inline void WriteLittleEndian16(unsigned char *p, unsigned int nValue) {
  p[0] = static_cast<unsigned char>(nValue);
  p[1] = static_cast<unsigned char>(nValue >> 8);
}

inline void WriteLittleEndian32(unsigned char *p, unsigned int nValue) {
  p[0] = static_cast<unsigned char>(nValue);
  p[1] = static_cast<unsigned char>(nValue >> 8);
  p[2] = static_cast<unsigned char>(nValue >> 16);
  p[3] = static_cast<unsigned char>(nValue >> 24);
}

} // namespace vks
