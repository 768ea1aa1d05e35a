#pragma once
// Where the program's text goes, and the console that redraws the status
// lines in place on a terminal.
#include <string>

#include "base/PrintfFormat.h"

namespace benchgrab {

// Where the program's text goes: standard output and standard error of the
// process, or strings when a test runs the program's parts in-process.
class CTextSink {
public:
  virtual ~CTextSink() = default;
  virtual void WriteOut(const std::string &text) = 0;
  virtual void WriteErr(const std::string &text) = 0;
  virtual void FlushOut() = 0;
};

// The process's standard output and standard error.
class CStdTextSink : public CTextSink {
public:
  void WriteOut(const std::string &text) override;
  void WriteErr(const std::string &text) override;
  void FlushOut() override;
};

// The program's console. It keeps track of the cursor row of standard output
// (counting line ends and wrapped lines) so that the status lines can be
// rewritten in place: on a terminal a cursor move is an ANSI sequence, when
// standard output is a file or a pipe moves do nothing and plain lines follow
// one another.
class CConsole {
public:
  CConsole(CTextSink &sink, bool bTerminal, int nColumns);

  void Print(const char *pFormat, ...) __attribute__((format(VKS_PRINTF_ARCHETYPE, 2, 3)));
  void PrintError(const char *pFormat, ...) __attribute__((format(VKS_PRINTF_ARCHETYPE, 2, 3)));
  // Like Print; on a terminal each line also clears what an earlier, longer
  // line left to its right.
  void PrintOver(const std::string &text);
  void Flush();

  bool IsTerminal() const { return m_bTerminal; }
  // Row of the cursor, counted from where the console started.
  int CursorRow() const { return m_nRow; }
  // Puts the cursor at the start of that row.
  void MoveCursorToRow(int nRow);

private:
  void Write(const std::string &text, bool bClearLineEnds);

  CTextSink &m_Sink;
  const bool m_bTerminal;
  const int m_nColumns;
  int m_nRow = 0;
  int m_nColumn = 0;
};

// The console and the saved cursor row above which the status lines are drawn.
struct ConsoleState {
  CConsole &Console;
  int nSavedCursorRow;
};

} // namespace benchgrab
