#pragma once
#include <cstdint>
#include <string>

namespace benchgrab {

// The run parameters as the user gives them (defaults, settings file,
// command line).
struct InputParameters {
  std::string name = "chute";
  std::string suffix = "laser";
  std::string note;
  int32_t series_num = 1;
  int32_t experiment_num = 1;
  int32_t average = 0;
  int32_t avg_start = -1;
  int32_t avg_end = -1;
  int32_t num_profiles = 20480;
  int32_t rate = 10;
  int32_t resolution = 256;
  int32_t shutter_time = 10;
  int32_t shutter_auto = 10;
  int32_t container_height = 64;
  int32_t measure_area = 0;
  std::string input_file = "settings.txt";
  int32_t automatic = 1;
  int32_t autosecs = 1;
};

// The parameters written to the scanner, derived from InputParameters. Times
// are in units of 10 microseconds.
struct LaserParameters {
  int32_t rate = 0;
  int32_t resolution = 0;
  int32_t shutter_time = 0;
  int32_t shutter_auto = 0;
  int32_t container_height = 0;
  int32_t container_width = 0;
  int32_t container_size = 0;
  int32_t containers_needed = 0;
  int32_t measure_area = 0;
  int32_t packet_size = 0;
  int32_t idle_time = 0;
};

// A word of the command line or the settings file and the field it sets.
template <typename Value> struct ParameterField {
  const char *pWord;
  Value InputParameters::*pField;
};
using TextField = ParameterField<std::string>;
using IntegerField = ParameterField<int32_t>;

} // namespace benchgrab
