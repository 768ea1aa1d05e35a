#pragma once
// The forerun of a CMM trigger start: consecutive profile numbers are
// counted; a gap (a lost profile) starts the count again.
#include <cstdint>

namespace vks {

// Counts the profile numbered nNumber (24 bits) after *pLastNumber. True
// when the count reaches nForerun with this profile.
inline bool CountForerunProfile(uint32_t nNumber, uint32_t nForerun, uint32_t *pLastNumber, uint32_t *pCount) {
  bool bReached = false;
  if (nNumber == ((*pLastNumber + 1) & 0xFFFFFFu))
    bReached = ++*pCount == nForerun;
  else
    *pCount = 0;
  *pLastNumber = nNumber;
  return bReached;
}

} // namespace vks
