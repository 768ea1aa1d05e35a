#pragma once
// The run's parameters: as the user gives them and as they are written to
// the scanner.
#include <cstdint>
#include <string>

namespace benchgrab {

// The run parameters as the user gives them (defaults, settings file,
// command line).
struct InputParameters {
  std::string Name = "chute";
  std::string Suffix = "laser";
  std::string Note;
  int32_t nSeriesNum = 1;
  int32_t nExperimentNum = 1;
  int32_t nAverage = 0;
  int32_t nAvgStart = -1;
  int32_t nAvgEnd = -1;
  int32_t nNumProfiles = 20480;
  int32_t nRate = 10;
  int32_t nResolution = 256;
  int32_t nShutterTime = 10;
  int32_t nShutterAuto = 10;
  int32_t nContainerHeight = 64;
  int32_t nMeasureArea = 0;
  std::string InputFile = "settings.txt";
  int32_t nAutomatic = 1;
  int32_t nAutoSecs = 1;
};

// The parameters written to the scanner, derived from InputParameters. Times
// are in units of 10 microseconds.
struct LaserParameters {
  int32_t nRate = 0;
  int32_t nResolution = 0;
  int32_t nShutterTime = 0;
  int32_t nShutterAuto = 0;
  int32_t nContainerHeight = 0;
  int32_t nContainerWidth = 0;
  int32_t nContainerSize = 0;
  int32_t nContainersNeeded = 0;
  int32_t nMeasureArea = 0;
  int32_t nPacketSize = 0;
  int32_t nIdleTime = 0;
};

// A word of the command line or the settings file and the field it sets.
template <typename Value> struct ParameterField {
  const char *pWord;
  Value InputParameters::*pField;
};
using TextField = ParameterField<std::string>;
using IntegerField = ParameterField<int32_t>;

} // namespace benchgrab
