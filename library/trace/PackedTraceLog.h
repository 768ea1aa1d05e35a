#pragma once
// The coded trace file: every line is a block of 32-bit words holding the
// static Huffman codes of its bytes, led by the coded date of the file and
// ended by the code of byte 0.
#include <string>

#include "platform/File.h"
#include "trace/TraceCodeTable.h"
#include "trace/TraceLog.h"

namespace vks {

class CPackedTraceLog : public CTraceLog {
public:
  // Numbered names tried when the trace file cannot be created:
  // trace_scr_1.log up to trace_scr_100.log. After that the trace stays off.
  static constexpr int MAX_NUMBERED_NAMES = 100;
  static constexpr size_t BLOCK_SIZE = 1024;
  // No byte is coded once a block holds this many bytes.
  static constexpr size_t BLOCK_LIMIT = BLOCK_SIZE - 32;
  static constexpr size_t SEPARATOR_LENGTH = 69;

  // pWeights: the code's SYMBOL_COUNT weights; readers must use the same.
  explicit CPackedTraceLog(const uint32_t *pWeights = TRACE_CODE_WEIGHTS);
  // Closes the file with the closing separator.
  ~CPackedTraceLog() override;

  // Codes the text as one block; bytes of value 0 are skipped, they would end
  // the block. Write failures are ignored.
  void WriteText(const char *pText, size_t nLength) override;
  bool OpenFile(const char *pFilename, uint32_t nSizeLimit) override;
  bool IsOpen() const override;
  void CloseFile() override;

  // The name of the file opened last (empty before the first open).
  std::string FileName();

private:
  // Bits coded so far: complete bytes in m_Block, then a partly filled word.
  struct SBitState {
    size_t nBytes;
    uint32_t nWord;
    unsigned nBits;
  };

  void RotateFile(const std::string &name, uint32_t nSizeLimit);
  bool CreateFile(const std::string &name);
  void PrepareDatePrefix();
  void WriteSeparator(char cSeparator);
  void AppendCode(SBitState &state, const CTraceCodeTable::SCode &code);
  void StoreWord(SBitState &state);

  const uint32_t *const m_pWeights;
  CFile m_File;
  std::string m_FileName;
  CTraceCodeTable m_Code;
  CTraceCodeTable::SCode m_Terminator{};
  SBitState m_Prefix{};
  // Past BLOCK_SIZE there is room for one more code and the terminator at
  // their longest, whatever the weights.
  uint8_t m_Block[BLOCK_SIZE + 2 * (CTraceCodeTable::MAX_CODE_LENGTH / 8)];
};

} // namespace vks
