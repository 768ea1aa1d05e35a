#include <cstdio>
#include <string>
#include <vector>

#include "Benchgrab.h"
#include "Platform.h"

int main(int argc, char **argv) {
  benchgrab::CatchStopSignals();
  std::vector<std::string> args(argv, argv + argc);
  benchgrab::CStdTextSink sink;
  benchgrab::CConsole console(sink, benchgrab::IsTerminal(stdout), benchgrab::TerminalColumns(stdout));
  const int nExitCode = benchgrab::RunBenchgrab(args, console);
  std::fflush(stdout);
  // Interrupted: the run has stopped its transfer and closed its file.
  benchgrab::EndByStopSignal();
  return nExitCode;
}
