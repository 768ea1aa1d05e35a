/*
 * Turns the fault list into an SSerialFaults. ParseSerialFaults cuts the text at commas and each
 * item at its first colon, ParseFault matches the name and sets its field, and ParseCount checks
 * numbers. The first bad item ends the parse.
 */
#include "SerialFaults.h"

#include <cerrno>
#include <cstdlib>

#include "SerialFrames.h"

namespace vkssim {

namespace {

// Base 0 lets strtoull take decimal, 0x hexadecimal or leading-0 octal, so "010" is 8. A leading
// minus is refused beforehand because strtoull would wrap the number instead of failing. *pValue
// is written only on success.
bool ParseCount(const std::string &text, uint32_t nMin, uint32_t nMax, uint32_t *pValue) {
  if (text.empty() || text[0] == '-')
    return false;
  char *pEnd = nullptr;
  errno = 0;
  const unsigned long long nValue = std::strtoull(text.c_str(), &pEnd, 0);
  if (errno != 0 || *pEnd != '\0' || nValue < nMin || nValue > nMax)
    return false;
  *pValue = static_cast<uint32_t>(nValue);
  return true;
}

bool ParseFault(const std::string &name, const std::string &value, bool bHasValue, SSerialFaults *pFaults) {
  if (name == "silent" || name == "garbage" || name == "garbled" || name == "split" || name == "short-frames" ||
      name == "long-frames") {
    // A bare colon already counts as a value, so "silent:" is refused.
    if (bHasValue)
      return false;
    if (name == "silent")
      pFaults->bSilent = true;
    else if (name == "garbage")
      pFaults->bGarbage = true;
    else if (name == "garbled")
      pFaults->bGarbled = true;
    else if (name == "split")
      pFaults->bSplit = true;
    else
      pFaults->nLineChange = name == "short-frames" ? -1 : 1;
    return true;
  }
  if (name == "burst") {
    // The default goes in first and a given count replaces it: "burst" gives 2, "burst:5" gives 5.
    pFaults->nBurst = 2;
    return !bHasValue || ParseCount(value, 1, 64, &pFaults->nBurst);
  }
  if (name == "errors") {
    pFaults->nErrorCode = SERIAL_ERROR_INJECTED;
    return !bHasValue || ParseCount(value, 1, 9, &pFaults->nErrorCode);
  }
  if (name == "vanish-after")
    return bHasValue && ParseCount(value, 1, 0xFFFFFFFFu, &pFaults->nVanishAfter);
  return false;
}

} // namespace

bool ParseSerialFaults(const std::string &text, SSerialFaults *pFaults, std::string *pError) {
  *pFaults = SSerialFaults();
  size_t nStart = 0;
  while (nStart < text.size()) {
    size_t nComma = text.find(',', nStart);
    if (nComma == std::string::npos)
      nComma = text.size();
    const std::string item = text.substr(nStart, nComma - nStart);
    const size_t nColon = item.find(':');
    const std::string name = item.substr(0, nColon);
    const std::string value = nColon == std::string::npos ? std::string() : item.substr(nColon + 1);
    if (!ParseFault(name, value, nColon != std::string::npos, pFaults)) {
      if (pError != nullptr)
        *pError = "bad serial fault \"" + item + "\"";
      return false;
    }
    // Steps over the comma, so one trailing comma is accepted, while an empty item between two
    // commas is refused.
    nStart = nComma + 1;
  }
  return true;
}

} // namespace vkssim
