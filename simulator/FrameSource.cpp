/*
 * Produces the frames of a simulated scanner looking at a repeating synthetic scene. A profile
 * number gives a phase, the phase gives the object's height, and Template renders and caches the
 * bytes for each stream setting and phase. Split and Frame then add what differs from profile to
 * profile, the time stamp. Returned pointers and references lead into m_Templates or m_Container,
 * so they hold only until a later call clears the cache or refills the container.
 */
#include "FrameSource.h"

#include <algorithm>
#include <cstring>

namespace vkssim {

namespace {

constexpr uint64_t NS_PER_SECOND = 1000000000ull;
constexpr uint64_t NS_PER_CYCLE = 125000ull; // 1/8000 s
constexpr uint32_t FULL_POINT = 64;

uint32_t Hi(uint32_t nValue) { return nValue >> 16; }
uint32_t Lo(uint32_t nValue) { return nValue & 0xFFFFu; }

void PutBig32(uint8_t *p, uint32_t nValue) {
  p[0] = static_cast<uint8_t>(nValue >> 24);
  p[1] = static_cast<uint8_t>(nValue >> 16);
  p[2] = static_cast<uint8_t>(nValue >> 8);
  p[3] = static_cast<uint8_t>(nValue);
}

void PutBig16(uint8_t *p, uint32_t nValue) {
  p[0] = static_cast<uint8_t>(nValue >> 8);
  p[1] = static_cast<uint8_t>(nValue);
}

// Rounding down limits the result to 0 to SCENE_PHASES - 1, so one stream setting needs no more
// than SCENE_PHASES templates.
uint32_t PhaseOf(uint32_t nProfile) { return (nProfile % SCENE_PERIOD) * SCENE_PHASES / SCENE_PERIOD; }

// Height of the object over the belt at point nPoint of nPoints, in raw Z
// units: a ridge whose height changes with the phase; nothing in the pause.
uint32_t Height(uint32_t nPhase, uint32_t nPoint, uint32_t nPoints) {
  const uint32_t nMovingPhases = SCENE_MOVING * SCENE_PHASES / SCENE_PERIOD;
  if (nPhase >= nMovingPhases || nPoints == 0)
    return 0;
  const int nCentre = static_cast<int>(nPoints / 2);
  const int nHalfWidth = static_cast<int>(nPoints / 4);
  const int nDistance = std::abs(static_cast<int>(nPoint) - nCentre);
  // With fewer than 4 points nHalfWidth is 0 and this test returns early, which keeps the division
  // below from dividing by zero.
  if (nDistance >= nHalfWidth)
    return 0;
  // For 640 points the centre is 320 and the half width 160: in phase 0 point 320 is 2000 high,
  // and point 400, 80 away, is 2000 * 80 / 160 = 1000 high.
  const uint32_t nTop = 2000 + 400 * nPhase;
  return nTop * static_cast<uint32_t>(nHalfWidth - nDistance) / static_cast<uint32_t>(nHalfWidth);
}

// The 64-byte record of one point: reflections 0 and 1 measured, 2 and 3 empty.
void PointRecord(uint32_t nPhase, uint32_t nPoint, uint32_t nPoints, uint8_t *pRecord) {
  std::memset(pRecord, 0, FULL_POINT);
  // With 640 points the step is 93, so X runs from 2769 at point 0 to 62196 at point 639 and stays
  // within 16 bits.
  const uint32_t nStep = nPoints == 0 ? 0 : 60000 / nPoints;
  const uint32_t nX = 32768 - 30000 + nPoint * nStep + 1;
  const uint32_t nZ = 32768 + Height(nPhase, nPoint, nPoints);
  const uint32_t nStrong = 20u << 20 | 600u << 10 | 64u;
  const uint32_t nWeak = 12u << 20 | 100u << 10 | 64u;
  PutBig32(pRecord + 0, nStrong);
  PutBig16(pRecord + 4, nX);
  PutBig16(pRecord + 6, nZ);
  PutBig32(pRecord + 8, nPoint * 16);
  PutBig32(pRecord + 12, nZ * 3);
  PutBig32(pRecord + 16, nWeak);
  PutBig16(pRecord + 20, nX);
  PutBig16(pRecord + 22, nZ - 2000);
  PutBig32(pRecord + 24, nPoint * 16 + 8);
  PutBig32(pRecord + 28, nZ);
}

// Points per profile coded in bits 12 to 15 of the rearrangement register.
uint32_t RearrangedPoints(uint32_t nRearrangement) {
  const uint32_t nCode = (nRearrangement >> 12) & 0xFu;
  // Codes 6 to 10 give 64 to 1024 points; for other codes the 0 makes BuildContainerRow derive the
  // count from the row width.
  return nCode >= 6 && nCode <= 10 ? 1u << nCode : 0;
}

} // namespace

uint32_t CycleTime(uint64_t nTimeNs) {
  // Packs seconds (0 to 127) from bit 25, cycles (0 to 7999) from bit 12 and the offset (0 to
  // 3071) below. A time of 1000312500 ns gives second 1, cycle 2 and, from the remaining 62500 ns,
  // offset 1536.
  const uint32_t nSeconds = static_cast<uint32_t>((nTimeNs / NS_PER_SECOND) % 128);
  const uint64_t nWithin = nTimeNs % NS_PER_SECOND;
  const uint32_t nCycles = static_cast<uint32_t>(nWithin / NS_PER_CYCLE);
  const uint32_t nOffset = static_cast<uint32_t>((nWithin % NS_PER_CYCLE) * 3072 / NS_PER_CYCLE);
  return nSeconds << 25 | nCycles << 12 | nOffset;
}

uint32_t InputCounter(uint32_t nProfile) {
  const uint32_t nPasses = nProfile / SCENE_PERIOD;
  // The counter stands still during the pause. It holds the value the next pass starts from, so
  // there is no jump between passes until it wraps at 16 bits.
  const uint32_t nWithin = std::min(nProfile % SCENE_PERIOD, SCENE_MOVING);
  return (nPasses * SCENE_MOVING + nWithin) & 0xFFFFu;
}

void BuildTimestamp(uint8_t *pBlock, uint32_t nProfile, uint64_t nTimeNs, uint64_t nShutterNs, uint16_t nCmmWord) {
  // The profile number wraps to 0 after 16777215, as only 24 bits are kept.
  PutBig32(pBlock + 0, nProfile & 0xFFFFFFu);
  PutBig32(pBlock + 4, CycleTime(nTimeNs));
  PutBig16(pBlock + 8, InputCounter(nProfile));
  PutBig16(pBlock + 10, nCmmWord);
  PutBig32(pBlock + 12, CycleTime(nTimeNs + nShutterNs));
}

uint32_t CFrameSource::FrameBytes(const SStreamState &state) { return Hi(state.nSize) * Lo(state.nSize); }

uint32_t CFrameSource::ProfilesPerFrame(const SStreamState &state) {
  // In mode 7 each row of the frame is a profile of its own; a row count of 0 still gives 1.
  return state.nMode == 7 ? std::max(1u, Lo(state.nSize)) : 1u;
}

void CFrameSource::BuildProfile(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pFrame) const {
  // The scene is laid out over the full width in nMaxSize, so moving or shrinking the window shows
  // another part of the same ridge instead of rescaling it.
  const uint32_t nPoints = Lo(state.nMaxSize);
  const uint32_t nStartPoint = Lo(state.nPosition);
  const uint32_t nStartData = Hi(state.nPosition);
  const uint32_t nWidth = Hi(state.nSize);
  const uint32_t nCount = Lo(state.nSize);
  uint8_t record[FULL_POINT];
  for (uint32_t i = 0; i < nCount; ++i) {
    PointRecord(nPhase, nStartPoint + i, nPoints, record);
    // Cuts nWidth bytes out of each 64-byte record: a start of 16 and a width of 16 deliver just
    // reflection 1. Bytes beyond the record are 0.
    for (uint32_t b = 0; b < nWidth; ++b)
      (*pFrame)[static_cast<size_t>(i) * nWidth + b] = nStartData + b < FULL_POINT ? record[nStartData + b] : 0;
  }
}

void CFrameSource::BuildImage(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pFrame) const {
  // The sensor sees the laser line as one bright row per column.
  const uint32_t nWidth = Hi(state.nSize);
  const uint32_t nHeight = Lo(state.nSize);
  for (uint32_t x = 0; x < nWidth; ++x) {
    // A height of 20000 spans the whole image: at 480 rows, 5000 moves the line up 120 rows from
    // 240 to 120. The minimum keeps the unsigned subtraction from going below row 0.
    const uint32_t nRow = nHeight / 2 - std::min(nHeight / 2, Height(nPhase, x, nWidth) * nHeight / 20000);
    for (uint32_t y = 0; y < nHeight; ++y)
      (*pFrame)[static_cast<size_t>(y) * nWidth + x] = y == nRow ? 250 : 8;
  }
}

void CFrameSource::BuildContainerRow(const SStreamState &state, uint32_t nPhase, std::vector<uint8_t> *pRow) const {
  // Fields of the selected reflections, one after the other, each N big-endian
  // 16-bit values: Z, X, width, maximum, threshold, then moments.
  const uint32_t nWidth = Hi(state.nSize);
  uint32_t nPoints = RearrangedPoints(state.nRearrangement);
  if (nPoints == 0)
    nPoints = nWidth / 4;
  uint32_t nReflections = (state.nRearrangement >> 20) & 0xFu;
  if (nReflections == 0)
    nReflections = 1;
  // One bit selects one field, lowest first: 0x3 with one reflection and 64 points gives 64 Z
  // values, then 64 X values, 256 bytes in all.
  uint32_t nFields = state.nRearrangement & 0x1FFu;
  if (nFields == 0)
    nFields = 1; // Z only
  size_t nPos = 0;
  uint8_t record[FULL_POINT];
  for (uint32_t r = 0; r < 4; ++r) {
    if ((nReflections & (1u << r)) == 0)
      continue;
    for (uint32_t f = 0; f < 9; ++f) {
      if ((nFields & (1u << f)) == 0)
        continue;
      // Output stops once the row is full, so a selection too large for the row is cut off.
      for (uint32_t p = 0; p < nPoints && nPos + 2 <= pRow->size(); ++p, nPos += 2) {
        PointRecord(nPhase, p, nPoints, record);
        const uint8_t *pR = record + 16 * r;
        // Byte offsets within a reflection's 16 bytes, in field order. Offsets 0, 1 and 2 are
        // overlapping 16-bit windows on the first quadlet; each holds its own field whole plus
        // some bits of a neighbour.
        static const uint32_t OFFSETS[9] = {6, 4, 0, 1, 2, 8, 10, 12, 14};
        (*pRow)[nPos] = pR[OFFSETS[f]];
        (*pRow)[nPos + 1] = pR[OFFSETS[f] + 1];
      }
    }
  }
}

const std::vector<uint8_t> &CFrameSource::Template(const SStreamState &state, uint32_t nPhase) {
  // The rearrangement register shapes only mode 7 data, so it is left out of the key in other
  // modes, where a change would just render the same bytes again.
  const Key key{state.nMode, state.nPosition, state.nSize, state.nMaxSize, state.nMode == 7 ? state.nRearrangement : 0,
                nPhase};
  auto found = m_Templates.find(key);
  if (found != m_Templates.end())
    return found->second;
  // Emptying the whole cache bounds it at 257 entries, but it also invalidates template references
  // handed out earlier.
  if (m_Templates.size() > 256)
    m_Templates.clear();
  // Mode 7 caches a single row, since the rows of one container can have different phases.
  std::vector<uint8_t> frame(state.nMode == 7 ? Hi(state.nSize) : FrameBytes(state), 0);
  if (state.nMode >= 2 && state.nMode <= 6)
    BuildProfile(state, nPhase, &frame);
  else if (state.nMode == 7)
    BuildContainerRow(state, nPhase, &frame);
  else
    BuildImage(state, nPhase, &frame);
  return m_Templates.emplace(key, std::move(frame)).first->second;
}

void CFrameSource::Split(const SStreamState &state, uint32_t nProfile, uint64_t nTimeNs, uint64_t nShutterNs,
                         const uint8_t **pBody, uint32_t *pBodySize, uint8_t *pTimestamp) {
  // The body is the cached template itself, not a copy, without its last TIMESTAMP_BYTES, whose
  // place the separate time stamp takes.
  const std::vector<uint8_t> &frame = Template(state, PhaseOf(nProfile));
  *pBody = frame.data();
  *pBodySize = frame.size() >= TIMESTAMP_BYTES ? static_cast<uint32_t>(frame.size() - TIMESTAMP_BYTES) : 0;
  BuildTimestamp(pTimestamp, nProfile, nTimeNs, nShutterNs, CmmWord(nProfile));
}

const std::vector<uint8_t> &CFrameSource::Frame(const SStreamState &state, uint32_t nFirstProfile, uint64_t nTimeNs,
                                                uint64_t nProfilePeriodNs, uint64_t nShutterNs) {
  const uint32_t nBytes = FrameBytes(state);
  m_Container.assign(nBytes, 0);
  if (state.nMode != 7) {
    const uint8_t *pBody = nullptr;
    uint32_t nBody = 0;
    uint8_t timestamp[TIMESTAMP_BYTES];
    Split(state, nFirstProfile, nTimeNs, nShutterNs, &pBody, &nBody, timestamp);
    std::memcpy(m_Container.data(), pBody, nBody);
    if (nBytes >= TIMESTAMP_BYTES)
      std::memcpy(m_Container.data() + nBytes - TIMESTAMP_BYTES, timestamp, TIMESTAMP_BYTES);
    return m_Container;
  }
  const uint32_t nWidth = Hi(state.nSize);
  const uint32_t nRows = Lo(state.nSize);
  for (uint32_t j = 0; j < nRows; ++j) {
    // Row j belongs to profile nFirstProfile + j and is stamped j periods later; the stamp
    // overwrites the end of the row.
    const uint32_t nProfile = nFirstProfile + j;
    const std::vector<uint8_t> &row = Template(state, PhaseOf(nProfile));
    uint8_t *pRow = m_Container.data() + static_cast<size_t>(j) * nWidth;
    std::memcpy(pRow, row.data(), std::min<size_t>(row.size(), nWidth));
    if (nWidth >= TIMESTAMP_BYTES)
      BuildTimestamp(pRow + nWidth - TIMESTAMP_BYTES, nProfile, nTimeNs + j * nProfilePeriodNs, nShutterNs,
                     CmmWord(nProfile));
  }
  return m_Container;
}

} // namespace vkssim
