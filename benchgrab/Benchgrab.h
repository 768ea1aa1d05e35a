#pragma once
#include <string>
#include <vector>

#include "Console.h"

namespace benchgrab {

// The whole program: parameters, output file, library, device, clean-up.
// args[0] is the program name. Returns the exit code.
int RunBenchgrab(const std::vector<std::string> &args, CConsole &console);

// Today's date in UTC as "%Y-%m-%d".
std::string UtcDateText();

} // namespace benchgrab
