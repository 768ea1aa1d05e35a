#pragma once
// Runs the Benchgrab program as a process in a directory of its own, with
// standard input empty and standard output and error captured in files (so
// standard output is no terminal).
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempDirectory.h"

struct ProcessResult {
  int nExitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The library looks for scanners in busDirectory. A run that has not ended
// after nTimeoutSeconds is stopped (its exit code then tells).
inline ProcessResult RunProgram(const std::string &program, const CTempDirectory &directory,
                                const std::string &arguments, const std::string &busDirectory,
                                int nTimeoutSeconds = 120) {
  const std::string out = directory.File("stdout.txt"), err = directory.File("stderr.txt");
  const std::string command = "cd " + ShellQuoted(directory.Path().string()) +
                              " && VKS_BUS_DIR=" + ShellQuoted(busDirectory) + " timeout " +
                              std::to_string(nTimeoutSeconds) + " " + ShellQuoted(program) + " " + arguments +
                              " </dev/null >" + ShellQuoted(out) + " 2>" + ShellQuoted(err);
  const int nStatus = std::system(command.c_str());
  ProcessResult result;
  if (nStatus != -1 && WIFEXITED(nStatus))
    result.nExitCode = WEXITSTATUS(nStatus);
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

// The output files a run left in the directory, by name.
inline std::vector<std::filesystem::path> OutputFiles(const CTempDirectory &directory) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(directory.Path())) {
    if (entry.path().extension() == ".vk03")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}
