#include "trace/TraceFileDecoder.h"

#include <fstream>
#include <iterator>

namespace vks {

const char *TraceDecodeResultText(TraceDecodeResult result) {
  switch (result) {
  case TraceDecodeResult::OK:
    return "ok";
  case TraceDecodeResult::UNREADABLE:
    return "the file cannot be read";
  case TraceDecodeResult::EMPTY:
    return "the file is empty";
  case TraceDecodeResult::BAD_FIRST_BYTE:
    return "the file does not start with byte 0; not a coded trace file";
  case TraceDecodeResult::TRUNCATED:
    return "the file ends inside a block";
  case TraceDecodeResult::BAD_CODE:
    return "invalid code in a block";
  }
  return "unknown result";
}

CTraceFileDecoder::CTraceFileDecoder() { m_Code.Build(TRACE_CODE_WEIGHTS); }

CTraceFileDecoder::CTraceFileDecoder(const uint32_t *pWeights) { m_Code.Build(pWeights); }

TraceDecodeResult CTraceFileDecoder::Decode(const uint8_t *pData, size_t nSize,
                                            std::vector<std::string> *pBlocks,
                                            std::vector<size_t> *pBlockSizes) const {
  pBlocks->clear();
  if (pBlockSizes != nullptr)
    pBlockSizes->clear();
  if (nSize == 0)
    return TraceDecodeResult::EMPTY;
  if (pData[0] != 0)
    return TraceDecodeResult::BAD_FIRST_BYTE;

  size_t nOffset = 1; // start of the current word
  while (nOffset < nSize) {
    const size_t nBlockStart = nOffset;
    std::string text;
    int nNode = m_Code.Root();
    bool bEnded = false;
    while (!bEnded) {
      if (nSize - nOffset < 4)
        return TraceDecodeResult::TRUNCATED;
      uint32_t nWord = static_cast<uint32_t>(pData[nOffset]) |
                       static_cast<uint32_t>(pData[nOffset + 1]) << 8 |
                       static_cast<uint32_t>(pData[nOffset + 2]) << 16 |
                       static_cast<uint32_t>(pData[nOffset + 3]) << 24;
      nOffset += 4;
      // The rest of the word after a block's terminator is padding.
      for (int nBit = 0; nBit < 32 && !bEnded; ++nBit) {
        const CTraceCodeTable::SNode &node = m_Code.Node(nNode);
        nNode = ((nWord >> nBit) & 1u) != 0 ? node.nRight : node.nLeft;
        const CTraceCodeTable::SNode &reached = m_Code.Node(nNode);
        if (reached.nLeft != CTraceCodeTable::NO_NODE)
          continue;
        if (reached.bEnd)
          return TraceDecodeResult::BAD_CODE;
        if (reached.nSymbol == 0)
          bEnded = true;
        else
          text.push_back(static_cast<char>(reached.nSymbol));
        nNode = m_Code.Root();
      }
    }
    pBlocks->push_back(std::move(text));
    if (pBlockSizes != nullptr)
      pBlockSizes->push_back(nOffset - nBlockStart);
  }
  return TraceDecodeResult::OK;
}

TraceDecodeResult CTraceFileDecoder::DecodeFile(const std::string &path,
                                                std::vector<std::string> *pBlocks,
                                                std::vector<size_t> *pBlockSizes) const {
  pBlocks->clear();
  if (pBlockSizes != nullptr)
    pBlockSizes->clear();
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return TraceDecodeResult::UNREADABLE;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  if (file.bad())
    return TraceDecodeResult::UNREADABLE;
  return Decode(data.data(), data.size(), pBlocks, pBlockSizes);
}

} // namespace vks
