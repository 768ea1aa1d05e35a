#include "trace/TraceFileNames.h"

namespace vks {

namespace {

// Position of the last dot of the file name part, or npos. A dot in a
// directory name is not an extension.
size_t ExtensionDot(const std::string &name) {
  size_t nDot = name.rfind('.');
  if (nDot == std::string::npos)
    return nDot;
  size_t nSeparator = name.find_last_of("/\\");
  if (nSeparator != std::string::npos && nSeparator > nDot)
    return std::string::npos;
  return nDot;
}

} // namespace

std::string CodedTraceFileName(const std::string &configured) {
  size_t nDot = ExtensionDot(configured);
  if (nDot == std::string::npos || nDot + 4 != configured.size())
    return configured;
  return configured.substr(0, nDot) + "_scr" + configured.substr(nDot);
}

std::string NumberedTraceFileName(const std::string &coded, int nNumber) {
  std::string suffix = "_" + std::to_string(nNumber);
  size_t nDot = ExtensionDot(coded);
  if (nDot == std::string::npos)
    return coded + suffix;
  return coded.substr(0, nDot) + suffix + coded.substr(nDot);
}

std::string OldTraceFileName(const std::string &coded) { return coded + ".old"; }

} // namespace vks
