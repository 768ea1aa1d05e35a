#pragma once
// The parameter string of an AVI recording: a short text in the file's INFO
// comment that says how a frame maps back to a profile record, and the
// search for that comment in a file.
#include <cstdint>
#include <string>

namespace vks {

constexpr unsigned int kAviParameterLength = 64;
// The INFO list handed to the AVI writer: "INFO", "ICMT", length 64, text.
constexpr unsigned int kAviCommentLength = 76;

struct AviParameters {
  int ProfileConfig = 0;
  int ScannerType = 0;
  uint32_t StartPoint = 0;
  uint32_t StartPointData = 0;
  uint32_t Rearrangement = 0;
  bool bTrailerRows = false;
};

// Seven fields separated by TABs: "1", device name, serial number (8 decimal
// digits at least), flags (configuration in bits 0-5, nMaintenanceBit in bit
// 6, trailer rows in bit 7), start point, start point data, and for
// containers the rearrangement value. Formatted into a 64-byte field (a
// longer text is cut there and has no terminating zero).
void FormatAviParameterString(const char *pDeviceName, uint32_t nSerialNumber, int ProfileConfig, bool bMaintenanceBit,
                              bool bTrailerRows, uint32_t nStartPoint, uint32_t nStartPointData, bool bContainer,
                              uint32_t nRearrangement, char *pText /* kAviParameterLength bytes */);
// The 76-byte INFO list data around the 64-byte text.
void BuildAviComment(const char *pText, unsigned char *pComment /* kAviCommentLength bytes */);

// Decodes a parameter string of at most 64 bytes (zero-terminated or not).
// False when fewer than six fields are found.
bool DecodeAVIParameterString(const char *pText, AviParameters *pParameters);

// Copies the INFO comment of the file into pText (64 bytes, zero-filled
// first): searched in the last 40960 bytes, else from the start up to the
// movie data. The text stays empty when there is none.
void FindAviComment(const std::string &path, char *pText);

} // namespace vks
