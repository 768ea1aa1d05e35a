#pragma once

namespace vks {

// The message number of an error value or result, or 0 when the value lies
// outside the three numbered ranges.
unsigned int MessageNumberOf(int nErrorValue);

// Copies the text of nErrorValue with its terminating zero into pString.
// Returns the bytes written, or ERROR_GENERAL_POINTER_MISSING,
// ERROR_TRANSLATE_WRONG_VALUE or ERROR_TRANSLATE_STRING_TOO_SMALL (the buffer
// is then untouched).
int TranslateErrorValue(int nErrorValue, char *pString, int nStringSize);

} // namespace vks
