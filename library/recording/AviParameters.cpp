#include "recording/AviParameters.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/RecordingFile.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr size_t SEARCH_BLOCK = 40960;
constexpr char COMMENT_TAG[] = "INFOICMT";
constexpr size_t TAG_LENGTH = 8;
constexpr int kAviNameLength = 12;

uint32_t ReadHex(const std::string &field) {
  return static_cast<uint32_t>(std::strtoul(("0x" + field).c_str(), nullptr, 16));
}

// Position of the tag in the bytes, or -1.
long FindTag(const std::vector<unsigned char> &bytes, size_t nLength, const char *pTag, size_t nTag) {
  if (nLength < nTag)
    return -1;
  for (size_t i = 0; i + nTag <= nLength; ++i)
    if (std::memcmp(bytes.data() + i, pTag, nTag) == 0)
      return static_cast<long>(i);
  return -1;
}

// Copies the comment text that follows the tag at file offset nTagOffset.
void CopyComment(CRecordingFile &file, uint64_t nTagOffset, char *pText) {
  unsigned char length[4] = {};
  file.Seek(nTagOffset + TAG_LENGTH);
  if (file.Read(length, 4) < 4)
    return;
  // Only the low byte of the length counts, as a signed number.
  const int nLength = static_cast<signed char>(length[0]);
  if (nLength <= 0)
    return;
  file.Read(pText, std::min<size_t>(static_cast<size_t>(nLength), kAviParameterLength));
}

} // namespace

void FormatAviParameterString(const char *pDeviceName, uint32_t nSerialNumber, int ProfileConfig, bool bMaintenanceBit,
                              bool bTrailerRows, uint32_t nStartPoint, uint32_t nStartPointData, bool bContainer,
                              uint32_t nRearrangement, char *pText) {
  const unsigned int nFlags =
      (static_cast<unsigned int>(ProfileConfig) & 0x3Fu) | (bMaintenanceBit ? 0x40u : 0u) | (bTrailerRows ? 0x80u : 0u);
  char rearrangement[16] = "";
  if (bContainer)
    std::snprintf(rearrangement, sizeof(rearrangement), "%08" PRIx32, nRearrangement);
  // The name takes at least 12 characters, blanks added: a reader takes the
  // scanner type from its characters 8 to 10 and cannot decode a string
  // with a shorter name (a 10-character name is common).
  char text[256];
  std::snprintf(text, sizeof(text), "1\t%-*s\t%08" PRIu32 "\t%02x\t%04" PRIx32 "\t%04" PRIx32 "\t%s", kAviNameLength,
                pDeviceName, nSerialNumber, nFlags, bContainer ? 0u : nStartPoint, bContainer ? 0u : nStartPointData,
                rearrangement);
  std::memset(pText, 0, kAviParameterLength);
  std::memcpy(pText, text, std::min(std::strlen(text), static_cast<size_t>(kAviParameterLength)));
}

void BuildAviComment(const char *pText, unsigned char *pComment) {
  std::memcpy(pComment, COMMENT_TAG, TAG_LENGTH);
  pComment[8] = kAviParameterLength;
  pComment[9] = pComment[10] = pComment[11] = 0;
  std::memcpy(pComment + 12, pText, kAviParameterLength);
}

bool DecodeAVIParameterString(const char *pText, AviParameters *pParameters) {
  std::string text(pText, strnlen(pText, kAviParameterLength));
  AviParameters parameters;
  std::string fields[6];
  int nFields = 0;
  size_t nAt = 0;
  while (nFields < 6) {
    const size_t nTab = text.find('\t', nAt);
    // An empty field or no further TAB ends the splitting.
    if (nTab == std::string::npos || nTab == nAt)
      break;
    fields[nFields] = text.substr(nAt, nTab - nAt);
    nAt = nTab + 1;
    ++nFields;
    if (nFields == 2) {
      if (fields[1].size() < 12)
        break; // the rest of the text is dropped
      parameters.ScannerType = fields[1].compare(8, 3, "100") == 0 ? 1 : 0;
    }
  }
  if (nFields < 6) {
    Trace(ERROR, "End UFIO::DecodeAVIParameterString, not enough parameters");
    return false;
  }
  const uint32_t nFlags = ReadHex(fields[3]);
  parameters.bTrailerRows = (nFlags & 0x80u) != 0;
  parameters.ProfileConfig = static_cast<int>(nFlags & 0x3Fu);
  parameters.StartPoint = ReadHex(fields[4]);
  parameters.StartPointData = ReadHex(fields[5]);
  const std::string rearrangement = text.substr(nAt);
  parameters.Rearrangement = rearrangement.empty() ? 0 : ReadHex(rearrangement);
  *pParameters = parameters;
  return true;
}

void FindAviComment(const std::string &path, char *pText) {
  std::memset(pText, 0, kAviParameterLength);
  CRecordingFile file;
  int nErrno = 0;
  if (!file.OpenRead(path, &nErrno))
    return;
  const uint64_t nSize = file.Size();
  std::vector<unsigned char> block(SEARCH_BLOCK + TAG_LENGTH);
  // The end of the file first: a writer may put the comment after the frames.
  const uint64_t nTailStart = nSize > SEARCH_BLOCK ? nSize - SEARCH_BLOCK : 0;
  file.Seek(nTailStart);
  size_t nRead = file.Read(block.data(), SEARCH_BLOCK);
  long nFound = FindTag(block, nRead, COMMENT_TAG, TAG_LENGTH);
  if (nFound >= 0) {
    CopyComment(file, nTailStart + static_cast<uint64_t>(nFound), pText);
    return;
  }
  // Then from the start, block by block, each with the last bytes of the one
  // before, until the movie data begin.
  size_t nCarry = 0;
  for (uint64_t nOffset = 0; nOffset < nSize; nOffset += SEARCH_BLOCK) {
    file.Seek(nOffset);
    nRead = file.Read(block.data() + nCarry, SEARCH_BLOCK);
    if (nRead == 0)
      return;
    const size_t nLength = nCarry + nRead;
    nFound = FindTag(block, nLength, COMMENT_TAG, TAG_LENGTH);
    if (nFound >= 0) {
      CopyComment(file, nOffset - nCarry + static_cast<uint64_t>(nFound), pText);
      return;
    }
    if (FindTag(block, nLength, "movi", 4) >= 0)
      return;
    nCarry = std::min(TAG_LENGTH, nLength);
    std::memmove(block.data(), block.data() + nLength - nCarry, nCarry);
  }
}

} // namespace vks
