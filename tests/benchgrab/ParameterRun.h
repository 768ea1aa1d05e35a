#pragma once
// Helpers of the parameter tests: the parameter stage run in-process, its
// output captured.
#include <string>
#include <vector>

#include "CapturedText.h"
#include "ParameterReader.h"

// The parameter stage run in-process on one argument list.
struct ParameterRun {
  int nExitCode = 0;
  std::string Out;
  std::string Err;
  benchgrab::InputParameters Input;
  benchgrab::LaserParameters Laser;
};

inline std::string Joined(const std::vector<std::string> &args) {
  std::string joined;
  for (const std::string &arg : args)
    joined += arg + " ";
  return joined;
}

inline ParameterRun RunParameters(std::vector<std::string> args) {
  args.insert(args.begin(), "Benchgrab");
  ParameterRun run;
  CCapturedText text;
  benchgrab::CConsole console(text, false, 80);
  run.nExitCode = benchgrab::ReadParameters(args, run.Input, run.Laser, console);
  run.Out = text.Out;
  run.Err = text.Err;
  return run;
}
