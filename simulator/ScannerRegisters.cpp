/*
 * Decodes register addresses into scanner state and answers with the stored word or an error code.
 * Read and Write take the lock and look for injected faults first, then ReadModel or WriteModel
 * picks the address range and passes an offset on to the command or mode-block handlers. Those
 * handlers expect the lock to be held already and must not take it again. A write that no handler
 * knows is tried as a read, which tells a read-only register from an address with nothing behind
 * it. Reset supplies the power-on state, both for the constructor and for a write to INITIALIZE,
 * so a new writable register needs its default there.
 */
#include "ScannerRegisters.h"

#include "ConfigRom.h"
#include "SimErrors.h"

namespace vkssim {

namespace {

constexpr uint32_t COMMAND_BASE = 0xF0F00000u;
constexpr uint32_t COMMAND_SPACE = 0x1000u;
constexpr uint32_t BLOCK_STRIDE = 0x100u;
constexpr uint32_t TOP = 0x80000000u;

// Inquiry (presence bit 31, value bits below) and power-on value of the
// scanner's feature registers, by index (address - 0xF0F00800) / 4.
struct SFeature {
  uint32_t nIndex;
  uint32_t nInquiry;
  uint32_t nDefault;
};
constexpr SFeature FEATURES[] = {
    {0, 0x8000FFFFu, 10},   // idle time, 10 us units
    {1, 0x800000FFu, 0x80}, // exposure
    {3, 0x80FFFFFFu, 0},    // rearrangement of profiles into containers
    {4, 0x800000FFu, 0x40}, // threshold
    {7, 0x8100FFFFu, 100},  // shutter time, 10 us units; bit 24 automatic
    {8, 0x8000000Fu, 0},    // analog output modes
    {9, 0x80000003u, 2},    // laser power
    {10, 0x800000FFu, 0},   // analog output frequency
    {12, 0x810F0FFFu, 0},   // trigger; bit 25 trigger on
    {32, 0x800000FFu, 0},   // measuring field
    {34, 0x80000FFFu, 0},   // CMM trigger: divisor, polarity, enables
    {35, 0x800000FFu, 0},   // maintenance functions
};
constexpr uint32_t GENERIC_INQUIRY = 0x80000FFFu;
// Works out as (0x888 - 0x800) / 4 = 34, the index of the CMM trigger's row in FEATURES.
constexpr uint32_t CMM_TRIGGER_INDEX = (REG_CMM_TRIGGER - REG_FEATURE_CONTROL) / 4;

// Quadlet offset (from 0xF0000000) of mode n's format-7 block.
uint32_t BlockQuadletOffset(int nMode) { return (REG_MODE_SIZES - 0xF0000000u + BLOCK_STRIDE * nMode) / 4; }

uint32_t Hi(uint32_t nValue) { return nValue >> 16; }
uint32_t Lo(uint32_t nValue) { return nValue & 0xFFFFu; }
// A unit of 0 accepts nothing, which also keeps the modulo from dividing by zero.
bool MultipleOf(uint32_t nValue, uint32_t nUnit) { return nUnit != 0 && nValue % nUnit == 0; }

} // namespace

CScannerRegisters::CScannerRegisters(const SScannerSettings &settings)
    : m_Settings(settings), m_Rom(BuildConfigRom(settings)) {
  // A present feature without a row in FEATURES gets the generic inquiry word and powers on as 0;
  // an absent one answers its inquiry with 0.
  for (uint32_t i = 0; i < 64; ++i)
    m_FeatureInquiry[i] = FeaturePresent(i) ? GENERIC_INQUIRY : 0;
  for (const SFeature &feature : FEATURES)
    if (FeaturePresent(feature.nIndex))
      m_FeatureInquiry[feature.nIndex] = feature.nInquiry;
  // Video images of the sensor, profiles of one resolution each, containers.
  m_Modes[0].nMaxSize = 0x04000200u;
  m_Modes[1].nMaxSize = 0x02000100u;
  // Modes 2 to 6 take their maximum from entries 0 to 4 of the resolution table. An entry of 0
  // removes the mode: it is left out of the mode inquiry, cannot be selected and accepts no image
  // size.
  for (int n = 2; n <= 6; ++n)
    m_Modes[n].nMaxSize = settings.ResolutionTable[n - 2];
  m_Modes[7].nMaxSize = 0x40001000u;
  // High half is the width step, low half the height step: modes 2 to 6 move in steps of 4 by 8,
  // the others in steps of 4 by 1.
  for (int n = 0; n < VIDEO_MODES; ++n)
    m_Modes[n].nUnitSize = n >= 2 && n <= 6 ? 0x00040008u : 0x00040001u;
  // Must come after the maximum sizes are filled in, because Reset copies them into the current
  // sizes. No observer is registered yet, so this first reset is not reported.
  Reset();
}

// Features are numbered from the top bit downwards, 32 to a word. Index 34 is in FeatureLo, at
// 0x80000000 >> 2 = 0x20000000.
bool CScannerRegisters::FeaturePresent(uint32_t nIndex) const {
  const uint32_t nWord = nIndex < 32 ? m_Settings.FeatureHi : m_Settings.FeatureLo;
  return (nWord & (TOP >> (nIndex % 32))) != 0;
}

// Takes the lock itself, so it cannot be called from code that already holds it. Injected
// overrides and failures survive a reset; ClearRegisterFaults removes them.
void CScannerRegisters::Reset() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (uint32_t i = 0; i < 64; ++i)
    m_FeatureControl[i] = 0;
  for (const SFeature &feature : FEATURES)
    m_FeatureControl[feature.nIndex] = feature.nDefault;
  for (int n = 0; n < VIDEO_MODES; ++n) {
    m_Modes[n].nPosition = 0;
    m_Modes[n].nSize = m_Modes[n].nMaxSize;
    m_Modes[n].nBytesPerPacket = 1024u << 16;
  }
  // Mode 7 starts with containers of 1024 by 100 instead of its maximum of 16384 by 4096. This has
  // to follow the loop, which would overwrite it.
  m_Modes[7].nSize = 1024u << 16 | 100u;
  m_VideoMode = 2u << 29;
  // Speed codes 0, 1 and 2 stand for MaxSpeed below 2, from 2 and from 4. The power-on speed is
  // the fastest the settings allow.
  const uint32_t nSpeedCode = m_Settings.MaxSpeed >= 4 ? 2 : m_Settings.MaxSpeed >= 2 ? 1 : 0;
  m_IsoChannel = nSpeedCode << 24;
  m_Power = TOP;
  m_IsoEnable = 0;
  m_Shots = 0;
  m_PendingShots = 0;
  for (uint32_t &nWord : m_PostProcessing)
    nWord = 0;
  if (m_CmmTriggerObserver)
    m_CmmTriggerObserver(m_FeatureControl[CMM_TRIGGER_INDEX]);
}

// Registering does not report the present value; the first call comes with the next write or
// reset.
void CScannerRegisters::SetCmmTriggerObserver(std::function<void(uint32_t)> observer) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_CmmTriggerObserver = std::move(observer);
}

// One lock covers the whole snapshot, so mode, size and packet length belong together. The
// initialiser is positional and must follow the field order of SStreamState.
SStreamState CScannerRegisters::StreamState() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  const int nMode = static_cast<int>(m_VideoMode >> 29);
  const SModeBlock &block = m_Modes[nMode];
  // Shutter and idle time are cut to their low 16 bits because control bits such as the shutter's
  // automatic bit 24 share the register. The packet length is moved down from the high half.
  return SStreamState{Streaming(),
                      nMode,
                      block.nPosition,
                      block.nSize,
                      block.nMaxSize,
                      Hi(block.nBytesPerPacket),
                      m_FeatureControl[7] & 0xFFFFu,
                      m_FeatureControl[0] & 0xFFFFu,
                      m_FeatureControl[3],
                      m_IsoChannel};
}

// Test and decrement happen under one lock, so two callers cannot take the same shot. The shots
// register keeps the word last written and does not count down.
bool CScannerRegisters::TakeShot() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_PendingShots == 0)
    return false;
  --m_PendingShots;
  return true;
}

uint32_t CScannerRegisters::PendingShots() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_PendingShots;
}

// Needs no lock, as the ROM is constant after construction. The mask removes the top byte, which
// holds the key of a directory entry, and leaves its 24-bit value.
uint32_t CScannerRegisters::UnitSpecification() { return m_Rom[(ROM_UNIT_SPEC - ROM_BASE) / 4] & 0xFFFFFFu; }

uint32_t CScannerRegisters::UnitVersion() { return m_Rom[(ROM_UNIT_VERSION - ROM_BASE) / 4] & 0xFFFFFFu; }

void CScannerRegisters::OverrideRegister(uint32_t nAddress, uint32_t nValue) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Overrides[nAddress] = nValue;
}

void CScannerRegisters::FailRegister(uint32_t nAddress, uint32_t nError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Failures[nAddress] = nError;
}

void CScannerRegisters::ClearRegisterFaults() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Overrides.clear();
  m_Failures.clear();
}

uint32_t CScannerRegisters::Read(uint32_t nAddress, uint32_t *pValue) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  *pValue = 0;
  // A failure takes precedence over an override of the same address, and the caller then gets 0 as
  // the value.
  auto failure = m_Failures.find(nAddress);
  if (failure != m_Failures.end())
    return failure->second;
  auto override = m_Overrides.find(nAddress);
  if (override != m_Overrides.end()) {
    *pValue = override->second;
    return SIM_OK;
  }
  return ReadModel(nAddress, pValue);
}

// Overrides are not consulted here: a write still changes the model, while reads keep returning
// the override until it is cleared.
uint32_t CScannerRegisters::Write(uint32_t nAddress, uint32_t nValue) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto failure = m_Failures.find(nAddress);
    if (failure != m_Failures.end())
      return failure->second;
    if (nAddress != REG_INITIALIZE)
      return WriteModel(nAddress, nValue);
    // Without bit 31 the write succeeds and changes nothing. With it, control leaves this block
    // first, because Reset locks the same non-recursive mutex.
    if ((nValue & TOP) == 0)
      return SIM_OK;
  }
  // Bit 31 of INITIALIZE: back to the power-on state.
  Reset();
  return SIM_OK;
}

uint32_t CScannerRegisters::ReadModel(uint32_t nAddress, uint32_t *pValue) {
  if (nAddress % 4 != 0)
    return SIM_ERROR_INVALID_ADDRESS;
  if (nAddress >= ROM_BASE && nAddress < ROM_BASE + 4 * m_Rom.size()) {
    *pValue = m_Rom[(nAddress - ROM_BASE) / 4];
    return SIM_OK;
  }
  if (nAddress >= COMMAND_BASE && nAddress < COMMAND_BASE + COMMAND_SPACE)
    return ReadCommand(nAddress - COMMAND_BASE, pValue);
  if (nAddress >= REG_MODE_SIZES && nAddress < REG_MODE_SIZES + BLOCK_STRIDE * VIDEO_MODES)
    return ReadBlock(static_cast<int>((nAddress - REG_MODE_SIZES) / BLOCK_STRIDE),
                     (nAddress - REG_MODE_SIZES) % BLOCK_STRIDE, pValue);
  if (nAddress >= REG_POST_PROCESSING && nAddress < REG_POST_PROCESSING + 4 * POST_PROCESSING_WORDS) {
    *pValue = m_PostProcessing[(nAddress - REG_POST_PROCESSING) / 4];
    return SIM_OK;
  }
  return SIM_ERROR_INVALID_ADDRESS;
}

uint32_t CScannerRegisters::WriteModel(uint32_t nAddress, uint32_t nValue) {
  if (nAddress % 4 != 0)
    return SIM_ERROR_INVALID_ADDRESS;
  if (nAddress >= COMMAND_BASE && nAddress < COMMAND_BASE + COMMAND_SPACE)
    return WriteCommand(nAddress - COMMAND_BASE, nValue);
  if (nAddress >= REG_MODE_SIZES && nAddress < REG_MODE_SIZES + BLOCK_STRIDE * VIDEO_MODES)
    return WriteBlock(static_cast<int>((nAddress - REG_MODE_SIZES) / BLOCK_STRIDE),
                      (nAddress - REG_MODE_SIZES) % BLOCK_STRIDE, nValue);
  if (nAddress >= REG_POST_PROCESSING && nAddress < REG_POST_PROCESSING + 4 * POST_PROCESSING_WORDS) {
    m_PostProcessing[(nAddress - REG_POST_PROCESSING) / 4] = nValue;
    return SIM_OK;
  }
  // Everything else that can be read (the ROM among it) is read-only.
  uint32_t nIgnored;
  return ReadModel(nAddress, &nIgnored) == SIM_OK ? SIM_ERROR_ACCESS_DENIED : SIM_ERROR_INVALID_ADDRESS;
}

uint32_t CScannerRegisters::ReadCommand(uint32_t nOffset, uint32_t *pValue) {
  if (nOffset >= 0x2E0 && nOffset < 0x2E0 + 4 * VIDEO_MODES) {
    *pValue = BlockQuadletOffset(static_cast<int>((nOffset - 0x2E0) / 4));
    return SIM_OK;
  }
  if (nOffset >= 0x180 && nOffset <= 0x19C) {
    // Video modes of formats 0 to 7; only format 7 has any.
    uint32_t nModes = 0;
    if (nOffset == 0x19C)
      for (int n = 0; n < VIDEO_MODES; ++n)
        if (m_Modes[n].nMaxSize != 0)
          nModes |= TOP >> n;
    *pValue = nModes;
    return SIM_OK;
  }
  if (nOffset >= 0x500 && nOffset < 0x600) {
    *pValue = m_FeatureInquiry[(nOffset - 0x500) / 4];
    return SIM_OK;
  }
  if (nOffset >= 0x800 && nOffset < 0x900) {
    const uint32_t nIndex = (nOffset - 0x800) / 4;
    if (!FeaturePresent(nIndex))
      return SIM_ERROR_INVALID_ADDRESS;
    *pValue = m_FeatureControl[nIndex];
    return SIM_OK;
  }
  switch (nOffset) {
  case 0x000: *pValue = 0; break;
  case 0x100: *pValue = 0x01000000u; break; // format 7 only
  case 0x400: *pValue = 0x00009800u; break; // power control, one-shot, multi-shot
  case 0x404: *pValue = m_Settings.FeatureHi; break;
  case 0x408: *pValue = m_Settings.FeatureLo; break;
  case 0x600: *pValue = 0; break;
  case 0x604: *pValue = m_VideoMode; break;
  case 0x608: *pValue = 7u << 29; break;
  case 0x60C: *pValue = m_IsoChannel; break;
  case 0x610: *pValue = m_Power; break;
  case 0x614: *pValue = m_IsoEnable; break;
  case 0x61C: *pValue = m_Shots; break;
  default: return SIM_ERROR_INVALID_ADDRESS;
  }
  return SIM_OK;
}

uint32_t CScannerRegisters::WriteCommand(uint32_t nOffset, uint32_t nValue) {
  if (nOffset >= 0x800 && nOffset < 0x900) {
    const uint32_t nIndex = (nOffset - 0x800) / 4;
    if (!FeaturePresent(nIndex))
      return SIM_ERROR_INVALID_ADDRESS;
    // The word is stored whole, without comparing it with the inquiry word. StreamState later
    // picks out the bits it needs.
    m_FeatureControl[nIndex] = nValue;
    if (nIndex == CMM_TRIGGER_INDEX && m_CmmTriggerObserver)
      m_CmmTriggerObserver(nValue);
    return SIM_OK;
  }
  switch (nOffset) {
  case 0x604: {
    // The mode is in the top three bits, so mode 2 is written as 0x40000000. Three bits give 0 to
    // 7, which keeps the index inside m_Modes.
    const int nMode = static_cast<int>(nValue >> 29);
    if ((nValue & 0x1FFFFFFFu) != 0 || m_Modes[nMode].nMaxSize == 0 || Streaming())
      return SIM_ERROR_INVALID_DATA;
    m_VideoMode = nValue;
    return SIM_OK;
  }
  case 0x608: return nValue == 7u << 29 && !Streaming() ? SIM_OK : SIM_ERROR_INVALID_DATA;
  case 0x60C: {
    const uint32_t nSpeedCode = (nValue >> 24) & 3u;
    const uint32_t nMaxCode = m_Settings.MaxSpeed >= 4 ? 2 : m_Settings.MaxSpeed >= 2 ? 1 : 0;
    // Only bits 31 to 28 and the speed code in bits 25 and 24 may be set. The limit on the speed
    // code also bounds the shift in MaxBytesPerPacket.
    if ((nValue & 0x0CFFFFFFu) != 0 || nSpeedCode > nMaxCode || Streaming())
      return SIM_ERROR_INVALID_DATA;
    m_IsoChannel = nValue;
    return SIM_OK;
  }
  case 0x610:
    if ((nValue & ~TOP) != 0)
      return SIM_ERROR_INVALID_DATA;
    m_Power = nValue;
    return SIM_OK;
  case 0x614:
    if ((nValue & ~TOP) != 0)
      return SIM_ERROR_INVALID_DATA;
    m_IsoEnable = nValue;
    return SIM_OK;
  case 0x61C:
    if ((nValue & 0x3FFF0000u) != 0)
      return SIM_ERROR_INVALID_DATA;
    // Requests add up: 0x40000005 written twice leaves ten shots pending. If bits 31 and 30 are
    // both set, bit 31 wins and one shot is added.
    m_Shots = nValue;
    // Bit 31 asks for one shot, bit 30 for the count in bits 15..0; a write
    // with neither ends the shots still pending.
    if ((nValue & TOP) != 0)
      m_PendingShots += 1;
    else if ((nValue & 0x40000000u) != 0)
      m_PendingShots += nValue & 0xFFFFu;
    else
      m_PendingShots = 0;
    return SIM_OK;
  default: {
    uint32_t nIgnored;
    return ReadCommand(nOffset, &nIgnored) == SIM_OK ? SIM_ERROR_ACCESS_DENIED : SIM_ERROR_INVALID_ADDRESS;
  }
  }
}

// Gives 1024, 2048 or 4096 bytes for speed codes 0, 1 and 2.
uint32_t CScannerRegisters::MaxBytesPerPacket() const { return 1024u << ((m_IsoChannel >> 24) & 3u); }

// One byte per pixel. The product of two 16-bit halves always fits in 32 bits.
uint32_t CScannerRegisters::TotalBytes(int nMode) const { return Hi(m_Modes[nMode].nSize) * Lo(m_Modes[nMode].nSize); }

uint32_t CScannerRegisters::ReadBlock(int nMode, uint32_t nOffset, uint32_t *pValue) {
  const SModeBlock &block = m_Modes[nMode];
  switch (nOffset) {
  case 0x00: *pValue = block.nMaxSize; break;
  case 0x04: *pValue = block.nUnitSize; break;
  case 0x08: *pValue = block.nPosition; break;
  case 0x0C: *pValue = block.nSize; break;
  case 0x38: *pValue = 0; break;
  case 0x3C: *pValue = TotalBytes(nMode); break;
  case 0x40: *pValue = m_Settings.PacketUnit << 16 | MaxBytesPerPacket(); break;
  case 0x44: *pValue = block.nBytesPerPacket; break;
  case 0x48: {
    // Packets per frame, rounded up so that a partly filled last packet counts: 102400 bytes in
    // packets of 1000 give 103. A packet length of 0 yields 0 instead of a division by zero.
    const uint32_t nPacket = Hi(block.nBytesPerPacket);
    *pValue = nPacket == 0 ? 0 : (TotalBytes(nMode) + nPacket - 1) / nPacket;
    break;
  }
  default: return SIM_ERROR_INVALID_ADDRESS;
  }
  return SIM_OK;
}

uint32_t CScannerRegisters::WriteBlock(int nMode, uint32_t nOffset, uint32_t nValue) {
  SModeBlock &block = m_Modes[nMode];
  // Only the block of the mode being streamed is locked; the other modes can be set up while the
  // stream runs.
  const bool bBusy = Streaming() && static_cast<int>(m_VideoMode >> 29) == nMode;
  switch (nOffset) {
  case 0x08: // image position: on the units, inside the image
    if (bBusy || !MultipleOf(Hi(nValue), Hi(block.nUnitSize)) || !MultipleOf(Lo(nValue), Lo(block.nUnitSize)) ||
        Hi(nValue) >= Hi(block.nMaxSize) || Lo(nValue) >= Lo(block.nMaxSize))
      return SIM_ERROR_INVALID_DATA;
    block.nPosition = nValue;
    return SIM_OK;
  case 0x0C: // image size: whole units, not empty, not above the maximum
    if (bBusy || Hi(nValue) == 0 || Lo(nValue) == 0 || !MultipleOf(Hi(nValue), Hi(block.nUnitSize)) ||
        !MultipleOf(Lo(nValue), Lo(block.nUnitSize)) || Hi(nValue) > Hi(block.nMaxSize) ||
        Lo(nValue) > Lo(block.nMaxSize))
      return SIM_ERROR_INVALID_DATA;
    block.nSize = nValue;
    return SIM_OK;
  case 0x44: { // bytes per packet in the high half; the low half is read-only
    // The low half of the written value is ignored, and the register reads back with zeros there.
    const uint32_t nPacket = Hi(nValue);
    if (bBusy || nPacket < m_Settings.PacketUnit || nPacket > MaxBytesPerPacket() ||
        !MultipleOf(nPacket, m_Settings.PacketUnit))
      return SIM_ERROR_INVALID_DATA;
    block.nBytesPerPacket = nPacket << 16;
    return SIM_OK;
  }
  default: {
    uint32_t nIgnored;
    return ReadBlock(nMode, nOffset, &nIgnored) == SIM_OK ? SIM_ERROR_ACCESS_DENIED : SIM_ERROR_INVALID_ADDRESS;
  }
  }
}

} // namespace vkssim
