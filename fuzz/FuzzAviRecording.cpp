// AVI recordings: the parameter string decoder on its own, the search for
// the comment that holds it, and the whole file played back (load, every
// frame rebuilt into a record, positions). The last input byte also chooses
// how the records are read.
#include <cstdlib>
#include <cstring>

#include "FuzzPlayback.h"
#include "FuzzSupport.h"
#include "recording/AviParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  if (nSize == 0)
    return 0;
  // The first 64 bytes as a parameter string, without a terminating zero.
  char text[vks::kAviParameterLength];
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, pData, nSize < sizeof(text) ? nSize : sizeof(text));
  vks::AviParameters parameters;
  vks::DecodeAVIParameterString(text, &parameters);

  const std::string path = vks_fuzz::WriteInputFile("recording.avi", pData, nSize);
  vks::FindAviComment(path, text);
  vks::DecodeAVIParameterString(text, &parameters);
  vks_fuzz::PlayBack(path, pData[nSize - 1]);
  return 0;
}
