#pragma once
// The scanner's CMM trigger output as the profiles see it. A write of the
// CMM trigger register (bits 7..0 divisor; 0 switches the output off) takes
// effect a few profiles later, as it would on the bus: when the write comes
// while profile P is the next one to be taken, profiles P to P + delay - 1
// still carry the old state and profile P + delay the new one.
//
// While the output is on, every profile carries the active flag; profile k
// (counted from 0 at the first profile with the new divisor) carries the
// trigger flag when k % divisor == 0, and the 14-bit pulse count (wrapping)
// counts the pulses output so far, this profile's included. Switching off
// clears both flags; the pulse count keeps its value, is carried on by the
// later profiles and goes on from there when the output is switched on
// again. A write that keeps the divisor changes nothing (polarity and mode
// bits do not show in the profiles); a new divisor starts counting anew.
// Thread-safe.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vkssim {

// Bits of bytes 10 and 11 of the TimestampBlock.
constexpr uint16_t CMM_TRIGGER_FLAG = 0x8000u;
constexpr uint16_t CMM_ACTIVE_FLAG = 0x4000u;
constexpr uint16_t CMM_COUNT_MASK = 0x3FFFu;
constexpr uint32_t DEFAULT_CMM_DELAY = 3;

class CCmmOutput {
public:
  // Profiles between a register write and the first profile it shows in.
  void SetDelay(uint32_t nProfiles) { m_Delay.store(nProfiles); }
  uint32_t Delay() const { return m_Delay.load(); }

  // The register took nRegister while nNextProfile is the next profile.
  void Write(uint32_t nRegister, uint32_t nNextProfile);
  // Bytes 10 and 11 of profile nProfile's TimestampBlock. Profiles are asked
  // in the order they are taken; lost profiles may be skipped.
  uint16_t Word(uint32_t nProfile);

private:
  // From profile nStart on: the divisor (0 off) and the pulse count before
  // nStart.
  struct SSegment {
    uint32_t nStart;
    uint32_t nDivisor;
    uint32_t nCountBefore;
  };
  static uint32_t CountAt(const SSegment &segment, uint32_t nProfile);

  std::mutex m_Mutex;
  std::deque<SSegment> m_Segments; // by nStart; none: off, count 0
  std::atomic<uint32_t> m_Delay{DEFAULT_CMM_DELAY};
};

} // namespace vkssim
