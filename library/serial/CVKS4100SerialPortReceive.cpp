// The receive handler of the serial protocol. Every byte comes from a device
// we do not control: lengths are checked before each access, numbers are
// parsed within the message only, and the receive buffer is bounded.
#include "serial/CVKS4100SerialPort.h"

#include <algorithm>
#include <climits>

#include "base/ByteOrder.h"
#include "frame/CDLLInterfaceVKS.h"
#include "frame/CallbackContext.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// Bytes read from the port at a time; the buffer is processed after each.
constexpr size_t READ_CHUNK = 4096;
// Bytes of a profile frame's header, which is not interpreted.
constexpr size_t FRAME_HEADER = 5;
// A read response is complete with this many bytes and uses the first
// READ_RESPONSE_TEXT of them.
constexpr size_t READ_RESPONSE_COMPLETE = 29;
constexpr size_t READ_RESPONSE_TEXT = 28;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A hexadecimal number (blanks before it and a 0x prefix allowed) at
// text[nStart..nEnd); false when there is none or it exceeds 32 bits.
bool ParseHex(const char *pText, size_t nStart, size_t nEnd, uint32_t *pValue) {
  size_t i = nStart;
  while (i < nEnd && IsBlank(pText[i]))
    ++i;
  if (i + 2 < nEnd && pText[i] == '0' && (pText[i + 1] == 'x' || pText[i + 1] == 'X') && HexDigit(pText[i + 2]) >= 0)
    i += 2;
  uint64_t nValue = 0;
  size_t nDigits = 0;
  for (; i < nEnd && HexDigit(pText[i]) >= 0; ++i, ++nDigits) {
    nValue = nValue << 4 | static_cast<uint64_t>(HexDigit(pText[i]));
    if (nValue > 0xFFFFFFFFu)
      return false;
  }
  *pValue = static_cast<uint32_t>(nValue);
  return nDigits > 0;
}

// The resolution a value of the resolution register stands for; 0 for an
// unknown one.
unsigned int ResolutionOf(uint32_t nValue) {
  switch (nValue) {
  case 0x40000000u: return 256;
  case 0x60000000u: return 512;
  case 0x80000000u: return 1024;
  default: return 0;
  }
}

} // namespace

size_t CVKS4100SerialPort::ReceiveLimit(unsigned int nResolution) {
  // A frame holds 2 x resolution numbers of up to 5 digits, a blank after
  // each and a line end per point; four such frames, and never below 4 KiB.
  const size_t nFrame = FRAME_HEADER + 2 * static_cast<size_t>(nResolution) * 6 + 2 * (nResolution + 1u);
  return std::max<size_t>(4 * nFrame, 4096);
}

void CVKS4100SerialPort::ReadRecivedData() {
  const CCallbackContext context(&m_Owner);
  // Only what is queued now, so that a port that never stops sending does
  // not keep the reader here when the port is closed.
  size_t nQueued = ReadCommBlock(nullptr, 0);
  unsigned char chunk[READ_CHUNK];
  while (nQueued > 0) {
    const unsigned int nRead = ReadCommBlock(chunk, static_cast<unsigned int>(std::min(nQueued, sizeof(chunk))));
    if (nRead == 0)
      break;
    nQueued -= std::min<size_t>(nQueued, nRead);
    Append(chunk, nRead);
  }
}

void CVKS4100SerialPort::ReceiveBytes(const unsigned char *pData, size_t nSize) {
  const CCallbackContext context(&m_Owner);
  for (size_t nOffset = 0; nOffset < nSize; nOffset += READ_CHUNK)
    Append(pData + nOffset, std::min(READ_CHUNK, nSize - nOffset));
}

void CVKS4100SerialPort::Append(const unsigned char *pData, size_t nSize) {
  m_nBytesReceived.fetch_add(nSize);
  m_bSilenceReported.store(false);
  m_Received.append(reinterpret_cast<const char *>(pData), nSize);
  ProcessReceived();
  // Whatever is left is one unfinished message. Past the limit it is a
  // frame that never ends: it goes, as a broken frame does, and dump mode
  // with it.
  if (ReceivedBytes() > ReceiveLimit(m_nResolution.load())) {
    Trace(WARNING, "CVKS4100SerialPort::ReadRecivedData, %zu bytes without a complete message dropped",
          ReceivedBytes());
    DropAll();
    SetDump(false);
    PostError(1);
  }
  m_Received.erase(0, m_nHead);
  m_nHead = 0;
}

void CVKS4100SerialPort::Drop(size_t nBytes) {
  m_nHead += std::min(nBytes, ReceivedBytes());
  m_nFrameScanned = 0;
  m_nFrameReturns = 0;
}

void CVKS4100SerialPort::DropAll() { Drop(ReceivedBytes()); }

void CVKS4100SerialPort::ProcessReceived() {
  for (;;) {
    const size_t nSize = ReceivedBytes();
    if (nSize <= 2)
      return;
    const char *p = m_Received.data() + m_nHead;
    if (p[0] == '#' && p[2] == 'i') {
      if (!ProcessProfileFrame())
        return;
      continue;
    }
    if (p[0] != '#') {
      const size_t nHash = m_Received.find('#', m_nHead);
      if (nHash == std::string::npos) {
        DropAll();
        return;
      }
      Drop(nHash - m_nHead);
      continue;
    }
    if (nSize >= 4 && p[1] != 'q' && p[2] != '0') {
      PostError(static_cast<unsigned char>(p[2]) - 48);
      Drop(4);
      continue;
    }
    if (p[2] == '0') {
      m_WriteEvent.Set();
      Drop(3);
      continue;
    }
    if (p[1] != 'q' || nSize < READ_RESPONSE_COMPLETE || !ProcessReadResponse())
      return;
  }
}

bool CVKS4100SerialPort::ProcessReadResponse() {
  const char *pText = m_Received.data() + m_nHead;
  // The last "x" within the response's own bytes; the number starts 2
  // characters before it. Byte 0 is "#" and byte 1 "q", so an "x" there
  // cannot occur, but the start is checked rather than assumed.
  size_t nX = READ_RESPONSE_TEXT;
  while (nX > 0 && pText[nX - 1] != 'x')
    --nX;
  const bool bHasX = nX > 0;
  const size_t nPos = nX - 1;
  uint32_t nValue = 0;
  const bool bNumber = bHasX && nPos >= 2 && ParseHex(pText, nPos - 2, READ_RESPONSE_TEXT, &nValue);
  uint32_t nAdress = 0;
  bool bAnswered = false;
  {
    CMutexGuard lock(m_RequestLock);
    if (m_pReadRequest != nullptr && bHasX) {
      if (!bNumber) {
        m_pReadRequest->bFailed = true;
        m_pReadRequest = nullptr;
        m_WaitEvent.Set();
        Trace(WARNING, "CVKS4100SerialPort::ReadRecivedData, read response without a number");
        DropAll();
        return false;
      }
      m_pReadRequest->Value = nValue;
      nAdress = m_pReadRequest->Adress;
      m_pReadRequest = nullptr;
      bAnswered = true;
    }
  }
  if (bAnswered) {
    if (nAdress == SERIAL_RESOLUTION_REGISTER) {
      const unsigned int nResolution = ResolutionOf(nValue);
      ResizeProfileBuffers(nResolution);
      m_Owner.SetResolutionFromDevice(nResolution);
    }
    m_WaitEvent.Set();
  }
  Drop(READ_RESPONSE_TEXT);
  return true;
}

bool CVKS4100SerialPort::ProcessProfileFrame() {
  const char *p = m_Received.data() + m_nHead;
  const size_t nSize = ReceivedBytes();
  // Carriage returns from the end of the header to the next "#"; a frame
  // that waits for more bytes is counted on from where the last look ended.
  size_t nNext = nSize;
  size_t i = std::max(FRAME_HEADER, m_nFrameScanned);
  for (; i < nSize; ++i) {
    if (p[i] == '#') {
      nNext = i;
      break;
    }
    if (p[i] == '\r')
      ++m_nFrameReturns;
  }
  m_nFrameScanned = i;
  const bool bNext = nNext < nSize;
  const int64_t nLines = m_nFrameReturns - 1;
  CLockGuard lock(m_ProfileLock);
  const unsigned int nResolution = m_nResolution.load();
  if (nLines < static_cast<int64_t>(nResolution)) {
    if (!bNext)
      return false;
    // Reported as a frame with too many lines is: the caller asked for a
    // profile and none will come of this one.
    Trace(WARNING, "CVKS4100SerialPort::ReadRecivedData, frame with %lld of %u lines dropped",
          static_cast<long long>(nLines), nResolution);
    Drop(nNext);
    SetDump(false);
    PostError(1);
    return true;
  }
  SetDump(false);
  if (nLines > static_cast<int64_t>(nResolution)) {
    Trace(WARNING, "CVKS4100SerialPort::ReadRecivedData, frame with %lld of %u lines dropped",
          static_cast<long long>(nLines), nResolution);
    PostError(1);
    if (!bNext) {
      DropAll();
      return false;
    }
    Drop(nNext);
    return true;
  }
  if (!TakeProfile(p + FRAME_HEADER, nNext > FRAME_HEADER ? nNext - FRAME_HEADER : 0, nResolution)) {
    Trace(WARNING, "CVKS4100SerialPort::ReadRecivedData, frame text is no profile");
    PostError(1);
  }
  Drop(nNext);
  return true;
}

bool CVKS4100SerialPort::TakeProfile(const char *pText, size_t nLength, unsigned int nResolution) {
  std::vector<unsigned char> &buffer = m_ProfileBuffer[m_FillIndex];
  const size_t nNumbers = 2 * static_cast<size_t>(nResolution);
  size_t i = 0;
  for (size_t nNumber = 0; nNumber < nNumbers; ++nNumber) {
    while (i < nLength && IsBlank(pText[i]))
      ++i;
    uint32_t nValue = 0;
    size_t nDigits = 0;
    for (; i < nLength && pText[i] >= '0' && pText[i] <= '9'; ++i, ++nDigits) {
      nValue = nValue * 10 + static_cast<uint32_t>(pText[i] - '0');
      // Unsigned 16-bit values only; a longer number is no value.
      if (nValue > 0xFFFFu)
        return false;
    }
    if (nDigits == 0 || (i < nLength && !IsBlank(pText[i])))
      return false;
    WriteLittleEndian16(&buffer[2 * nNumber], nValue);
  }
  m_LastIndex = m_FillIndex;
  if (m_LostProfiles < INT32_MAX)
    ++m_LostProfiles;
  m_bNewProfile = true;
  m_FillIndex = 1 - m_FillIndex;
  m_Owner.HandOutProfile(m_ProfileBuffer[m_LastIndex].data(),
                         static_cast<unsigned int>(m_ProfileBuffer[m_LastIndex].size()));
  return true;
}

} // namespace vks
