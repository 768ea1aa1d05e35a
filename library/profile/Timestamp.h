#pragma once
// Decoding of a TimestampBlock for callers: shutter times and profile counter,
// input counter and CMM flags. Every output pointer is optional. These write
// no trace: they run once per profile inside callers' loops.

namespace vks {

// Returns the profile counter (lower 24 bits of the first word), or 0 and
// writes nothing when pTimestamp is absent.
int Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen, double *pTimeShutterClose,
                           unsigned int *pProfileCount);

// Returns 1, or 0 and writes nothing when pTimestamp is absent.
int Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                     unsigned int *pCmmTrigger, unsigned int *pCmmActive, unsigned int *pCmmCount);

// The older form: the two flags as one byte each (1 or 0, also 0 when
// pTimestamp is absent); returns the CMM active flag.
int LegacyTimestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                           unsigned char *pCmmTrigger, unsigned char *pCmmActive,
                                           unsigned int *pCmmCount);

// Seconds of the big-endian cycle-time value at pCycleTime; 0.0 when absent.
double Timestamp2Double(const unsigned char *pCycleTime);

} // namespace vks
