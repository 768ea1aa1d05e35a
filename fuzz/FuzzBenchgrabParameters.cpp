// Benchgrab's parameter stage: the command line and the settings file. The
// input is the command line, its words separated by a zero byte, then two
// zero bytes, then the settings text. The settings file is always the one
// this target writes: every "-if" value is replaced by its path.
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ParameterReader.h"
#include "benchgrab/CapturedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  const std::string input(reinterpret_cast<const char *>(pData), nSize);
  const size_t nSplit = input.find(std::string(2, '\0'));
  const std::string commandLine = input.substr(0, nSplit);
  const std::string settings = nSplit == std::string::npos ? std::string() : input.substr(nSplit + 2);
  const std::string settingsPath =
      vks_fuzz::WriteInputFile("settings.txt", reinterpret_cast<const uint8_t *>(settings.data()), settings.size());

  std::vector<std::string> args = {"Benchgrab", "-if", settingsPath};
  if (!commandLine.empty()) {
    std::istringstream words(commandLine);
    for (std::string word; std::getline(words, word, '\0');)
      args.push_back(args.back() == "-if" ? settingsPath : word);
  }

  CCapturedText text;
  benchgrab::CConsole console(text, false, 80);
  benchgrab::InputParameters ip;
  benchgrab::LaserParameters lp;
  benchgrab::ReadParameters(args, ip, lp, console);

  // The settings text on its own, as the file reader takes it.
  std::istringstream stream(settings);
  benchgrab::InputParameters fromText;
  benchgrab::ReadSettings(stream, fromText);
  return 0;
}
