// Native recordings: the header decoder on its own, then the whole file
// played back (load, every record, positions). The last input byte also
// chooses how the records are read.
#include <cstdlib>

#include "FuzzPlayback.h"
#include "FuzzSupport.h"
#include "recording/VKSHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  if (nSize == 0)
    return 0;
  vks::VKSHeaderFields fields;
  const unsigned int nLength =
      nSize < vks::kVKSHeaderMaxLength ? static_cast<unsigned int>(nSize) : vks::kVKSHeaderMaxLength;
  if (vks::DecodeVKSHeader(pData, nLength, &fields)) {
    if (vks::VKSHeaderLength(pData[0]) > nLength)
      ::abort();
    vks::VKSRecordSize(fields);
  }
  vks_fuzz::PlayBack(vks_fuzz::WriteInputFile("recording.vks", pData, nSize), pData[nSize - 1]);
  return 0;
}
