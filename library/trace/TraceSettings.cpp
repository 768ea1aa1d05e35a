/*
 * Reads the trace file name and level from an INI file and turns the level text into a signed
 * 32-bit number.
 */
#include "trace/TraceSettings.h"

#include <cstdint>
#include <cstdlib>

#include "platform/IniFile.h"

namespace vks {

namespace {
constexpr size_t MAX_TRACE_FILE_CHARS = 4095;
constexpr size_t MAX_TRACE_LEVEL_CHARS = 255;
} // namespace

int ParseTraceLevel(const std::string &text) {
  // Hexadecimal texts are read like a 32-bit value, so 0xFFFFFFFF gives -1.
  bool bHex = text.find_first_of("xX") != std::string::npos;
  const char *pStart = text.c_str();
  char *pEnd = nullptr;
  // Parsing stops at the first character that is no digit of the base, so "28x" is read as
  // hexadecimal 28, which is 40.
  long long nValue = std::strtoll(pStart, &pEnd, bHex ? 16 : 10);
  if (pEnd == pStart)
    return 0;
  long long nHighest = bHex ? static_cast<long long>(UINT32_MAX) : INT32_MAX;
  if (nValue > nHighest)
    nValue = nHighest;
  if (nValue < INT32_MIN)
    nValue = INT32_MIN;
  // Hexadecimal 0xFFFFFFFF gets here as 4294967295 and wraps to -1; the same number in decimal was
  // already cut to 2147483647.
  return static_cast<int32_t>(static_cast<uint32_t>(nValue));
}

STraceSettings ReadTraceSettings(const std::string &iniPath) {
  CIniFile ini;
  ini.Load(iniPath);
  STraceSettings settings;
  settings.TraceFile = ini.GetString("DEBUG", "TraceFile", "", MAX_TRACE_FILE_CHARS);
  settings.nTraceLevel = ParseTraceLevel(ini.GetString("DEBUG", "TraceLevel", "", MAX_TRACE_LEVEL_CHARS));
  return settings;
}

} // namespace vks
