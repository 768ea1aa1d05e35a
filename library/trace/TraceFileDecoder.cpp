/*
 * Turns a coded trace file back into text blocks by walking the Huffman tree bit by bit. Both the
 * in-memory and the file variants feed a CStream, which keeps its position between pieces and
 * hands each finished block to a handler. Finish then tells a clean end from an empty or cut-off
 * input. Blocks delivered before a fault stay with the caller.
 */
#include "trace/TraceFileDecoder.h"

#include "platform/File.h"

namespace vks {

const char *TraceDecodeResultText(TraceDecodeResult result) {
  switch (result) {
  case TraceDecodeResult::OK: return "ok";
  case TraceDecodeResult::UNREADABLE: return "the file cannot be read";
  case TraceDecodeResult::EMPTY: return "the file is empty";
  case TraceDecodeResult::BAD_FIRST_BYTE: return "the file does not start with byte 0; not a coded trace file";
  case TraceDecodeResult::TRUNCATED: return "the file ends inside a block";
  case TraceDecodeResult::BAD_CODE: return "invalid code in a block";
  case TraceDecodeResult::NOT_REGULAR: return "not a regular file (a directory, device or pipe)";
  }
  return "unknown result";
}

// Decodes data that arrive in pieces of any size: the first byte, then the
// words of the blocks; a block is handed on when its terminator is decoded.
class CTraceFileDecoder::CStream {
public:
  // Only references to the code table and the handler are kept, so both must outlive the stream.
  CStream(const CTraceCodeTable &code, const BlockHandler &onBlock)
      : m_Code(code), m_OnBlock(onBlock), m_nNode(code.Root()) {}

  // OK while the data are fine so far, else the fault found.
  TraceDecodeResult Feed(const uint8_t *pData, size_t nSize) {
    // An empty piece is accepted before pData is read and does not count as a start, so input
    // without bytes still ends as EMPTY.
    if (nSize == 0)
      return TraceDecodeResult::OK;
    if (!m_bStarted) {
      if (pData[0] != 0)
        return TraceDecodeResult::BAD_FIRST_BYTE;
      m_bStarted = true;
      ++pData;
      --nSize;
    }
    for (size_t i = 0; i < nSize; ++i) {
      // The lowest byte comes first: 01 02 00 00 gives 0x00000201. An incomplete word waits in
      // m_nWord for the next piece.
      m_nWord |= static_cast<uint32_t>(pData[i]) << (8 * m_nWordBytes);
      if (++m_nWordBytes < 4)
        continue;
      TraceDecodeResult result = DecodeWord(m_nWord);
      m_nWord = 0;
      m_nWordBytes = 0;
      if (result != TraceDecodeResult::OK)
        return result;
    }
    return TraceDecodeResult::OK;
  }

  // The result once all data were fed.
  TraceDecodeResult Finish() const {
    if (!m_bStarted)
      return TraceDecodeResult::EMPTY;
    // Left-over bytes mean a cut word, and a nonzero block size means words without a terminator.
    // A lone zero byte passes as a file without blocks.
    if (m_nWordBytes != 0 || m_nBlockBytes != 0)
      return TraceDecodeResult::TRUNCATED;
    return TraceDecodeResult::OK;
  }

private:
  TraceDecodeResult DecodeWord(uint32_t nWord) {
    // Counted before decoding, so the size given to the handler includes the word that holds the
    // terminator.
    m_nBlockBytes += 4;
    // The rest of the word after a block's terminator is padding.
    for (int nBit = 0; nBit < 32; ++nBit) {
      const CTraceCodeTable::SNode &node = m_Code.Node(m_nNode);
      m_nNode = ((nWord >> nBit) & 1u) != 0 ? node.nRight : node.nLeft;
      const CTraceCodeTable::SNode &reached = m_Code.Node(m_nNode);
      // Inner nodes have two children, so a missing left child is enough to recognize a leaf. A
      // code may run across words, which is why m_nNode survives the call.
      if (reached.nLeft != CTraceCodeTable::NO_NODE)
        continue;
      m_nNode = m_Code.Root();
      if (reached.bEnd)
        return TraceDecodeResult::BAD_CODE;
      if (reached.nSymbol != 0) {
        m_Text.push_back(static_cast<char>(reached.nSymbol));
        continue;
      }
      // The text is passed by reference and cleared right afterwards, so a handler that keeps it
      // must copy it.
      m_OnBlock(m_Text, m_nBlockBytes);
      m_Text.clear();
      m_nBlockBytes = 0;
      break;
    }
    return TraceDecodeResult::OK;
  }

  const CTraceCodeTable &m_Code;
  const BlockHandler &m_OnBlock;
  bool m_bStarted = false;
  uint32_t m_nWord = 0;
  unsigned m_nWordBytes = 0;
  int m_nNode;
  std::string m_Text;
  size_t m_nBlockBytes = 0; // words of the current block so far, in bytes
};

// The weights must equal those the file was written with; other weights give a different tree and
// wrong text.
CTraceFileDecoder::CTraceFileDecoder() { m_Code.Build(TRACE_CODE_WEIGHTS); }

CTraceFileDecoder::CTraceFileDecoder(const uint32_t *pWeights) { m_Code.Build(pWeights); }

TraceDecodeResult CTraceFileDecoder::Decode(const uint8_t *pData, size_t nSize, std::vector<std::string> *pBlocks,
                                            std::vector<size_t> *pBlockSizes) const {
  pBlocks->clear();
  if (pBlockSizes != nullptr)
    pBlockSizes->clear();
  BlockHandler onBlock = [pBlocks, pBlockSizes](const std::string &text, size_t nBlockSize) {
    pBlocks->push_back(text);
    if (pBlockSizes != nullptr)
      pBlockSizes->push_back(nBlockSize);
  };
  // The handler needs a named variable here, since the stream refers to it during Feed.
  CStream stream(m_Code, onBlock);
  TraceDecodeResult result = stream.Feed(pData, nSize);
  return result != TraceDecodeResult::OK ? result : stream.Finish();
}

TraceDecodeResult CTraceFileDecoder::DecodeFile(const std::string &path, std::vector<std::string> *pBlocks,
                                                std::vector<size_t> *pBlockSizes) const {
  // Clearing first means an unreadable file leaves empty lists instead of earlier results.
  pBlocks->clear();
  if (pBlockSizes != nullptr)
    pBlockSizes->clear();
  return DecodeFile(path, [pBlocks, pBlockSizes](const std::string &text, size_t nBlockSize) {
    pBlocks->push_back(text);
    if (pBlockSizes != nullptr)
      pBlockSizes->push_back(nBlockSize);
  });
}

TraceDecodeResult CTraceFileDecoder::DecodeFile(const std::string &path, const BlockHandler &onBlock) const {
  CStream stream(m_Code, onBlock);
  TraceDecodeResult result = TraceDecodeResult::OK;
  // Read in pieces, so that a large file is never held whole; reading stops
  // at the first fault.
  switch (ReadRegularFile(path, [&stream, &result](const uint8_t *pData, size_t nSize) {
    result = stream.Feed(pData, nSize);
    return result == TraceDecodeResult::OK;
  })) {
  case EReadRegularFile::Read: return stream.Finish();
  // The callback returns false only after storing a fault in result, so the fault is passed on and
  // Finish is not asked.
  case EReadRegularFile::Stopped: return result;
  case EReadRegularFile::NotRegular: return TraceDecodeResult::NOT_REGULAR;
  case EReadRegularFile::CannotOpen:
  case EReadRegularFile::ReadFailed: break;
  }
  return TraceDecodeResult::UNREADABLE;
}

} // namespace vks
