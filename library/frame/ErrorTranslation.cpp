/*
 * Turns an error value into text by mapping it to a message number, loading the string resource of
 * that number and copying it out, with each refusal returning before the copy.
 */
#include "frame/ErrorTranslation.h"

#include <cstring>

#include "VKS.h"
#include "platform/StringResources.h"
#include "trace/Trace.h"

namespace vks {

unsigned int MessageNumberOf(int nErrorValue) {
  // The offsets keep the ranges apart: -1 gives 1001 and -451 gives 1451, -1000 gives 5000 and
  // -1007 gives 5007, and 2 gives 10002.
  if (nErrorValue >= -451 && nErrorValue <= -1)
    return 1000u + static_cast<unsigned int>(-nErrorValue);
  if (nErrorValue >= -1007 && nErrorValue <= -1000)
    return 4000u + static_cast<unsigned int>(-nErrorValue);
  if (nErrorValue >= 0 && nErrorValue <= 2)
    return 10000u + static_cast<unsigned int>(nErrorValue);
  return 0;
}

int TranslateErrorValue(int nErrorValue, char *pString, int nStringSize) {
  Trace(TRACE_CMD, "Start IFV::TranslateErrorValue, nErrorValue: %i, pString: 0x%08lx, nStringSize: %i", nErrorValue,
        TraceAddress(pString), nStringSize);
  if (pString == nullptr) {
    Trace(ERROR, "End IFV::TranslateErrorValue, pString is NULL, return: %i", ERROR_GENERAL_POINTER_MISSING);
    return ERROR_GENERAL_POINTER_MISSING;
  }
  unsigned int nNumber = MessageNumberOf(nErrorValue);
  const char *pText = nNumber != 0 ? LoadStringResource(nNumber) : nullptr;
  if (pText == nullptr) {
    Trace(ERROR, "End IFV::TranslateErrorValue, wrong error value, return: %i", ERROR_TRANSLATE_WRONG_VALUE);
    return ERROR_TRANSLATE_WRONG_VALUE;
  }
  const long nLength = static_cast<long>(std::strlen(pText));
  // The terminating zero counts: a text of 20 characters needs nStringSize 21. The signed
  // comparison also refuses a zero or negative size.
  if (static_cast<long>(nStringSize) < nLength + 1) {
    Trace(ERROR, "End IFV::TranslateErrorValue, string too small, return: %i", ERROR_TRANSLATE_STRING_TOO_SMALL);
    return ERROR_TRANSLATE_STRING_TOO_SMALL;
  }
  std::memcpy(pString, pText, static_cast<size_t>(nLength) + 1);
  Trace(TRACE_CMD, "End IFV::TranslateErrorValue, OK return: %i", static_cast<int>(nLength + 1));
  return static_cast<int>(nLength + 1);
}

} // namespace vks
