#pragma once
// The 16 bytes that end every profile, partial profile and container:
// profile counter, the cycle-time stamps of shutter open and close, the input
// counter and the CMM word (trigger flag, active flag, 14-bit pulse count).
#include "base/ByteOrder.h"

namespace vks {

constexpr unsigned int kTimestampBlockSize = 16;

constexpr unsigned int kTimestampCounterOffset = 0;
constexpr unsigned int kTimestampShutterOpenOffset = 4;
constexpr unsigned int kTimestampInCounterOffset = 8;
constexpr unsigned int kTimestampCmmWordOffset = 10;
constexpr unsigned int kTimestampShutterCloseOffset = 12;

// A cycle-timer value: 7 bits seconds, 13 bits cycles of 1/8000 s,
// 12 bits offset of 1/24576000 s.
inline double CycleTimeToSeconds(unsigned int nCycleTime) {
  const unsigned int nSeconds = nCycleTime >> 25;
  const unsigned int nCycles = (nCycleTime >> 12) & 0x1FFFu;
  const unsigned int nOffset = nCycleTime & 0xFFFu;
  return nSeconds + nCycles * 0.000125 + nOffset / 24576000.0;
}

// The lower 24 bits of the first word; the upper 8 bits are not a count.
inline unsigned int TimestampProfileCounter(const unsigned char *pBlock) {
  return ReadBigEndian32(pBlock + kTimestampCounterOffset) & 0xFFFFFFu;
}

inline double TimestampShutterOpen(const unsigned char *pBlock) {
  return CycleTimeToSeconds(ReadBigEndian32(pBlock + kTimestampShutterOpenOffset));
}

inline double TimestampShutterClose(const unsigned char *pBlock) {
  return CycleTimeToSeconds(ReadBigEndian32(pBlock + kTimestampShutterCloseOffset));
}

inline unsigned int TimestampInCounter(const unsigned char *pBlock) {
  return ReadBigEndian16(pBlock + kTimestampInCounterOffset);
}

inline unsigned int TimestampCmmTrigger(const unsigned char *pBlock) {
  return (pBlock[kTimestampCmmWordOffset] >> 7) & 1u;
}

inline unsigned int TimestampCmmActive(const unsigned char *pBlock) {
  return (pBlock[kTimestampCmmWordOffset] >> 6) & 1u;
}

inline unsigned int TimestampCmmCount(const unsigned char *pBlock) {
  return ReadBigEndian16(pBlock + kTimestampCmmWordOffset) & 0x3FFFu;
}

// A profile counts as taken with the CMM trigger enabled when either flag is set.
inline bool TimestampCmmTriggerEnabled(const unsigned char *pBlock) { return pBlock[kTimestampCmmWordOffset] >= 0x40u; }

} // namespace vks
