#pragma once
// The header of a native recording: a flags byte, the scanner type and, in
// the long forms, the partial profile of the records (16 bits per field) and
// the rearrangement value of a container recording. Little-endian.
#include <cstdint>

#include "VKS.h"

namespace vks {

constexpr unsigned int kVKSHeaderMaxLength = 14;
constexpr unsigned char kVKSLongHeader = 0x80;
constexpr unsigned char kVKSRearrangement = 0x40;

// What a header says about the records that follow it.
struct VKSHeaderFields {
  PartialProfile Partial = {0, 0, 0, 0};
  uint32_t Rearrangement = 0;
  int ProfileConfig = PURE_PROFILE;
  int ScannerType = 0;
  // The long header with the rearrangement field: the records are containers
  // (whatever the rearrangement value, 0 included).
  bool bContainers = false;
};

// Header length that the flags byte announces: 2, 10 or 14.
unsigned int VKSHeaderLength(unsigned char nFlags);

// Decodes nLength header bytes. False when they are fewer than the flags
// announce or a short header names resolution code 3.
bool DecodeVKSHeader(const unsigned char *pHeader, unsigned int nLength, VKSHeaderFields *pFields);

// The header of a profile recording of ProfileConfig (PROFILE, PURE_PROFILE,
// QUARTER_PROFILE or PARTIAL_PROFILE) with the device's partial profile and
// main reflection. Returns its length.
unsigned int EncodeVKSProfileHeader(int ProfileConfig, const PartialProfile &partial, unsigned int nMainReflection,
                                    int ScannerType, unsigned char *pHeader);
// The header of a container recording. Returns its length.
unsigned int EncodeVKSContainerHeader(unsigned int nWidth, unsigned int nHeight, uint32_t nRearrangement,
                                      int ScannerType, unsigned char *pHeader);

// Bytes of one record: point count x point data width, plus the 16-byte
// trailer for PURE_PROFILE and QUARTER_PROFILE.
uint64_t VKSRecordSize(const VKSHeaderFields &fields);

// Whether records of this header hold the points of their configuration in
// its layout: PROFILE, PURE_PROFILE and QUARTER_PROFILE points have a fixed
// width, and a conversion of a record reads that many bytes per point.
// Containers and partial profiles are laid out by the header alone.
bool VKSRecordsHoldPoints(const VKSHeaderFields &fields);

} // namespace vks
