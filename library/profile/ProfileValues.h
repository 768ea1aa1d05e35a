#pragma once
// Conversion of raw profiles into per-point values: peak width, maximum and
// threshold, X and Z (raw or millimetres) and the moments M0 and M1 of one
// reflection. Every output is optional and, when given, holds one element per
// converted point. The result is the sum of the bits of the filled outputs,
// 0 when no wanted output can be filled from the data, or an error value.
#include "VKS.h"

namespace vks {

constexpr int kValueBitWidth = 0x0100;
constexpr int kValueBitMaximum = 0x0200;
constexpr int kValueBitThreshold = 0x0400;
constexpr int kValueBitX = 0x0800;
constexpr int kValueBitZ = 0x1000;
constexpr int kValueBitM0 = 0x2000;
constexpr int kValueBitM1 = 0x4000;

// pProfile holds nResolution points in ProfileConfig (PROFILE,
// QUARTER_PROFILE or PURE_PROFILE); ScannerType selects the millimetre
// scaling used when bConvertToMM is above 0.
int ConvertProfile2Values(const unsigned char *pProfile, int nResolution, int ProfileConfig, int ScannerType,
                          unsigned int nReflection, int bConvertToMM, unsigned short *pWidth, unsigned short *pMaximum,
                          unsigned short *pThreshold, double *pX, double *pZ, unsigned int *pM0, unsigned int *pM1);

// pProfile holds a PARTIAL_PROFILE transferred with the window
// *pPartialProfile; the points its TimestampBlock takes are not converted.
int ConvertPartProfile2Values(const unsigned char *pProfile, const PartialProfile *pPartialProfile, int ScannerType,
                              unsigned int nReflection, int bConvertToMM, unsigned short *pWidth,
                              unsigned short *pMaximum, unsigned short *pThreshold, double *pX, double *pZ,
                              unsigned int *pM0, unsigned int *pM1);

} // namespace vks
