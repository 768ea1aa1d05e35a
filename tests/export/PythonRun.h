#pragma once
#include <string>

#include "common/RunCommand.h"
#include "common/TempDirectory.h"

// Runs a Python script with the system interpreter and returns what it
// printed; *pExitCode receives its exit status.
inline std::string RunPython(const CTempDirectory &dir, const std::string &script, const std::string &argument,
                             int *pExitCode) {
  const std::string scriptPath = dir.File("check.py");
  dir.Write("check.py", script);
  const std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + argument + "'";
  std::string output;
  RunCommand(command, &output, pExitCode);
  return output;
}
