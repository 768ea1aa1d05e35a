// Video format, packet size, partial profile and container size of the
// IEEE 1394 device layer. Every video mode is a format-7 mode with its own
// register block; modes 2 to 6 carry profiles, 7 containers.
#include "ieee1394/CVKS4100Firewire.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr uint32_t VIDEO_MODE_REGISTER = 0xF0F00604u;
// The mode fills the top three bits of the register, so mode 7 is written as 0xE0000000.
constexpr int VIDEO_MODE_SHIFT = 29;
// Command register offset holding the quadlet offset of mode n's block.
constexpr uint32_t MODE_BLOCK_INQUIRY = 0x2E0u;
// Block offsets count quadlets of 4 bytes; four times the offset is added to this base to get an
// address.
constexpr uint32_t REGISTER_SPACE = 0xF0000000u;
// Registers within a mode's format-7 block.
constexpr uint32_t BLOCK_BYTES_PER_FRAME = 0x3Cu;
// High 16 bits are the smallest packet size, low 16 bits the largest.
constexpr uint32_t BLOCK_PACKET_PARAMETERS = 0x40u;
// The packet size is in the high 16 bits, both when read and when written.
constexpr uint32_t BLOCK_BYTES_PER_PACKET = 0x44u;
constexpr uint32_t BLOCK_PACKETS_PER_FRAME = 0x48u;
// Size registers of mode n at base + 0x100 * n.
constexpr uint32_t MAX_IMAGE_SIZE = 0xF0E00000u;
// In this register and the two below, the high 16 bits concern the bytes of a point and the low 16
// bits the points of the profile.
constexpr uint32_t UNIT_SIZE = 0xF0E00004u;
constexpr uint32_t IMAGE_POSITION = 0xF0E00008u;
constexpr uint32_t IMAGE_SIZE = 0xF0E0000Cu;
constexpr int LOWEST_PROFILE_MODE = 2;
constexpr int HIGHEST_PROFILE_MODE = 6;
// Bytes per point that SetResolution asks for. SetPartialProfile takes this as the full width only
// if the mode's table entry has 64 in its high half.
constexpr unsigned int FULL_POINT_WIDTH = 64;

// The range 0 to 7 keeps the mode within its three register bits and keeps ModeRegister on the
// size registers of an existing mode.
bool IsVideoMode(int nMode) { return nMode >= 0 && nMode <= VIDEO_MODE_CONTAINER; }

// The image size of mode 7, for example, is at 0xF0E0000C + 0x700 = 0xF0E0070C.
uint32_t ModeRegister(uint32_t nBase, int nMode) { return nBase + 0x100u * static_cast<uint32_t>(nMode); }

} // namespace

// Writes the mode, then reloads the packet and buffer values, which differ from mode to mode.
// Before InitializeVKS the register write is refused but m_ActualMode still changes;
// StartIfInitialised uses that to put the member back to the normal mode.
int CVKS4100Firewire::SetActualVideoMode(int nMode) {
  Trace(TRACE, "Start VF::SetActualVideoMode, Mode: %i", nMode);
  if (!IsVideoMode(nMode))
    return VF.Fail("SetActualVideoMode", "no such video mode", ERROR_GENERAL_ADDRESS_ACCESS);
  m_ActualMode = nMode;
  int nResult = WriteDWORD(VIDEO_MODE_REGISTER, static_cast<uint32_t>(nMode) << VIDEO_MODE_SHIFT);
  if (nResult <= 0)
    return VF.Fail("SetActualVideoMode", "writing the video mode failed", nResult);
  // Without this, m_Offset, the packet limits and m_MaxBufferSize would still describe the block
  // of the mode just left.
  nResult = UpdateParameters();
  if (nResult <= 0)
    return VF.Fail("SetActualVideoMode", "reading the parameters failed", nResult);
  return VF.Ok("SetActualVideoMode");
}

// The inquiry registers follow each other at 4 bytes per mode, so mode 2 is read at 0x2E8. The
// mode is not checked here; callers pass 0 to 7.
int CVKS4100Firewire::ReadModeBlockOffset(int nMode, uint32_t *pQuadletOffset) {
  return ReadDWORD(MODE_BLOCK_INQUIRY + 4u * static_cast<uint32_t>(nMode), pQuadletOffset);
}

// Reloads the cached values from the block of m_ActualMode, without changing the device. The block
// offset must be read first, as the other addresses build on it. A failed read ends the method
// with the members read before it already renewed, except for the packet count, which has a
// substitute.
int CVKS4100Firewire::UpdateParameters() {
  Trace(TRACE, "Start VF::UpdateParameters, Mode: %i", m_ActualMode);
  if (!IsVideoMode(m_ActualMode))
    return VF.Fail("UpdateParameters", "no such video mode", ERROR_GENERAL_ADDRESS_ACCESS);
  uint32_t nValue = 0;
  int nResult = ReadModeBlockOffset(m_ActualMode, &nValue);
  if (nResult <= 0)
    return VF.Fail("UpdateParameters", "reading the block offset failed", nResult);
  // A quadlet offset of 0x3C0000 becomes 0xF0000000 + 0xF00000 = 0xF0F00000.
  m_Offset = REGISTER_SPACE + 4u * nValue;

  nResult = ReadDWORD(m_Offset + BLOCK_PACKET_PARAMETERS, &nValue);
  if (nResult <= 0)
    return VF.Fail("UpdateParameters", "reading the packet parameters failed", nResult);
  // A word of 0x00081000 gives a maximum of 4096 and a minimum of 8 bytes.
  m_MaxBytesPerPacket = nValue & 0xFFFFu;
  m_MinBytesPerPacket = nValue >> 16;

  nResult = ReadDWORD(m_Offset + BLOCK_BYTES_PER_PACKET, &nValue);
  if (nResult <= 0)
    return VF.Fail("UpdateParameters", "reading the bytes per packet failed", nResult);
  m_ActualBytesPerPacket = nValue >> 16;
  // The word comes from the device: a packet size beyond the maximum the
  // device itself gives would size the buffers and be refused by the next
  // packet-size write (SetResolution).
  if (m_ActualBytesPerPacket > m_MaxBytesPerPacket)
    m_ActualBytesPerPacket = m_MaxBytesPerPacket;
  // Raised after the cap above, so the minimum wins should the device give a minimum above its
  // maximum.
  if (m_ActualBytesPerPacket < m_MinBytesPerPacket)
    m_ActualBytesPerPacket = m_MinBytesPerPacket;

  uint32_t nBytesFrameLow = 0;
  // This count is the fallback for the buffer size below, so it is read before the packet count
  // and its failure ends the method.
  nResult = ReadDWORD(m_Offset + BLOCK_BYTES_PER_FRAME, &nBytesFrameLow);
  if (nResult <= 0)
    return VF.Fail("UpdateParameters", "reading the bytes per frame failed", nResult);

  uint32_t nPackets = 0;
  // The result is not checked on its own: a failed read leaves the choice to the byte count. The
  // buffer size is otherwise made of whole packets, so 300 packets of 1024 bytes give 307200. The
  // product is formed in 64 bits so that an overflow can be seen instead of wrapping.
  nResult = ReadDWORD(m_Offset + BLOCK_PACKETS_PER_FRAME, &nPackets);
  const uint64_t nFrame = static_cast<uint64_t>(nPackets) * m_ActualBytesPerPacket;
  // A frame size that does not fit 32 bits cannot be right; the byte count
  // of the frame then serves, as without a packet count.
  m_MaxBufferSize =
      nResult > 0 && nPackets > 0 && nFrame <= 0xFFFFFFFFu ? static_cast<uint32_t>(nFrame) : nBytesFrameLow;
  Trace(TRACE, "VF::UpdateParameters, Offset: 0x%08x, Min: %u, Max: %u, Actual: %u, BufferSize: %u", m_Offset,
        m_MinBytesPerPacket, m_MaxBytesPerPacket, m_ActualBytesPerPacket, m_MaxBufferSize);
  return VF.Ok("UpdateParameters");
}

// The result 0 stands for no owner or a mode outside 2 to 6, and callers read it as a mode with no
// points. Mode 2 uses entry 0 of the owner's table, mode 6 entry 4.
uint32_t CVKS4100Firewire::ResolutionEntry(int nMode) const {
  if (m_pOwner == nullptr || nMode < LOWEST_PROFILE_MODE || nMode > HIGHEST_PROFILE_MODE)
    return 0;
  return m_pOwner->ResolutionTable()[nMode - LOWEST_PROFILE_MODE];
}

// Finds the profile mode whose table entry has this many points, switches to it, writes the packet
// size and then opens the window to the full profile. The order matters, since the last two steps
// work on m_ActualMode. When a step after the search fails, the new mode stays in the members.
int CVKS4100Firewire::SetResolution(unsigned int nResolution) {
  Trace(TRACE, "Start VF::SetResolution, Resolution: %u", nResolution);
  if (!m_bInitialised)
    return VF.Fail("SetResolution", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (IsTransferRunning())
    return VF.Fail("SetResolution", "transfer active", ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  if (m_ActualMode == VIDEO_MODE_CONTAINER)
    return VF.Fail("SetResolution", "container mode active", ERROR_GENERAL_DEVICE_BUSY);
  // The search runs upwards, so if two entries have the same point count the lower mode is taken.
  int nMode = LOWEST_PROFILE_MODE;
  // An empty entry (no points) is no resolution of the device.
  while (nMode <= HIGHEST_PROFILE_MODE && ((ResolutionEntry(nMode) & 0xFFFFu) != nResolution || nResolution == 0))
    ++nMode;
  if (nMode > HIGHEST_PROFILE_MODE)
    return VF.Fail("SetResolution", "resolution not offered", ERROR_SETTING_RESOLUTION);
  m_ActualMode = nMode;
  // The owner cannot be null here: without one each entry reads as 0 and the search finds no mode.
  m_pOwner->SetPointDataWidth(ResolutionEntry(nMode) >> 16);
  // Transfers that switch to a container or video mode return to this mode when they stop.
  m_NormalMode = nMode;
  int nResult = WriteDWORD(VIDEO_MODE_REGISTER, static_cast<uint32_t>(nMode) << VIDEO_MODE_SHIFT);
  if (nResult <= 0)
    return VF.Fail("SetResolution", "writing the video mode failed", nResult);
  // The size passed is the one in use before the switch. It goes by value, so it survives the
  // reload inside SetActualPacketSize, which refuses it if the new mode's limits exclude it.
  nResult = SetActualPacketSize(m_ActualBytesPerPacket);
  if (nResult <= 0)
    return VF.Fail("SetResolution", "setting the packet size failed", nResult);
  m_Resolution = nResolution;
  const PartialProfile full = {0, 0, nResolution, FULL_POINT_WIDTH};
  // This also replaces a smaller window left in the mode's registers by an earlier call.
  nResult = SetPartialProfile(&full);
  if (nResult <= 0)
    return VF.Fail("SetResolution", "setting the full profile failed", nResult);
  return VF.Ok("SetResolution", nResult);
}

// Returns the point count set last, without asking the device. After SetPartialProfile that is the
// count of the window, not of the mode, and it is 0 until a resolution or window has been set.
int CVKS4100Firewire::GetResolution(unsigned int *pResolution) {
  Trace(TRACE, "Start VF::GetResolution, pResolution: 0x%08lx", TraceAddress(pResolution));
  if (pResolution == nullptr)
    return VF.Fail("GetResolution", "pointer missing", ERROR_GENERAL_POINTER_MISSING);
  if (!m_bInitialised)
    return VF.Fail("GetResolution", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  *pResolution = m_Resolution;
  return VF.Ok("GetResolution");
}

// Gives the limits of the last UpdateParameters. Either pointer may be null when only the other
// value is wanted.
int CVKS4100Firewire::GetMinMaxPacketSize(unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize) {
  Trace(TRACE, "Start VF::GetMinMaxPacketSize");
  if (!m_bInitialised)
    return VF.Fail("GetMinMaxPacketSize", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (pMinPacketSize != nullptr)
    *pMinPacketSize = m_MinBytesPerPacket;
  if (pMaxPacketSize != nullptr)
    *pMaxPacketSize = m_MaxBytesPerPacket;
  return VF.Ok("GetMinMaxPacketSize");
}

// The value is the cached one, already brought within the device's limits by UpdateParameters or
// checked against them by SetActualPacketSize.
int CVKS4100Firewire::GetActualPacketSize(unsigned int *pPacketSize) {
  Trace(TRACE, "Start VF::GetActualPacketSize");
  if (pPacketSize == nullptr)
    return VF.Fail("GetActualPacketSize", "pointer missing", ERROR_GENERAL_POINTER_MISSING);
  if (!m_bInitialised)
    return VF.Fail("GetActualPacketSize", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  *pPacketSize = m_ActualBytesPerPacket;
  return VF.Ok("GetActualPacketSize");
}

// Checks the size against freshly read limits of the current mode, then writes it to the block of
// all eight modes. A failure in the loop leaves the modes before it with the new size.
int CVKS4100Firewire::SetActualPacketSize(unsigned int nPacketSize) {
  Trace(TRACE, "Start VF::SetActualPacketSize, PacketSize: %u", nPacketSize);
  if (!m_bInitialised)
    return VF.Fail("SetActualPacketSize", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (IsTransferRunning())
    return VF.Fail("SetActualPacketSize", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  int nResult = UpdateParameters();
  if (nResult <= 0)
    return VF.Fail("SetActualPacketSize", "reading the parameters failed", nResult);
  // Taken after the reload, so it is the size the device reports and not one remembered from
  // another mode.
  const uint32_t nOldPacketSize = m_ActualBytesPerPacket;
  if (nPacketSize > m_MaxBytesPerPacket || nPacketSize < m_MinBytesPerPacket)
    return VF.Fail("SetActualPacketSize", "packet size out of range", ERROR_SETTING_PACKET_SIZE);
  m_ActualBytesPerPacket = nPacketSize;
  // A later switch reads the packet size from the new mode's own block, so the size is kept the
  // same in each of them.
  for (int nMode = 0; nMode <= VIDEO_MODE_CONTAINER; ++nMode) {
    uint32_t nQuadletOffset = 0;
    nResult = ReadModeBlockOffset(nMode, &nQuadletOffset);
    if (nResult <= 0)
      return VF.Fail("SetActualPacketSize", "reading a block offset failed", nResult);
    // The limit check holds the size within 16 bits, so the shift loses nothing: 1024 is written
    // as 0x04000000.
    nResult = WriteDWORD(REGISTER_SPACE + BLOCK_BYTES_PER_PACKET + 4u * nQuadletOffset, nPacketSize << 16);
    if (nResult <= 0)
      return VF.Fail("SetActualPacketSize", "writing a packet size failed", nResult);
  }
  // m_MaxBufferSize was worked out with the old packet size and must be read anew. With an
  // unchanged size the reload at the start still holds.
  if (nPacketSize != nOldPacketSize) {
    nResult = UpdateParameters();
    if (nResult <= 0)
      return VF.Fail("SetActualPacketSize", "reading the parameters failed", nResult);
  }
  return VF.Ok("SetActualPacketSize");
}

// Splits one register into its halves: 0x00400280 gives 64 for pHi and 640 for pLo. A null pointer
// skips its half, and on failure neither is written. The operation name is the caller's, so
// results are reported under it.
int CVKS4100Firewire::ReadSizeRegister(const char *pOperation, uint32_t nAddress, unsigned int *pHi,
                                       unsigned int *pLo) {
  uint32_t nValue = 0;
  int nResult = ReadDWORD(nAddress, &nValue);
  if (nResult <= 0)
    return VF.Fail(pOperation, "reading the register failed", nResult);
  if (pHi != nullptr)
    *pHi = nValue >> 16;
  if (pLo != nullptr)
    *pLo = nValue & 0xFFFFu;
  return VF.Ok(pOperation);
}

int CVKS4100Firewire::GetPartialProfileUnitSize(unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData) {
  Trace(TRACE, "Start VF::GetPartialProfileUnitSize, Mode: %i", m_ActualMode);
  if (!IsVideoMode(m_ActualMode))
    return VF.Fail("GetPartialProfileUnitSize", "no such video mode", ERROR_GENERAL_ADDRESS_ACCESS);
  // The pointers go in reverse order because the high half holds the unit of the point data and
  // the low half that of the points.
  return ReadSizeRegister("GetPartialProfileUnitSize", ModeRegister(UNIT_SIZE, m_ActualMode), pUnitSizePointData,
                          pUnitSizePoint);
}

// Checks the window against the mode's table entry, the configuration and the device's units
// before it writes anything. Position and size are then written, and the members and the owner's
// copy follow only when both writes succeeded.
int CVKS4100Firewire::SetPartialProfile(const PartialProfile *pPartialProfile) {
  if (pPartialProfile == nullptr) {
    Trace(TRACE, "Start VF::SetPartialProfile, pPartialProfile: 0x%08lx", TraceAddress(pPartialProfile));
    return VF.Fail("SetPartialProfile", "pointer missing", ERROR_GENERAL_POINTER_MISSING);
  }
  const PartialProfile p = *pPartialProfile;
  Trace(TRACE,
        "Start VF::SetPartialProfile, StartPoint: %u, StartPointData: %u, PointCount: %u, "
        "PointDataWidth: %u",
        p.StartPoint, p.StartPointData, p.PointCount, p.PointDataWidth);
  if (IsTransferRunning())
    return VF.Fail("SetPartialProfile", "transfer active", ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE);
  unsigned int nUnitPoint = 0, nUnitPointData = 0;
  int nResult = GetPartialProfileUnitSize(&nUnitPoint, &nUnitPointData);
  if (nResult <= 0)
    return VF.Fail("SetPartialProfile", "reading the unit sizes failed", nResult);

  // Entry of the current mode; a mode without one (video, container) offers
  // no points, so every window is refused below.
  const uint32_t nEntry = ResolutionEntry(m_ActualMode);
  // An entry of 0x00400280 means 640 points of 64 bytes each.
  const uint64_t nPoints = nEntry & 0xFFFFu;
  const uint64_t nBytesPerPoint = nEntry >> 16;
  const bool bPartialConfig = m_pOwner != nullptr && m_pOwner->ProfileConfig() == PARTIAL_PROFILE;
  const bool bAllData = p.StartPointData == 0 && p.PointDataWidth == nBytesPerPoint;
  const bool bAllPoints = p.StartPoint == 0 && p.PointCount == nPoints;
  // With that entry, 640 points of 64 bytes from 0 pass in any configuration, while 320 points
  // need PARTIAL_PROFILE.
  if ((!bAllData || !bAllPoints) && !bPartialConfig)
    return VF.Fail("SetPartialProfile", "not partial profile config", ERROR_PARTIAL_NOT_PARTIAL_CONFIG);
  // Sums in 64 bits, so that no large value wraps into the range.
  if (static_cast<uint64_t>(p.StartPointData) + p.PointDataWidth > nBytesPerPoint ||
      static_cast<uint64_t>(p.StartPoint) + p.PointCount > nPoints)
    return VF.Fail("SetPartialProfile", "point data too high", ERROR_PARTIAL_POINT_DATA_TOO_HIGH);
  // A window of zero size on a mode without an entry counts as full and passes the checks above,
  // so it is stopped here.
  if (p.PointDataWidth == 0 || p.PointCount == 0)
    return VF.Fail("SetPartialProfile", "zero size", ERROR_PARTIAL_ZERO);
  // A unit of 0 divides nothing: the device offers no window.
  if (nUnitPoint == 0 || p.StartPoint % nUnitPoint != 0 || p.PointCount % nUnitPoint != 0)
    return VF.Fail("SetPartialProfile", "point unit", ERROR_PARTIAL_POINT_UNIT);
  // Start and width must both be multiples: with a unit of 16, start 16 and width 48 pass, but
  // start 8 does not.
  if (nUnitPointData == 0 || p.StartPointData % nUnitPointData != 0 || p.PointDataWidth % nUnitPointData != 0)
    return VF.Fail("SetPartialProfile", "data unit", ERROR_PARTIAL_DATA_UNIT);

  // The range check bounds each value by a 16-bit half of the entry, so the two parts cannot run
  // into each other.
  nResult = WriteDWORD(ModeRegister(IMAGE_POSITION, m_ActualMode), p.StartPointData << 16 | p.StartPoint);
  if (nResult <= 0)
    return VF.Fail("SetPartialProfile", "writing the image position failed", nResult);
  nResult = WriteDWORD(ModeRegister(IMAGE_SIZE, m_ActualMode), p.PointDataWidth << 16 | p.PointCount);
  if (nResult <= 0)
    return VF.Fail("SetPartialProfile", "writing the image size failed", nResult);
  m_Resolution = p.PointCount;
  if (m_pOwner != nullptr)
    m_pOwner->SetPartialProfileCopy(p);
  // Another image size can change the bytes and packets of a frame. StartTransfer compares the
  // frame with m_MaxBufferSize, so that value must be up to date.
  nResult = UpdateParameters();
  if (nResult <= 0)
    return VF.Fail("SetPartialProfile", "reading the parameters failed", nResult);
  return VF.Ok("SetPartialProfile");
}

// Multiplies the two halves of the image size, such as 64 x 640 = 40960 bytes. Both are at most
// 65535, so the product fits 32 bits. StartTransfer treats the 0 of a failed read as a reason not
// to start.
unsigned int CVKS4100Firewire::GetActualProfileSize() {
  Trace(TRACE, "Start VF::GetActualProfileSize");
  unsigned int nWidth = 0, nHeight = 0;
  if (GetProfileSize(m_ActualMode, &nWidth, &nHeight) <= 0) {
    Trace(ERROR, "End VF::GetActualProfileSize, image size unreadable, return: 0");
    return 0;
  }
  Trace(TRACE, "End VF::GetActualProfileSize, OK return: %u", nWidth * nHeight);
  return nWidth * nHeight;
}

// Reads the size set for the given mode, which need not be the current one. Width is the high
// half, height the low half.
int CVKS4100Firewire::GetProfileSize(int nMode, unsigned int *pWidth, unsigned int *pHeight) {
  Trace(TRACE, "Start VF::GetProfileSize, Mode: %i", nMode);
  if (!IsVideoMode(nMode))
    return VF.Fail("GetProfileSize", "no such video mode", ERROR_GENERAL_ADDRESS_ACCESS);
  return ReadSizeRegister("GetProfileSize", ModeRegister(IMAGE_SIZE, nMode), pWidth, pHeight);
}

int CVKS4100Firewire::GetMaxProfileSize(int nMode, unsigned int *pMaxWidth, unsigned int *pMaxHeight) {
  Trace(TRACE, "Start VF::GetMaxProfileSize, Mode: %i", nMode);
  if (!IsVideoMode(nMode))
    return VF.Fail("GetMaxProfileSize", "no such video mode", ERROR_GENERAL_ADDRESS_ACCESS);
  return ReadSizeRegister("GetMaxProfileSize", ModeRegister(MAX_IMAGE_SIZE, nMode), pMaxWidth, pMaxHeight);
}

// Changes the image size of mode 7 without switching to it. The cached buffer size is not renewed
// here; that happens when a container transfer selects the mode through SetActualVideoMode.
int CVKS4100Firewire::SetProfileContainerSize(unsigned int nWidth, unsigned int nHeight) {
  Trace(TRACE, "Start VF::SetProfileContainerSize, Width: %u, Height: %u", nWidth, nHeight);
  unsigned int nCurrentWidth = 0, nCurrentHeight = 0;
  int nResult = GetProfileSize(VIDEO_MODE_CONTAINER, &nCurrentWidth, &nCurrentHeight);
  if (nResult <= 0)
    return VF.Fail("SetProfileContainerSize", "reading the size failed", nResult);
  const bool bNewWidth = nWidth != 0 && nWidth != nCurrentWidth;
  const bool bNewHeight = nHeight != 0 && nHeight != nCurrentHeight;
  // Zeros and values already in force need no write, and they return before the limits are
  // checked.
  if (!bNewWidth && !bNewHeight)
    return VF.Ok("SetProfileContainerSize");
  unsigned int nMaxWidth = 0, nMaxHeight = 0;
  nResult = GetMaxProfileSize(VIDEO_MODE_CONTAINER, &nMaxWidth, &nMaxHeight);
  if (nResult <= 0)
    return VF.Fail("SetProfileContainerSize", "reading the maximum size failed", nResult);
  // A 0 passes this check and the next, as it only asks to keep the current value.
  if (nWidth > nMaxWidth || nHeight > nMaxHeight)
    return VF.Fail("SetProfileContainerSize", "size too big", ERROR_SETTING_CONTAINER_SIZE);
  if (nWidth % 4 != 0)
    return VF.Fail("SetProfileContainerSize", "width not a multiple of 4", ERROR_SETTING_CONTAINER_WIDTH);
  // The register holds both sizes in one word, so the side that is kept must be written back with
  // the new one. Asking for width 0 and height 100 at a current width of 640 writes 640 << 16 |
  // 100.
  const uint32_t nNewWidth = nWidth != 0 ? nWidth : nCurrentWidth;
  const uint32_t nNewHeight = nHeight != 0 ? nHeight : nCurrentHeight;
  nResult = WriteDWORD(ModeRegister(IMAGE_SIZE, VIDEO_MODE_CONTAINER), nNewWidth << 16 | (nNewHeight & 0xFFFFu));
  if (nResult <= 0)
    return VF.Fail("SetProfileContainerSize", "writing the size failed", nResult);
  return VF.Ok("SetProfileContainerSize");
}

} // namespace vks
