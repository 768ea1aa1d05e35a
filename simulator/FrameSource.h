#pragma once
// The frames a scanner sends: profiles of the profile modes in their partial
// window, containers of mode 7 arranged as the rearrangement register
// selects, and sensor images of modes 0 and 1. Every profile and every
// container row ends in a TimestampBlock. The scene is objects passing under
// the laser with pauses between them; it repeats, and the input counter moves
// only while an object moves. The CMM word of each profile comes from the
// scanner's CMM output.
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "CmmOutput.h"
#include "ScannerRegisters.h"

namespace vkssim {

constexpr uint32_t TIMESTAMP_BYTES = 16;
// Profiles of one pass of the scene: an object moves under the laser for
// SCENE_MOVING of them, then the belt pauses.
constexpr uint32_t SCENE_PERIOD = 200;
constexpr uint32_t SCENE_MOVING = 120;
// Shapes of the object the frames cycle through.
constexpr uint32_t SCENE_PHASES = 16;

// The 16 bytes that end a profile taken at nTimeNs (exposure start) with the
// given shutter time; nCmmWord goes to bytes 10 and 11.
void BuildTimestamp(uint8_t *pBlock, uint32_t nProfile, uint64_t nTimeNs, uint64_t nShutterNs, uint16_t nCmmWord = 0);
// The IEEE 1394 cycle-time value of a time.
uint32_t CycleTime(uint64_t nTimeNs);
// The input counter after nProfile profiles.
uint32_t InputCounter(uint32_t nProfile);

class CFrameSource {
public:
  // pCmm gives each profile's CMM word; none: the word is 0.
  explicit CFrameSource(CCmmOutput *pCmm = nullptr) : m_pCmm(pCmm) {}

  // Bytes of one frame of the state's mode (width x height of its image).
  static uint32_t FrameBytes(const SStreamState &state);
  // Profiles one frame carries: the container's height in mode 7, else 1.
  static uint32_t ProfilesPerFrame(const SStreamState &state);

  // One frame of FrameBytes bytes whose first profile is nFirstProfile, with
  // its TimestampBlocks. Valid until the next call.
  const std::vector<uint8_t> &Frame(const SStreamState &state, uint32_t nFirstProfile, uint64_t nTimeNs,
                                    uint64_t nProfilePeriodNs, uint64_t nShutterNs);
  // The same frame as two parts, so that it is sent without a copy: all but
  // the last TimestampBlock (*pBody, nBodySize bytes) and that block.
  // Profile and video modes only; containers go through Frame.
  void Split(const SStreamState &state, uint32_t nProfile, uint64_t nTimeNs, uint64_t nShutterNs, const uint8_t **pBody,
             uint32_t *pBodySize, uint8_t *pTimestamp);

private:
  using Key = std::tuple<int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  const std::vector<uint8_t> &Template(const SStreamState &state, uint32_t nPhase);
  void BuildProfile(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pFrame) const;
  void BuildImage(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pFrame) const;
  void BuildContainerRow(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pRow) const;
  uint16_t CmmWord(uint32_t nProfile) const { return m_pCmm != nullptr ? m_pCmm->Word(nProfile) : 0; }

  CCmmOutput *m_pCmm;

  std::map<Key, std::vector<uint8_t>> m_Templates;
  std::vector<uint8_t> m_Container;
};

} // namespace vkssim
