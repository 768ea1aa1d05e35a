#include <climits>
#include <cstdint>
#include <fstream>

#include "ParameterReader.h"

namespace benchgrab {

namespace {

// A key word or a value holds at most this many characters.
constexpr size_t kMaxEntryText = 99;

const TextField kTextKeys[] = {
    {"name:", &InputParameters::Name},
    {"suffix:", &InputParameters::Suffix},
    {"note:", &InputParameters::Note},
};

const IntegerField kIntegerKeys[] = {
    {"seriesnumber:", &InputParameters::nSeriesNum},
    {"experimentnumber:", &InputParameters::nExperimentNum},
    {"rate:", &InputParameters::nRate},
    {"resolution:", &InputParameters::nResolution},
    {"shuttertime:", &InputParameters::nShutterTime},
    {"shutterauto:", &InputParameters::nShutterAuto},
    {"averagestart:", &InputParameters::nAvgStart},
    {"averageend:", &InputParameters::nAvgEnd},
    {"containerheight:", &InputParameters::nContainerHeight},
    {"numberofprofiles:", &InputParameters::nNumProfiles},
    {"measurearea:", &InputParameters::nMeasureArea},
    {"average:", &InputParameters::nAverage},
    {"automatic:", &InputParameters::nAutomatic},
    {"autosecs:", &InputParameters::nAutoSecs},
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading decimal number with an optional sign; 0 when the text does not
// start with one; values beyond 32 bits are held at the nearest limit.
int32_t LeadingInteger(const std::string &text) {
  size_t i = 0;
  bool bNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    bNegative = text[i++] == '-';
  int64_t nMagnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (nMagnitude <= int64_t(INT32_MAX) + 1)
      nMagnitude = nMagnitude * 10 + (text[i] - '0');
  }
  const int64_t nSigned = bNegative ? -nMagnitude : nMagnitude;
  if (nSigned > INT32_MAX)
    return INT32_MAX;
  if (nSigned < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(nSigned);
}

// The next key word: skips white space (line ends included), then takes
// everything up to the next white space. False at the end of the input.
bool ReadKeyWord(std::istream &input, std::string &key) {
  key.clear();
  int c = input.get();
  while (c != EOF && IsSpace(c))
    c = input.get();
  if (c == EOF)
    return false;
  while (c != EOF && !IsSpace(c)) {
    key += static_cast<char>(c);
    c = input.get();
  }
  if (c != EOF)
    input.unget();
  return true;
}

// The rest of the line without its leading blanks (and without the carriage
// return of a file written with CR LF line ends).
std::string ReadValue(std::istream &input) {
  std::string value;
  std::getline(input, value);
  const size_t nFirst = value.find_first_not_of(" \t");
  value.erase(0, nFirst == std::string::npos ? value.size() : nFirst);
  if (!value.empty() && value.back() == '\r')
    value.pop_back();
  return value;
}

} // namespace

void ReadSettings(std::istream &input, InputParameters &ip) {
  std::string key;
  while (ReadKeyWord(input, key)) {
    std::string value = ReadValue(input);
    // No key is that long: the whole entry is ignored.
    if (key.size() > kMaxEntryText)
      continue;
    if (value.size() > kMaxEntryText)
      value.resize(kMaxEntryText);
    for (const TextField &entry : kTextKeys) {
      if (key == entry.pWord)
        ip.*entry.pField = value;
    }
    for (const IntegerField &entry : kIntegerKeys) {
      if (key == entry.pWord)
        ip.*entry.pField = LeadingInteger(value);
    }
  }
}

int ReadSettingsFile(InputParameters &ip, CConsole &console) {
  std::ifstream file(ip.InputFile, std::ios::binary);
  if (!file.is_open()) {
    console.Print("File not found - using defaults and command line\n");
  } else {
    ReadSettings(file, ip);
  }
  return ApplyBandRule(ip, console);
}

} // namespace benchgrab
