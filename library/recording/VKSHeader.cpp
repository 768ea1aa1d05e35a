/*
 * Translates between the header bytes of a native recording and VKSHeaderFields, and derives the
 * record size from the decoded fields. Writing uses the long forms only, while reading also
 * accepts the two-byte form, whose missing window is filled in from the configuration. A reader
 * can take the length from the first byte, decode that many bytes and then ask for the record size
 * and whether the records can be converted.
 */
#include "recording/VKSHeader.h"

#include <cstring>

#include "base/ByteOrder.h"
#include "profile/ProfileLayout.h"
#include "profile/TimestampBlock.h"

namespace vks {

namespace {

// Profile configuration in bits 3-2 of the flags byte.
constexpr int kConfigOfCode[4] = {PURE_PROFILE, QUARTER_PROFILE, PROFILE, PARTIAL_PROFILE};

// The inverse of kConfigOfCode; the two must stay in step. A configuration not listed gets code 0
// and so reads back as PURE_PROFILE.
unsigned char CodeOfConfig(int ProfileConfig) {
  switch (ProfileConfig) {
  case QUARTER_PROFILE: return 1;
  case PROFILE: return 2;
  case PARTIAL_PROFILE: return 3;
  default: return 0;
  }
}

unsigned int WriteLongHeader(unsigned char nFlags, int ScannerType, uint32_t nStartPoint, uint32_t nStartPointData,
                             uint32_t nPointCount, uint32_t nWidth, unsigned char *pHeader) {
  pHeader[0] = nFlags;
  pHeader[1] = static_cast<unsigned char>(ScannerType);
  WriteLittleEndian16(pHeader + 2, nStartPoint);
  WriteLittleEndian16(pHeader + 4, nStartPointData);
  WriteLittleEndian16(pHeader + 6, nPointCount);
  WriteLittleEndian16(pHeader + 8, nWidth);
  return 10;
}

} // namespace

// The rearrangement bit counts only together with the long bit: 0xC0 gives 14, 0x80 gives 10 and
// 0x40 alone gives 2.
unsigned int VKSHeaderLength(unsigned char nFlags) {
  if ((nFlags & kVKSLongHeader) == 0)
    return 2;
  return (nFlags & kVKSRearrangement) != 0 ? 14 : 10;
}

bool DecodeVKSHeader(const unsigned char *pHeader, unsigned int nLength, VKSHeaderFields *pFields) {
  if (nLength < 2)
    return false;
  // Filled locally and copied at the end, so *pFields stays unchanged when decoding fails.
  VKSHeaderFields fields;
  const unsigned char nFlags = pHeader[0];
  if ((nFlags & kVKSLongHeader) != 0) {
    if (nLength < 10)
      return false;
    fields.Partial.StartPoint = ReadLittleEndian16(pHeader + 2);
    fields.Partial.StartPointData = ReadLittleEndian16(pHeader + 4);
    fields.Partial.PointCount = ReadLittleEndian16(pHeader + 6);
    fields.Partial.PointDataWidth = ReadLittleEndian16(pHeader + 8);
    if ((nFlags & kVKSRearrangement) != 0) {
      if (nLength < 14)
        return false;
      fields.Rearrangement = ReadLittleEndian32(pHeader + 10);
      fields.bContainers = true;
    }
  } else {
    // Codes 0, 1 and 2 give 256, 512 and 1024 points. Flags 0x09 mean code 1 and configuration
    // code 2: 512 points of PROFILE at 64 bytes, a record of 32768 bytes.
    const unsigned int nResolutionCode = nFlags & 0x03u;
    if (nResolutionCode == 3)
      return false;
    fields.Partial.PointCount = 256u << nResolutionCode;
  }
  fields.ProfileConfig = kConfigOfCode[(nFlags >> 2) & 0x03u];
  if ((nFlags & kVKSLongHeader) == 0) {
    fields.Partial.StartPointData = 0;
    fields.Partial.PointDataWidth = 64;
    if (fields.ProfileConfig == PURE_PROFILE) {
      fields.Partial.StartPointData = 4;
      fields.Partial.PointDataWidth = 4;
    } else if (fields.ProfileConfig == QUARTER_PROFILE) {
      fields.Partial.PointDataWidth = 16;
    }
  }
  // Read as signed, so a type of -1 stored as 0xFF comes back as -1.
  fields.ScannerType = static_cast<signed char>(pHeader[1]);
  *pFields = fields;
  return true;
}

unsigned int EncodeVKSProfileHeader(int ProfileConfig, const PartialProfile &partial, unsigned int nMainReflection,
                                    int ScannerType, unsigned char *pHeader) {
  // Clears the maximum length, so pHeader must have room for 14 bytes although only 10 are used
  // here.
  std::memset(pHeader, 0, kVKSHeaderMaxLength);
  uint32_t nStartPointData = 0;
  uint32_t nWidth = 64;
  switch (ProfileConfig) {
  case PURE_PROFILE:
    // The main reflection selects a 16-byte block within the point, and its X and Z start 4 bytes
    // in: reflection 1 gives 1 * 16 + 4 = 20.
    nStartPointData = nMainReflection * 16 + 4;
    nWidth = 4;
    break;
  case QUARTER_PROFILE:
    nStartPointData = nMainReflection * 16;
    nWidth = 16;
    break;
  case PARTIAL_PROFILE:
    nStartPointData = partial.StartPointData;
    nWidth = partial.PointDataWidth;
    break;
  default: break;
  }
  const unsigned char nFlags = static_cast<unsigned char>(kVKSLongHeader | CodeOfConfig(ProfileConfig) << 2);
  return WriteLongHeader(nFlags, ScannerType, partial.StartPoint, nStartPointData, partial.PointCount, nWidth, pHeader);
}

unsigned int EncodeVKSContainerHeader(unsigned int nWidth, unsigned int nHeight, uint32_t nRearrangement,
                                      int ScannerType, unsigned char *pHeader) {
  std::memset(pHeader, 0, kVKSHeaderMaxLength);
  // Height takes the place of the point count and width that of the point data width, so
  // VKSRecordSize yields width * height, without a trailer because the code is PROFILE.
  WriteLongHeader(kVKSLongHeader | kVKSRearrangement | CodeOfConfig(PROFILE) << 2, ScannerType, 0, 0, nHeight, nWidth,
                  pHeader);
  WriteLittleEndian32(pHeader + 10, nRearrangement);
  return 14;
}

// For example, PURE_PROFILE with 1024 points of 4 bytes gives 4096 + 16 = 4112.
uint64_t VKSRecordSize(const VKSHeaderFields &fields) {
  uint64_t nSize = static_cast<uint64_t>(fields.Partial.PointCount) * fields.Partial.PointDataWidth;
  if (fields.ProfileConfig == PURE_PROFILE || fields.ProfileConfig == QUARTER_PROFILE)
    nSize += kTimestampBlockSize;
  return nSize;
}

bool VKSRecordsHoldPoints(const VKSHeaderFields &fields) {
  if (fields.bContainers || fields.ProfileConfig == PARTIAL_PROFILE)
    return true;
  // A long header can state any width, so it is compared with the fixed one before a conversion
  // relies on it.
  return fields.Partial.PointDataWidth == BytesPerPoint(fields.ProfileConfig);
}

} // namespace vks
