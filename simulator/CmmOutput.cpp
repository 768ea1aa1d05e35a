/*
 * Derives the CMM flags and pulse count of each profile from a queue of register states ordered by
 * start profile. Write appends a state that begins after the set delay; Word drops the states
 * already passed and evaluates the front one.
 */
#include "CmmOutput.h"

namespace vkssim {

namespace {

// nProfile comes at or after nStart; profile counters may wrap.
bool AtOrAfter(uint32_t nProfile, uint32_t nStart) { return static_cast<int32_t>(nProfile - nStart) >= 0; }

} // namespace

uint32_t CCmmOutput::CountAt(const SSegment &segment, uint32_t nProfile) {
  if (segment.nDivisor == 0)
    return segment.nCountBefore;
  // The pulse at nStart itself counts, hence the + 1: with divisor 3 from profile 100 and nothing
  // before, profiles 100 to 102 give 1 and 103 gives 2.
  return (segment.nCountBefore + (nProfile - segment.nStart) / segment.nDivisor + 1) & CMM_COUNT_MASK;
}

void CCmmOutput::Write(uint32_t nRegister, uint32_t nNextProfile) {
  const uint32_t nDivisor = nRegister & 0xFFu;
  const uint32_t nStart = nNextProfile + m_Delay.load();
  std::lock_guard<std::mutex> lock(m_Mutex);
  // A shorter delay than before overtakes changes still to come.
  while (!m_Segments.empty() && AtOrAfter(m_Segments.back().nStart, nStart))
    m_Segments.pop_back();
  if (m_Segments.empty()) {
    if (nDivisor != 0)
      m_Segments.push_back(SSegment{nStart, nDivisor, 0});
    return;
  }
  const SSegment &last = m_Segments.back();
  if (last.nDivisor == nDivisor)
    return;
  // The loop above leaves only segments that start before nStart, so nStart - 1 lies within the
  // last one and its count there is the base for the new one.
  m_Segments.push_back(SSegment{nStart, nDivisor, CountAt(last, nStart - 1)});
}

uint16_t CCmmOutput::Word(uint32_t nProfile) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Segments that later profiles no longer reach are dropped.
  while (m_Segments.size() > 1 && AtOrAfter(nProfile, m_Segments[1].nStart))
    m_Segments.pop_front();
  if (m_Segments.empty() || !AtOrAfter(nProfile, m_Segments.front().nStart))
    return 0;
  const SSegment &segment = m_Segments.front();
  uint32_t nWord = CountAt(segment, nProfile);
  if (segment.nDivisor != 0) {
    nWord |= CMM_ACTIVE_FLAG;
    if ((nProfile - segment.nStart) % segment.nDivisor == 0)
      nWord |= CMM_TRIGGER_FLAG;
  }
  return static_cast<uint16_t>(nWord);
}

} // namespace vkssim
