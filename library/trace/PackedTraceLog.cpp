/*
 * Writes trace text to a file as Huffman-coded blocks. OpenFile closes the previous file, sets an
 * oversized one aside, creates the new one and writes the leading zero byte and a separator; from
 * then on each WriteText call produces one block. The coded date sits at the start of m_Block and
 * m_Prefix records where it ends, so each line is coded behind it without coding the date again.
 * m_Lock guards this shared buffer and is taken again in nested calls, so it must be recursive.
 */
#include "trace/PackedTraceLog.h"

#include <cstring>
#include <ctime>

#include "platform/LocalTime.h"
#include "trace/TraceFileNames.h"

namespace vks {

CPackedTraceLog::CPackedTraceLog(const uint32_t *pWeights) : CTraceLog("\r\n"), m_pWeights(pWeights) {}

CPackedTraceLog::~CPackedTraceLog() { CloseFile(); }

bool CPackedTraceLog::IsOpen() const { return m_File.IsOpen(); }

std::string CPackedTraceLog::FileName() {
  CLockGuard guard(m_Lock);
  return m_FileName;
}

bool CPackedTraceLog::OpenFile(const char *pFilename, uint32_t nSizeLimit) {
  CLockGuard guard(m_Lock);
  CloseFile();
  if (pFilename == nullptr || *pFilename == '\0')
    return false;
  std::string name = CodedTraceFileName(pFilename);
  ResetBacklog();
  RotateFile(name, nSizeLimit);
  if (!CreateFile(name))
    return false;
  const uint8_t nFirstByte = 0;
  m_File.Write(&nFirstByte, 1);
  // The code must exist before the first separator is coded. The date comes last because the
  // separator, written with an empty prefix, overwrites m_Block from its start.
  m_Code.Build(m_pWeights);
  m_Terminator = m_Code.CodeOf(0);
  m_Prefix = SBitState{};
  WriteSeparator('-');
  PrepareDatePrefix();
  return true;
}

void CPackedTraceLog::CloseFile() {
  CLockGuard guard(m_Lock);
  if (!m_File.IsOpen())
    return;
  // With an empty prefix the closing separator carries no date; it overwrites the coded date in
  // m_Block, which the next OpenFile codes anew.
  m_Prefix = SBitState{};
  WriteSeparator('*');
  m_File.Close();
}

void CPackedTraceLog::RotateFile(const std::string &name, uint32_t nSizeLimit) {
  // A file up to the limit is emptied when it is created again; a larger one
  // is kept under the ".old" name, replacing the one kept before.
  uint64_t nSize = 0;
  if (!QueryReadableFileSize(name, &nSize) || nSize <= nSizeLimit)
    return;
  std::string oldName = OldTraceFileName(name);
  DeleteFile(oldName);
  MoveFile(name, oldName);
  if (FileExists(name))
    DeleteFile(name);
}

bool CPackedTraceLog::CreateFile(const std::string &name) {
  for (int nNumber = 0; nNumber <= MAX_NUMBERED_NAMES; ++nNumber) {
    std::string candidate = nNumber == 0 ? name : NumberedTraceFileName(name, nNumber);
    if (m_File.CreateExclusive(candidate, true)) {
      m_FileName = candidate;
      return true;
    }
  }
  return false;
}

void CPackedTraceLog::PrepareDatePrefix() {
  // Every later block starts with the date the file was opened on.
  char date[32];
  std::tm now = LocalTimeNow();
  size_t nLength = std::strftime(date, sizeof(date), "%d.%m.%Y ", &now);
  m_Prefix = SBitState{};
  for (size_t i = 0; i < nLength; ++i)
    AppendCode(m_Prefix, m_Code.CodeOf(static_cast<uint8_t>(date[i])));
}

void CPackedTraceLog::WriteSeparator(char cSeparator) {
  char line[SEPARATOR_LENGTH + 2];
  std::memset(line, cSeparator, SEPARATOR_LENGTH);
  line[SEPARATOR_LENGTH] = '\r';
  line[SEPARATOR_LENGTH + 1] = '\n';
  WriteText(line, sizeof(line));
}

void CPackedTraceLog::WriteText(const char *pText, size_t nLength) {
  CLockGuard guard(m_Lock);
  if (!m_File.IsOpen())
    return;
  // Working on a copy leaves m_Prefix at the end of the date for the next line.
  SBitState state = m_Prefix;
  for (size_t i = 0; i < nLength && state.nBytes < BLOCK_LIMIT; ++i) {
    uint8_t nByte = static_cast<uint8_t>(pText[i]);
    if (nByte != 0)
      AppendCode(state, m_Code.CodeOf(nByte));
  }
  AppendCode(state, m_Terminator);
  // A partly filled word is padded with zero bits. When the terminator ended exactly on a word
  // boundary, another word would read as the start of a new block.
  if (state.nBits > 0)
    StoreWord(state);
  m_File.Write(m_Block, state.nBytes);
}

void CPackedTraceLog::AppendCode(SBitState &state, const CTraceCodeTable::SCode &code) {
  // Least significant bit first: the code's first bit goes to the lowest
  // free bit of the current word.
  unsigned nLeft = code.nLength;
  for (int nWord = 0; nLeft > 0; ++nWord) {
    unsigned nCount = nLeft < 32 ? nLeft : 32;
    uint32_t nBits = code.Bits[nWord];
    nLeft -= nCount;
    state.nWord |= nBits << state.nBits;
    unsigned nTotal = state.nBits + nCount;
    if (nTotal < 32) {
      state.nBits = nTotal;
      continue;
    }
    unsigned nUsed = state.nBits;
    StoreWord(state);
    // With 30 bits used and a 5-bit code, 2 bits complete the stored word and the code shifted
    // right by 2 leaves 3 bits for the next. A total of exactly 32 leaves nothing, and testing for
    // it also avoids an undefined shift by 32 when the word was empty.
    state.nWord = nTotal > 32 ? nBits >> (32 - nUsed) : 0;
    state.nBits = nTotal - 32;
  }
}

void CPackedTraceLog::StoreWord(SBitState &state) {
  // Words are stored little-endian; unused bits are zero.
  for (int i = 0; i < 4; ++i)
    m_Block[state.nBytes + i] = static_cast<uint8_t>(state.nWord >> (8 * i));
  state.nBytes += 4;
  state.nWord = 0;
  state.nBits = 0;
}

} // namespace vks
