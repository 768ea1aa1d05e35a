#pragma once
// Extraction of module results: blocks of 32-bit words that the scanner's
// internal evaluation writes into marked reflection records, one word per
// point, at the same record position in consecutive points.
#include "VKS.h"

namespace vks {

// pProfileBuffer holds nProfileBufferSize bytes transferred with the window
// *pPartialProfile (the device's window when the caller gave none);
// nResolution is the device's resolution. Writes native 32-bit words into
// pModuleResultBuffer and returns the number of bytes written, or
// ERROR_RESULT_NO_PROFILE, ERROR_GENERAL_POINTER_MISSING (result buffer or
// window absent), ERROR_RESULT_NOT_DIVISIBLE, ERROR_RESULT_NOT_FOUND,
// ERROR_RESULT_BUFFER_TOO_SMALL or ERROR_RESULT_WRONG_SIZE. Words written
// before an error stay in the result buffer.
int ConvertProfile2ModuleResult(const unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                unsigned char *pModuleResultBuffer, unsigned int nResultBufferSize,
                                const PartialProfile *pPartialProfile, unsigned int nResolution);

} // namespace vks
