// The coded trace file as vks-trace-read decodes it: from a file piece by
// piece, and whole from memory; both must find the same blocks.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "trace/TraceFileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  static const vks::CTraceFileDecoder decoder;
  std::vector<std::string> blocks;
  std::vector<size_t> sizes;
  const vks::TraceDecodeResult result = decoder.Decode(pData, nSize, &blocks, &sizes);
  if (blocks.size() != sizes.size())
    ::abort();
  size_t nTotal = 0;
  for (size_t nBlock : sizes)
    nTotal += nBlock;
  if (nTotal > nSize)
    ::abort();

  const std::string path = vks_fuzz::WriteInputFile("trace_scr", pData, nSize);
  std::vector<std::string> streamed;
  const vks::TraceDecodeResult fileResult =
      decoder.DecodeFile(path, [&](const std::string &text, size_t) { streamed.push_back(text); });
  if (fileResult != result || streamed != blocks)
    ::abort();
  vks::TraceDecodeResultText(result);
  return 0;
}
