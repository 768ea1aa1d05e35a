#pragma once
// Runs peer programs (ffprobe, ffmpeg, Python) from tests.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool HaveTool(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command, bounded to two minutes, and collects its standard
// output; true when it exited with 0. *pExitCode, when given, receives the
// exit status (-1 when it did not exit normally).
inline bool RunCommand(const std::string &command, std::string *pOutput, int *pExitCode = nullptr) {
  pOutput->clear();
  FILE *pPipe = ::popen(("timeout 120 " + command).c_str(), "r");
  if (pPipe == nullptr) {
    if (pExitCode != nullptr)
      *pExitCode = -1;
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
    pOutput->append(buffer, n);
  const int nStatus = ::pclose(pPipe);
  const int nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  if (pExitCode != nullptr)
    *pExitCode = nExit;
  return nExit == 0;
}
