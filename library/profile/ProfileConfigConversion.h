#pragma once
// Conversion of one received profile from one profile configuration into
// another, into a caller's buffer: a plain copy between equal configurations,
// PROFILE to PURE_PROFILE or QUARTER_PROFILE (reflection nReflection), and
// QUARTER_PROFILE to PURE_PROFILE. Runs for every received profile, so it
// allocates nothing and touches each byte once. The caller holds the device's
// ConversionLock.
#include "VKS.h"

namespace vks {

// Returns the number of bytes written to pDestination, or
// ERROR_TRANSFER_REFLECTION_TOO_HIGH, ERROR_TRANSFER_CANNOT_CONVERT (pair not
// convertible, or source shorter than nPointCount points),
// ERROR_TRANSFER_BUFFER_TOO_SMALL or ERROR_GENERAL_POINTER_MISSING.
int ConvertProfileConfig(unsigned char *pDestination, unsigned int nDestinationSize, const unsigned char *pSource,
                         unsigned int nSourceLength, int SourceConfig, int TargetConfig, unsigned int nReflection,
                         unsigned int nPointCount);

// The bytes ConvertProfileConfig writes for such a source, or the error it
// gives before it looks at the destination. Lets a caller check its buffer
// before it reads a source.
int ConvertedProfileSize(unsigned int nSourceLength, int SourceConfig, int TargetConfig, unsigned int nReflection,
                         unsigned int nPointCount);

} // namespace vks
