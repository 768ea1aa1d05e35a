#pragma once
// The parameter stage: command line, settings file, derived laser
// parameters, their checks and the printed parameter blocks.
#include <istream>
#include <string>
#include <vector>

#include "Console.h"
#include "Parameters.h"

namespace benchgrab {

// Result of a parameter step that lets the program go on; any other value is
// the exit code the program ends with.
constexpr int kContinueRun = -1;

// The whole parameter stage: defaults, command line, settings file (unless
// InputFile is "0" or "none"), command line again, derivation and checks,
// then the input and laser blocks. args[0] is the program name.
int ReadParameters(const std::vector<std::string> &args, InputParameters &ip, LaserParameters &lp, CConsole &console);

// One pass over the command line (args[0] is the program name).
int ParseCommandLine(const std::vector<std::string> &args, InputParameters &ip, CConsole &console);

// Reads the settings file named by ip.InputFile, then applies the band rule.
int ReadSettingsFile(InputParameters &ip, CConsole &console);
// The entries of one settings text.
void ReadSettings(std::istream &input, InputParameters &ip);

// Without average = 1 the band is the whole profile; then checks the band.
int ApplyBandRule(InputParameters &ip, CConsole &console);

// Derives lp from ip and checks it.
int DeriveLaserParameters(const InputParameters &ip, LaserParameters &lp, CConsole &console);

void PrintInputParameters(const InputParameters &ip, CConsole &console);
void PrintLaserParameters(const LaserParameters &lp, CConsole &console);

} // namespace benchgrab
