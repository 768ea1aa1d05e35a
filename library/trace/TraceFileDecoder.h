#pragma once
// Reads a coded trace file back into text: one byte 0, then blocks of
// little-endian 32-bit words, each holding the codes of its bytes (least
// significant bit first) up to the code of byte 0 and zero bits to the end of
// the word.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trace/TraceCodeTable.h"

namespace vks {

enum class TraceDecodeResult {
  OK,
  UNREADABLE,     // the file cannot be read
  EMPTY,          // no bytes at all
  BAD_FIRST_BYTE, // the file does not start with byte 0
  TRUNCATED,      // the data end inside a block; the blocks before it are kept
  BAD_CODE,       // a code of the end symbol, which is never written
  NOT_REGULAR     // a directory, device or pipe, not a file
};

const char *TraceDecodeResultText(TraceDecodeResult result);

class CTraceFileDecoder {
public:
  // Decodes with the library's built-in weights.
  CTraceFileDecoder();
  explicit CTraceFileDecoder(const uint32_t *pWeights);

  // Decodes a whole file. pBlocks receives the text of every complete block
  // (date prefix included), in file order; pBlockSizes, when given, the
  // size of each block in bytes.
  TraceDecodeResult Decode(const uint8_t *pData, size_t nSize, std::vector<std::string> *pBlocks,
                           std::vector<size_t> *pBlockSizes = nullptr) const;
  // Reads and decodes the file at path.
  TraceDecodeResult DecodeFile(const std::string &path, std::vector<std::string> *pBlocks,
                               std::vector<size_t> *pBlockSizes = nullptr) const;

  // Called with the text and size in bytes of every complete block.
  using BlockHandler = std::function<void(const std::string &text, size_t nBlockSize)>;
  // Reads the file at path piece by piece and hands every block to onBlock
  // as soon as it is complete, so a file of any size is read with little
  // memory. Only regular files are read.
  TraceDecodeResult DecodeFile(const std::string &path, const BlockHandler &onBlock) const;

private:
  class CStream;

  CTraceCodeTable m_Code;
};

} // namespace vks
