/*
 * Turns the program's arguments into InputParameters fields in one pass from left to right. Each
 * word is looked up in a table of text options, then in a table of integer options, and last among
 * the plain switches. The tables pair a word with a pointer to a member, so one loop per table
 * serves all its options. A repeated option overwrites the earlier value, and fields set before a
 * refused word keep their new values.
 */
#include <climits>
#include <cstdint>

#include "ParameterReader.h"

namespace benchgrab {

namespace {

const char kUsage[] = "-if <input file>\n -sf <suffix> \n -nm <name>\n -sn <series number>\n -en <experiment "
                      "number>\n"
                      " -rate <profile rate>\n -res <resolution>\n -st <shutter time>\n -me <measuring area>\n"
                      " -ch <container height>\n -np <number of profiles (0 runs indefinitely)>\n"
                      " -ap <average over whole profile)>\n -am <automatic mode>\n"
                      " -aus <delay in seconds before automatic creates new file> -ds <display stats>\n\n";

const TextField kTextOptions[] = {
    {"-nm", &InputParameters::Name},
    {"-sf", &InputParameters::Suffix},
    {"-if", &InputParameters::InputFile},
    {"-no", &InputParameters::Note},
};

// A new integer option needs only a row here, but its field must be an int32_t because
// ParseWholeInteger writes straight into it.
const IntegerField kIntegerOptions[] = {
    {"-sn", &InputParameters::nSeriesNum},       {"-en", &InputParameters::nExperimentNum},
    {"-rate", &InputParameters::nRate},          {"-res", &InputParameters::nResolution},
    {"-st", &InputParameters::nShutterTime},     {"-sa", &InputParameters::nShutterAuto},
    {"-as", &InputParameters::nAvgStart},        {"-ae", &InputParameters::nAvgEnd},
    {"-ch", &InputParameters::nContainerHeight}, {"-np", &InputParameters::nNumProfiles},
    {"-ma", &InputParameters::nMeasureArea},     {"-aus", &InputParameters::nAutoSecs},
};

// A whole argument that is a decimal number with an optional sign and fits
// 32 bits.
bool ParseWholeInteger(const std::string &text, int32_t &nValue) {
  size_t i = 0;
  bool bNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    bNegative = text[i++] == '-';
  // Refuses an empty argument and a sign with no digits after it.
  if (i == text.size())
    return false;
  int64_t nMagnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    nMagnitude = nMagnitude * 10 + (text[i] - '0');
    // Checked after every digit, so the 64-bit sum cannot overflow however long the argument is.
    // One more than INT32_MAX is let through because -2147483648 is a valid value.
    if (nMagnitude > int64_t(INT32_MAX) + 1)
      return false;
  }
  const int64_t nSigned = bNegative ? -nMagnitude : nMagnitude;
  // Catches 2147483648 without a minus sign, which the check in the loop let pass.
  if (nSigned > INT32_MAX)
    return false;
  // The target is written only here, so a refused argument leaves the field as it was.
  nValue = static_cast<int32_t>(nSigned);
  return true;
}

} // namespace

int ParseCommandLine(const std::vector<std::string> &args, InputParameters &ip, CConsole &console) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &word = args[i];
    console.Print("option %i is '%s'\n", static_cast<int>(i), word.c_str());
    const bool bHasValue = i + 1 < args.size();

    bool bKnown = false;
    for (const TextField &option : kTextOptions) {
      if (word != option.pWord)
        continue;
      if (!bHasValue) {
        console.PrintError("No string argument specified for option '%s'\n", word.c_str());
        return 1;
      }
      // The next word is taken whatever it looks like: "-nm -sf" stores "-sf" as the name. Moving
      // i on keeps the loop from reading the value as an option.
      ip.*option.pField = args[++i];
      bKnown = true;
      break;
    }
    for (const IntegerField &option : kIntegerOptions) {
      // After a match in the text table this skips every row, as i already stands on the value.
      // The reference word still names the option itself, which the messages below rely on.
      if (bKnown || word != option.pWord)
        continue;
      if (!bHasValue) {
        console.PrintError("No integer argument specified for option '%s'\n", word.c_str());
        return 1;
      }
      const std::string &value = args[++i];
      if (!ParseWholeInteger(value, ip.*option.pField)) {
        console.PrintError("Invalid option. no integer found '%s %s'\n", word.c_str(), value.c_str());
        return 1;
      }
      bKnown = true;
      break;
    }
    if (bKnown)
      continue;

    if (word == "-ap") {
      ip.nAverage = 1;
    } else if (word == "-am") {
      ip.nAutomatic = 1;
    } else if (word == "-h") {
      console.Print("%s", kUsage);
      return 0;
    } else {
      console.Print("Error: unknown option '%s'\n", word.c_str());
      return 0;
    }
  }
  return kContinueRun;
}

} // namespace benchgrab
