/*
 * Formats text, sends it to a sink and keeps count of where the cursor of standard output stands.
 * Print and PrintOver both go through Write, which updates the row and column character by
 * character; MoveCursorToRow uses that count to work out a relative move. Output that reaches the
 * terminal by another way is not counted and would shift the redrawn lines.
 */
#include "Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Platform.h"

namespace benchgrab {

namespace {

// The first vsnprintf only measures and uses up its argument list, so it works on a copy and the
// second call gets the original. An empty result or a format error gives an empty string.
std::string FormatText(const char *pFormat, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int nLength = std::vsnprintf(nullptr, 0, pFormat, copy);
  va_end(copy);
  if (nLength <= 0)
    return std::string();
  std::vector<char> buffer(static_cast<size_t>(nLength) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), pFormat, arguments);
  return std::string(buffer.data(), static_cast<size_t>(nLength));
}

} // namespace

void CStdTextSink::WriteOut(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void CStdTextSink::WriteErr(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void CStdTextSink::FlushOut() { std::fflush(stdout); }

CConsole::CConsole(CTextSink &sink, bool bTerminal, int nColumns)
    : m_Sink(sink), m_bTerminal(bTerminal), m_nColumns(nColumns > 0 ? nColumns : 80) {}

void CConsole::Print(const char *pFormat, ...) {
  va_list arguments;
  va_start(arguments, pFormat);
  const std::string text = FormatText(pFormat, arguments);
  va_end(arguments);
  Write(text, false);
}

// Bypasses Write, so the tracked row and column stay unchanged.
void CConsole::PrintError(const char *pFormat, ...) {
  va_list arguments;
  va_start(arguments, pFormat);
  const std::string text = FormatText(pFormat, arguments);
  va_end(arguments);
  m_Sink.WriteErr(text);
}

void CConsole::PrintOver(const std::string &text) { Write(text, m_bTerminal); }

void CConsole::Flush() { m_Sink.FlushOut(); }

void CConsole::Write(const std::string &text, bool bClearLineEnds) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') {
      // The sequence erases from the cursor to the end of the line, so it has to come before the
      // line end.
      if (bClearLineEnds)
        out += "\x1b[K";
      ++m_nRow;
      m_nColumn = 0;
    } else if (c == '\r') {
      m_nColumn = 0;
    } else {
      // A terminal wraps when a character follows a full row.
      if (m_nColumn == m_nColumns) {
        ++m_nRow;
        m_nColumn = 0;
      }
      ++m_nColumn;
    }
    out += c;
  }
  m_Sink.WriteOut(out);
}

// Moves are relative: from row 12 to row 9 the sequence goes up 3. Equal rows need only the
// carriage return, since terminals take a count of 0 as 1.
void CConsole::MoveCursorToRow(int nRow) {
  if (!m_bTerminal)
    return;
  char sequence[32];
  if (nRow < m_nRow)
    std::snprintf(sequence, sizeof(sequence), "\r\x1b[%dA", m_nRow - nRow);
  else if (nRow > m_nRow)
    std::snprintf(sequence, sizeof(sequence), "\r\x1b[%dB", nRow - m_nRow);
  else
    std::snprintf(sequence, sizeof(sequence), "\r");
  m_Sink.WriteOut(sequence);
  m_nRow = nRow;
  m_nColumn = 0;
}

// The same on every system, so not in platform_*.cpp.
void FatalExit(const std::string &message) {
  // _Exit runs no destructors or exit handlers, so the open streams are flushed first.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

} // namespace benchgrab
