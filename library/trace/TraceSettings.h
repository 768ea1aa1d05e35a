#pragma once
// The trace settings of VKS.ini: section DEBUG, keys TraceFile and TraceLevel.
#include <string>

namespace vks {

struct STraceSettings {
  std::string TraceFile; // empty: no trace
  int nTraceLevel = 0;
};

// Reads the settings from the INI file at iniPath; a missing file or key
// gives the defaults.
STraceSettings ReadTraceSettings(const std::string &iniPath);

// A level text: decimal, or hexadecimal when it holds an x or X anywhere
// ("0x28" and "28x" give 40). A text that does not start with a number gives
// 0; values beyond 32 bits are clamped.
int ParseTraceLevel(const std::string &text);

} // namespace vks
