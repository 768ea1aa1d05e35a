// Container sizing of the IEEE 1394 acquisition object: the container's width
// follows the rearrangement register, its height is adjusted for big
// packets, and a container transfer gets a packet size that suits it.
#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "trace/Trace.h"

#include <bitset>

namespace vks {

namespace {

// Gates two steps below: with this bit set the container height is rounded up, and the packet size
// before a transfer is left as it is.
constexpr uint32_t BIG_PACKETS = 1u << 19;
constexpr uint32_t EXTRA_FIELD = 1u << 10;
// Bits 0 to 8. Each bit set adds one field of 2 bytes per point to the container row.
constexpr uint32_t FIELD_SELECTORS = 0x1FFu;
constexpr uint64_t BIG_PACKET_BYTES = 16384;
// Where the search for a packet size starts when the rearrangement register reads 0 and so gives
// no row width to start from.
constexpr unsigned int NO_REARRANGEMENT_START = 2048;

unsigned int SetBits(uint32_t nValue) { return static_cast<unsigned int>(std::bitset<32>(nValue).count()); }

// Points per profile coded in bits 12 to 15; 0 for a code without meaning.
unsigned int RearrangedPoints(uint32_t nValue) {
  const uint32_t nCode = (nValue >> 12) & 0xFu;
  // The code is the exponent: 6 gives 64 points, 8 gives 256, 10 gives 1024. The caller must treat
  // 0 as an error, since it would make the width 0.
  return nCode >= 6 && nCode <= 10 ? 1u << nCode : 0;
}

} // namespace

// Works on what the scanner holds now, not on values handed in, so the register and the container
// size must be written before this runs. A raised height is reported by a result code of its own,
// which the sizing methods below pass on.
int CUtilizeVKS4100Firewire::CalculateNewContainerHight() {
  Trace(TRACE_CMD, "Start UVF::CalculateNewContainerHight");
  uint32_t nValue = 0;
  int nResult = ReadDWORD(FEATURE_FUNCTION_REARRANGEMENT_PROFILE, &nValue);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewContainerHight", "reading the rearrangement failed", nResult);
  if ((nValue & BIG_PACKETS) == 0)
    return UVF.Ok("CalculateNewContainerHight");
  unsigned int nWidth = 0, nHeight = 0, nPacket = 0;
  nResult = m_VKS4100.GetProfileSize(VIDEO_MODE_CONTAINER, &nWidth, &nHeight);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewContainerHight", "reading the container size failed", nResult);
  nResult = m_VKS4100.GetActualPacketSize(&nPacket);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewContainerHight", "reading the packet size failed", nResult);
  // Big packets: the container's bytes must be a whole number of 16384.
  unsigned int nNewHeight = nHeight;
  // Multiplied in 64 bits so that a large container does not wrap. With width 3072 and height 100
  // the product is 307200, no multiple of 16384; the loop stops at 112, as 112 * 3072 = 21 *
  // 16384. A width of 0 ends it at once.
  while (static_cast<uint64_t>(nNewHeight) * nWidth % BIG_PACKET_BYTES != 0)
    ++nNewHeight;
  if (nNewHeight == nHeight)
    return UVF.Ok("CalculateNewContainerHight");
  // Goes straight to the device layer: this class's own SetProfileContainerSize calls this method
  // after a change and would re-enter it.
  nResult = m_VKS4100.SetProfileContainerSize(nWidth, nNewHeight);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewContainerHight", "setting the height failed", nResult);
  Trace(TRACE, "UVF::CalculateNewContainerHight, height %u becomes %u", nHeight, nNewHeight);
  return UVF.Ok("CalculateNewContainerHight", GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED);
}

// Derives the row width in bytes from the register value: 2 bytes * points * fields * reflections.
// For 0x00308403 that is code 8 (256 points), two selectors, the extra field and two reflections:
// 2 * 256 * 2 = 1024, plus 512, times 2 = 3072.
int CUtilizeVKS4100Firewire::UpdateProfileContainerSize(uint32_t Value) {
  Trace(TRACE_CMD, "Start UVF::UpdateProfileContainerSize, Value: 0x%08x", Value);
  unsigned int nWidth = 0, nHeight = 0;
  m_VKS4100.GetProfileSize(VIDEO_MODE_CONTAINER, &nWidth, &nHeight);
  // With nothing set in bits 0 to 23 apart from the points code, there is no layout to follow; the
  // container stays as it is and the call succeeds.
  if ((Value & 0x00FFFFFFu) == 0 || (Value & 0x00FF0FFFu) == 0)
    return UVF.Ok("UpdateProfileContainerSize");
  const unsigned int nPoints = RearrangedPoints(Value);
  if (nPoints == 0)
    return UVF.Fail("UpdateProfileContainerSize", "unknown points code", ERROR_SETTING_REARRANGEMENT);
  unsigned int nFieldBytes = 2 * nPoints * SetBits(Value & FIELD_SELECTORS);
  // Tested before the extra field is added, so that field alone does not count as a selection.
  if (nFieldBytes == 0)
    return UVF.Fail("UpdateProfileContainerSize", "no field selected", ERROR_SETTING_REARRANGEMENT);
  if ((Value & EXTRA_FIELD) != 0)
    nFieldBytes += 2 * nPoints;
  const unsigned int nNewWidth = nFieldBytes * SetBits((Value >> 20) & 0xFu);
  if (nNewWidth == 0)
    return UVF.Fail("UpdateProfileContainerSize", "no reflection selected", ERROR_SETTING_REARRANGEMENT);
  if (nNewWidth == nWidth)
    return UVF.Ok("UpdateProfileContainerSize");
  // Height 0 does not count as a height change in the method called, so the new width alone
  // triggers the height adjustment.
  const int nResult = SetProfileContainerSize(nNewWidth, 0);
  if (nResult <= 0)
    return UVF.Fail("UpdateProfileContainerSize", "setting the width failed", nResult);
  return UVF.Ok("UpdateProfileContainerSize", nResult);
}

int CUtilizeVKS4100Firewire::SetProfileContainerSize(unsigned int nWidth, unsigned int nHeight) {
  Trace(TRACE_CMD, "Start UVF::SetProfileContainerSize, nWidth: %u, nHeight: %u", nWidth, nHeight);
  if (!m_bRearrangementAvailable)
    return UVF.Ok("SetProfileContainerSize", GENERAL_FUNCTION_NOT_AVAILABLE);
  // The container keeps its size while frames are received, loaded or saved.
  if (m_bReceiveLoopRunning || m_bLoadingActive)
    return UVF.Fail("SetProfileContainerSize", "transfer or loading active", ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  if (m_bSavingActive)
    return UVF.Fail("SetProfileContainerSize", "saving active", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  // The old size has to be read before the write; afterwards a change could no longer be told.
  unsigned int nOldWidth = 0, nOldHeight = 0;
  int nResult = m_VKS4100.GetProfileSize(VIDEO_MODE_CONTAINER, &nOldWidth, &nOldHeight);
  if (nResult <= 0)
    return UVF.Fail("SetProfileContainerSize", "reading the size failed", nResult);
  nResult = m_VKS4100.SetProfileContainerSize(nWidth, nHeight);
  if (nResult <= 0)
    return UVF.Fail("SetProfileContainerSize", "device layer failed", nResult);
  // A zero argument is not a change. Setting the size already in force skips the height
  // adjustment.
  if ((nWidth != 0 && nWidth != nOldWidth) || (nHeight != 0 && nHeight != nOldHeight))
    return UVF.Ok("SetProfileContainerSize", CalculateNewContainerHight());
  return UVF.Ok("SetProfileContainerSize");
}

int CUtilizeVKS4100Firewire::GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight) {
  Trace(TRACE_CMD, "Start UVF::GetProfileContainerSize");
  const int nResult = m_VKS4100.GetProfileSize(VIDEO_MODE_CONTAINER, pWidth, pHeight);
  if (nResult <= 0)
    return UVF.Fail("GetProfileContainerSize", "device layer failed", nResult);
  // Reading the size can also write: with big packets the height may be raised in the scanner
  // here, and the result then says so.
  return UVF.Ok("GetProfileContainerSize", CalculateNewContainerHight());
}

int CUtilizeVKS4100Firewire::GetMaxProfileContainerSize(unsigned int *pMaxWidth, unsigned int *pMaxHeight) {
  Trace(TRACE_CMD, "Start UVF::GetMaxProfileContainerSize");
  const int nResult = m_VKS4100.GetMaxProfileSize(VIDEO_MODE_CONTAINER, pMaxWidth, pMaxHeight);
  if (nResult <= 0)
    return UVF.Fail("GetMaxProfileContainerSize", "device layer failed", nResult);
  return UVF.Ok("GetMaxProfileContainerSize", nResult);
}

int CUtilizeVKS4100Firewire::CalculateNewPacketSize() {
  Trace(TRACE, "Start UVF::CalculateNewPacketSize");
  uint32_t nValue = 0;
  int nResult = ReadDWORD(FEATURE_FUNCTION_REARRANGEMENT_PROFILE, &nValue);
  if (nResult < 0)
    return UVF.Fail("CalculateNewPacketSize", "reading the rearrangement failed", nResult);
  unsigned int nPacket = 0;
  nResult = GetPacketSize(&nPacket);
  // Kept for RestoreSavedPacketSize, so it must be taken before SetPacketSize below replaces the
  // size in force.
  m_SavedPacketSize = static_cast<int32_t>(nPacket);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewPacketSize", "reading the packet size failed", nResult);
  unsigned int nStart = 0;
  if (nValue == 0) {
    PartialProfile partial;
    nResult = GetPartialProfile(&partial);
    if (nResult <= 0)
      return UVF.Fail("CalculateNewPacketSize", "reading the partial profile failed", nResult);
    nStart = NO_REARRANGEMENT_START;
    nResult = GetPacketSize(&nPacket);
    m_SavedPacketSize = static_cast<int32_t>(nPacket);
    if (nResult <= 0)
      return UVF.Fail("CalculateNewPacketSize", "reading the packet size failed", nResult);
  } else if ((nValue & BIG_PACKETS) != 0) {
    return UVF.Ok("CalculateNewPacketSize");
  } else {
    unsigned int nHeight = 0;
    nResult = GetProfileContainerSize(&nStart, &nHeight);
    if (nResult <= 0)
      return UVF.Fail("CalculateNewPacketSize", "reading the container size failed", nResult);
  }
  // Halving ends at the first value not above the packet size in force, so the size is never
  // raised here. A row of 3072 with packets of 1000 goes to 1536, then 768, a quarter of the row;
  // the start value 2048 with packets of 1500 gives 1024.
  while (nStart > nPacket)
    nStart /= 2;
  nResult = SetPacketSize(nStart);
  if (nResult <= 0)
    return UVF.Fail("CalculateNewPacketSize", "setting the packet size failed", nResult);
  return UVF.Ok("CalculateNewPacketSize");
}

} // namespace vks
