/*
 * Formats each trace call into one finished text line, then either hands it to the derived class's
 * WriteText or holds it in a ring of 20 slots. Held lines reach the file only when a line passes
 * the threshold and is at FLUSH_LEVEL or above. One lock covers the threshold, the ring and the
 * shared buffers m_Message and m_Line, so no other thread can overwrite a line between formatting
 * and writing.
 */
#include "trace/TraceLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "VKS.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace vks {

namespace {

// Every word is 10 characters wide.
const char *LevelWord(int nLevel) {
  switch (nLevel) {
  case TRACE: return "TRACE     ";
  case TRACE_CMD: return "TRACE_CMD ";
  case WARNING: return "WARNING   ";
  case NOTE: return "NOTE      ";
  case ERROR: return "ERROR     ";
  case FATAL: return "FATAL     ";
  default: return "";
  }
}

} // namespace

CTraceLog::CTraceLog(const char *pLineEnd) : m_pLineEnd(pLineEnd) { ResetBacklog(); }

CTraceLog::~CTraceLog() = default;

void CTraceLog::SetThreshold(int nThreshold) {
  CLockGuard guard(m_Lock);
  m_nThreshold = nThreshold;
}

int CTraceLog::Threshold() {
  CLockGuard guard(m_Lock);
  return m_nThreshold;
}

void CTraceLog::ResetBacklog() {
  for (auto &slot : m_Backlog)
    slot[0] = '\0';
  m_nBacklogPosition = 0;
  m_bBacklogWrapped = false;
}

void CTraceLog::TraceMessageV(int nLevel, const char *pModule, const char *pFormat, va_list args) {
  if (!IsOpen())
    return;
  CLockGuard guard(m_Lock);
  size_t nLength = FormatLine(nLevel, pModule, pFormat, args);
  // This test comes before the one for FLUSH_LEVEL: with a threshold of 50, a line of level 45 is
  // held and replays nothing.
  if (nLevel < m_nThreshold) {
    HoldLine(m_Line, nLength);
    return;
  }
  if (nLevel >= FLUSH_LEVEL)
    ReplayBacklog();
  WriteText(m_Line, nLength);
}

size_t CTraceLog::FormatLine(int nLevel, const char *pModule, const char *pFormat, va_list args) {
  // The line end always fits: texts before it are cut to the room left.
  const size_t nLineEnd = std::strlen(m_pLineEnd);
  // nLength never exceeds nRoom, which keeps the unsigned subtraction in append from wrapping.
  // With a two-character line end nRoom is 2048 - 2 - 1 = 2045.
  const size_t nRoom = sizeof(m_Line) - nLineEnd - 1;
  size_t nLength = 0;
  auto append = [&](const char *pText) {
    size_t nText = std::strlen(pText);
    if (nText > nRoom - nLength)
      nText = nRoom - nLength;
    std::memcpy(m_Line + nLength, pText, nText);
    nLength += nText;
  };

  std::tm now = LocalTimeNow();
  nLength = std::strftime(m_Line, nRoom, "%H:%M:%S ", &now);
  char threadId[16];
  std::snprintf(threadId, sizeof(threadId), "%04x ", CurrentThreadId());
  append(threadId);
  append(LevelWord(nLevel));
  if (pModule != nullptr)
    append(pModule);
  append(": ");

  const char *pMessage = "";
  if (pFormat != nullptr) {
    // A result of 1023 characters still fits the 1024-byte buffer; one of 1024 does not.
    int nFormatted = std::vsnprintf(m_Message, sizeof(m_Message), pFormat, args);
    // Text that failed or did not fit is replaced by the format itself.
    bool bFits = nFormatted >= 0 && static_cast<size_t>(nFormatted) < sizeof(m_Message);
    pMessage = bFits ? m_Message : pFormat;
  }
  // A zero byte produced by the format ends the message there.
  append(pMessage);
  // The extra byte copies the terminating zero, which the returned length leaves out.
  std::memcpy(m_Line + nLength, m_pLineEnd, nLineEnd + 1);
  return nLength + nLineEnd;
}

void CTraceLog::HoldLine(const char *pLine, size_t nLength) {
  if (nLength > SLOT_SIZE - 1)
    nLength = SLOT_SIZE - 1;
  char *pSlot = m_Backlog[m_nBacklogPosition];
  std::memcpy(pSlot, pLine, nLength);
  pSlot[nLength] = '\0';
  // Filling the last slot wraps the ring; from then on each new line overwrites the oldest.
  if (++m_nBacklogPosition == BACKLOG_SLOTS) {
    m_nBacklogPosition = 0;
    m_bBacklogWrapped = true;
  }
}

// After a wrap with the write position at 3, slots 3 to 19 go out first, then 0 to 2. The reset at
// the end keeps lines from being replayed twice.
void CTraceLog::ReplayBacklog() {
  // Oldest first: once wrapped, the oldest line sits at the write position.
  if (m_bBacklogWrapped)
    for (int i = m_nBacklogPosition; i < BACKLOG_SLOTS; ++i)
      WriteText(m_Backlog[i], std::strlen(m_Backlog[i]));
  for (int i = 0; i < m_nBacklogPosition; ++i)
    WriteText(m_Backlog[i], std::strlen(m_Backlog[i]));
  ResetBacklog();
}

} // namespace vks
