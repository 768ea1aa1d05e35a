// VKS.ini: the INI reader on any text, the trace settings read from it as
// the library reads them at start-up, and the level text of TraceLevel.
#include <string>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "trace/TraceSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  const std::string text(reinterpret_cast<const char *>(pData), nSize);
  vks::CIniFile ini;
  ini.Parse(text);
  std::string value;
  // The keys the library reads, in other cases too (names ignore case).
  static const char *const kLookups[][2] = {
      {"DEBUG", "TraceFile"}, {"debug", "tracelevel"}, {"IEEE1394", "BusDirectory"}, {"Serial", "COM1"}, {"", ""}};
  for (const auto &lookup : kLookups) {
    ini.GetValue(lookup[0], lookup[1], &value);
    if (ini.GetString(lookup[0], lookup[1], "", 16).size() > 16)
      ::abort();
  }

  // The same text as a file: what the library makes of it at start-up, and
  // the same entries as parsed from memory.
  vks::CIniFile loaded;
  if (!loaded.Load(vks_fuzz::WriteInputFile("VKS.ini", pData, nSize)))
    ::abort();
  const vks::STraceSettings settings = vks::ReadTraceSettings(vks_fuzz::FuzzDirectory().File("VKS.ini"));
  if (settings.TraceFile != loaded.GetString("DEBUG", "TraceFile", "", 4095))
    ::abort();
  vks::ParseTraceLevel(text);
  return 0;
}
