#pragma once
// The faults a simulated serial scanner can show, chosen per scanner on the
// command line as "--serial-scanner=FAULT,FAULT,...".
#include <cstdint>
#include <string>

namespace vkssim {

struct SSerialFaults {
  bool bSilent = false;      // silent: reads every command, answers none
  bool bGarbage = false;     // garbage: noise in front of every message
  bool bGarbled = false;     // garbled: noise inside every frame and read response
  bool bSplit = false;       // split: every answer in many small writes
  uint32_t nBurst = 1;       // burst[:N]: N frames (default 2) in one write per trig
  int nLineChange = 0;       // short-frames: half the lines; long-frames: 2 lines too many
  uint32_t nErrorCode = 0;   // errors[:CODE]: error reports (default 7) instead of answers
  uint32_t nVanishAfter = 0; // vanish-after:N: the port closes after N commands
};

// Parses a comma-separated fault list (empty: no faults); false and the
// reason when a fault is unknown or its value is bad.
bool ParseSerialFaults(const std::string &text, SSerialFaults *pFaults, std::string *pError);

} // namespace vkssim
