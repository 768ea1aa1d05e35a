#pragma once
// The trace writer: lock, level threshold, back-log of held lines and line
// formatting. Derived classes own the file the lines go to.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/CriticalSection.h"

namespace vks {

class CTraceLog {
public:
  // Lines at this level or above replay the back-log before they are written.
  static constexpr int FLUSH_LEVEL = 40;
  static constexpr int BACKLOG_SLOTS = 20;
  static constexpr size_t SLOT_SIZE = 1024;
  // Formatted messages must fit this buffer with their terminating zero.
  static constexpr size_t MESSAGE_SIZE = 1024;

  explicit CTraceLog(const char *pLineEnd);
  CTraceLog(const CTraceLog &) = delete;
  CTraceLog &operator=(const CTraceLog &) = delete;

  // Virtual operations, in this order: destructor, write, open, is open, close.
  virtual ~CTraceLog();
  // Writes nLength characters of pText to the file as one unit.
  virtual void WriteText(const char *pText, size_t nLength) = 0;
  // Opens the trace file for pFilename; nSizeLimit is the size above which an
  // existing file is kept aside instead of being emptied.
  virtual bool OpenFile(const char *pFilename, uint32_t nSizeLimit) = 0;
  virtual bool IsOpen() const = 0;
  virtual void CloseFile() = 0;

  // Formats and writes (or holds back) one line; nothing when no file is open.
  void TraceMessageV(int nLevel, const char *pModule, const char *pFormat, va_list args);

  void SetThreshold(int nThreshold);
  int Threshold();

protected:
  // Empties the back-log.
  void ResetBacklog() VKS_REQUIRES(m_Lock);

  CCriticalSection m_Lock;

private:
  size_t FormatLine(int nLevel, const char *pModule, const char *pFormat, va_list args) VKS_REQUIRES(m_Lock);
  void HoldLine(const char *pLine, size_t nLength) VKS_REQUIRES(m_Lock);
  void ReplayBacklog() VKS_REQUIRES(m_Lock);

  const char *const m_pLineEnd;
  int m_nThreshold VKS_GUARDED_BY(m_Lock) = 0;

  char m_Backlog[BACKLOG_SLOTS][SLOT_SIZE] VKS_GUARDED_BY(m_Lock);
  int m_nBacklogPosition VKS_GUARDED_BY(m_Lock) = 0;
  bool m_bBacklogWrapped VKS_GUARDED_BY(m_Lock) = false;

  char m_Message[MESSAGE_SIZE] VKS_GUARDED_BY(m_Lock);
  // Time, thread id, level word, module, ": ", message and line end.
  char m_Line[2 * MESSAGE_SIZE] VKS_GUARDED_BY(m_Lock);
};

} // namespace vks
