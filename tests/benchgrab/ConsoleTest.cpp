/*
 * Checks that the console tracks its cursor row, turns row moves into control sequences and keeps
 * errors apart from normal output. Each test prints through a CConsole into a CCapturedText, then
 * compares the captured bytes and the row. The constructor's second argument selects terminal
 * behaviour, the third the width at which lines wrap.
 */
#include <gtest/gtest.h>

#include <string>

#include "CapturedText.h"
#include "Console.h"

namespace benchgrab {
namespace {

TEST(Console, CountsRowsOfWrappedLines) {
  const struct {
    std::string Text;
    int nRows;
  } cases[] = {
      {"", 0},
      {"short\n", 1},
      {std::string(10, 'a') + "\n", 1}, // a full row wraps only when more follows
      {std::string(11, 'a') + "\n", 2},
      {std::string(25, 'a') + "\n", 3},
      {"ab\rcd\n\n", 2},
      {std::string(10, 'a'), 0},
      {std::string(10, 'a') + "b", 1},
  };
  for (const auto &c : cases) {
    CCapturedText text;
    CConsole console(text, true, 10);
    console.Print("%s", c.Text.c_str());
    EXPECT_EQ(console.CursorRow(), c.nRows) << c.Text;
    EXPECT_EQ(text.Out, c.Text);
  }
}

TEST(Console, MovesAreAnsiOnATerminalAndNothingOtherwise) {
  CCapturedText text;
  CConsole console(text, true, 80);
  console.Print("1\n2\n3\n");
  console.MoveCursorToRow(1);
  EXPECT_EQ(console.CursorRow(), 1);
  console.MoveCursorToRow(4);
  console.MoveCursorToRow(4);
  // After three lines the cursor is on row 3, so row 1 is two up and row 4 is three down.
  // Repeating the move to row 4 leaves only the carriage return.
  EXPECT_EQ(text.Out, "1\n2\n3\n\r\x1b[2A\r\x1b[3B\r");

  CCapturedText plain;
  CConsole file(plain, false, 80);
  file.Print("1\n2\n3\n");
  file.MoveCursorToRow(0);
  file.PrintOver("status\n");
  EXPECT_EQ(plain.Out, "1\n2\n3\nstatus\n");
}

TEST(Console, ErrorsGoToTheirOwnStream) {
  CCapturedText text;
  CConsole console(text, false, 80);
  console.PrintError("bad '%s'\n", "-x");
  console.Print("%i\n", 5);
  EXPECT_EQ(text.Err, "bad '-x'\n");
  EXPECT_EQ(text.Out, "5\n");
  EXPECT_EQ(console.CursorRow(), 1);
}

} // namespace
} // namespace benchgrab
