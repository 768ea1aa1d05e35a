/*
 * Hands the fields of a TimestampBlock to callers through optional output pointers, and converts a
 * single cycle time to seconds. Decoding is left to the TimestampBlock helpers; these functions
 * add the null handling and the return values.
 */
#include "profile/Timestamp.h"

#include "profile/TimestampBlock.h"

namespace vks {

int Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen, double *pTimeShutterClose,
                           unsigned int *pProfileCount) {
  // Outputs stay untouched here, and the 0 looks the same as a profile counter of 0.
  if (pTimestamp == nullptr)
    return 0;
  if (pTimeShutterOpen != nullptr)
    *pTimeShutterOpen = TimestampShutterOpen(pTimestamp);
  if (pTimeShutterClose != nullptr)
    *pTimeShutterClose = TimestampShutterClose(pTimestamp);
  // Read even when pProfileCount is null, because it is also the return value.
  const unsigned int nCounter = TimestampProfileCounter(pTimestamp);
  if (pProfileCount != nullptr)
    *pProfileCount = nCounter;
  return static_cast<int>(nCounter);
}

int Timestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                     unsigned int *pCmmTrigger, unsigned int *pCmmActive, unsigned int *pCmmCount) {
  if (pTimestamp == nullptr)
    return 0;
  if (pInCounter != nullptr)
    *pInCounter = TimestampInCounter(pTimestamp);
  if (pCmmTrigger != nullptr)
    *pCmmTrigger = TimestampCmmTrigger(pTimestamp);
  if (pCmmActive != nullptr)
    *pCmmActive = TimestampCmmActive(pTimestamp);
  if (pCmmCount != nullptr)
    *pCmmCount = TimestampCmmCount(pTimestamp);
  // Tells that a timestamp was given, whichever outputs were wanted.
  return 1;
}

int LegacyTimestamp2CmmTriggerAndInCounter(const unsigned char *pTimestamp, unsigned int *pInCounter,
                                           unsigned char *pCmmTrigger, unsigned char *pCmmActive,
                                           unsigned int *pCmmCount) {
  // The zeros are needed for a null pTimestamp: the call below then writes nothing, and the byte
  // outputs and the result become 0.
  unsigned int nTrigger = 0;
  unsigned int nActive = 0;
  Timestamp2CmmTriggerAndInCounter(pTimestamp, pInCounter, &nTrigger, &nActive, pCmmCount);
  if (pCmmTrigger != nullptr)
    *pCmmTrigger = static_cast<unsigned char>(nTrigger);
  if (pCmmActive != nullptr)
    *pCmmActive = static_cast<unsigned char>(nActive);
  // Returns the active value, unlike the function it wraps, which returns 1.
  return static_cast<int>(nActive);
}

double Timestamp2Double(const unsigned char *pCycleTime) {
  if (pCycleTime == nullptr)
    return 0.0;
  // Takes four big-endian bytes, not a whole TimestampBlock.
  return CycleTimeToSeconds(ReadBigEndian32(pCycleTime));
}

} // namespace vks
