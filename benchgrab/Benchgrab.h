#pragma once
// The program as a function: what main runs, and what tests run in-process
// with the output captured.
#include <string>
#include <vector>

#include "Console.h"

namespace benchgrab {

// The whole program: parameters, output file, library, device, clean-up.
// args[0] is the program name; libraryName is the library bound at run time.
// Returns the exit code.
int RunBenchgrab(const std::vector<std::string> &args, CConsole &console, const std::string &libraryName = "VKS.dll");

// Today's date in UTC as "%Y-%m-%d".
std::string UtcDateText();

} // namespace benchgrab
