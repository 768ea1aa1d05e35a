// Commands, dump mode, the profile buffers and error reports of the serial
// protocol; the receive handler is in CVKS4100SerialPortReceive.cpp.
#include "serial/CVKS4100SerialPort.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/CDLLInterfaceVKS.h"
#include "frame/CallbackContext.h"
#include "platform/Clock.h"
#include "platform/MessageWindow.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr CTraceExit SERIAL_PORT{"CVKS4100SerialPort", TRACE};
// Bytes of a profile of nResolution points: X and Z per point, then 16 zero
// bytes where an IEEE 1394 profile has its TimestampBlock.
size_t ProfileBytes(unsigned int nResolution) { return 4 * static_cast<size_t>(nResolution) + 16; }

bool Refuse(const char *pOperation, const char *pReason) {
  SERIAL_PORT.Fail(pOperation, pReason, 0);
  return false;
}

} // namespace

// The buffers start at resolution 0, 16 bytes each, with no complete profile, so CopyLastProfile
// refuses until a frame has been taken.
CVKS4100SerialPort::CVKS4100SerialPort(CDLLInterfaceVKS &Owner)
    : m_Owner(Owner), m_DumpTimer([this] { OnDumpTimeout(); }) {
  ResizeProfileBuffers(0);
}

CVKS4100SerialPort::~CVKS4100SerialPort() {
  // Goes first because it writes "dump 0" to the scanner, which needs the port still open.
  SetDump(false);
  // The reader thread uses this object: it ends before the members go.
  if (!Close())
    Trace(ERROR, "CVKS4100SerialPort, the port is closed on its own reader thread");
}

bool CVKS4100SerialPort::WriteText(const std::string &text) {
  const unsigned int nLength = static_cast<unsigned int>(text.size());
  // A partial write counts as a failure, since the scanner would have only part of a command.
  return WriteCommBlock(reinterpret_cast<const unsigned char *>(text.data()), nLength) == nLength;
}

bool CVKS4100SerialPort::SendNextQuestion() {
  if (!m_NotRecievingProfileEvent.Wait(DUMP_END_WAIT_MS))
    return Refuse("SendNextQuestion", "a profile dump is running");
  uint32_t nAdress = 0;
  {
    // The address is copied out so that the lock is not held during the write; the reader thread
    // needs the same lock to answer or fail the request.
    CMutexGuard lock(m_RequestLock);
    if (m_pReadRequest == nullptr)
      return Refuse("SendNextQuestion", "no read request");
    nAdress = m_pReadRequest->Adress;
  }
  char command[32];
  std::snprintf(command, sizeof(command), "getq 0x%08X\n", nAdress);
  if (!WriteText(command))
    return Refuse("SendNextQuestion", "write failed");
  SERIAL_PORT.Ok("SendNextQuestion");
  return true;
}

bool CVKS4100SerialPort::SendCommand(uint32_t Adress, uint32_t Value) {
  if (!m_NotRecievingProfileEvent.Wait(DUMP_END_WAIT_MS))
    return Refuse("SendCommand", "a profile dump is running");
  char command[40];
  std::snprintf(command, sizeof(command), "setq 0x%08X 0x%08X\n", Adress, Value);
  if (!WriteText(command))
    return Refuse("SendCommand", "write failed");
  SERIAL_PORT.Ok("SendCommand");
  return true;
}

int CVKS4100SerialPort::GetProfile() {
  if (IsLineLost())
    return SERIAL_PORT.Fail("GetProfile", "the port has gone", ERROR_GENERAL_DEVICE_BUSY);
  if (!m_NotRecievingProfileEvent.Wait(DUMP_END_WAIT_MS))
    return SERIAL_PORT.Fail("GetProfile", "the last profile dump did not end", ERROR_GENERAL_ADDRESS_ACCESS);
  // A request that does not reach the scanner is no request.
  if (!WriteText("trig\n"))
    return SERIAL_PORT.Fail("GetProfile", "trig not written", ERROR_GENERAL_DEVICE_BUSY);
  Sleep(10);
  // Dump mode is entered before "dump 1" is written. A frame that arrived quickly would otherwise
  // set the event first, and the late reset would then hold up later commands until the time-out.
  StartDump();
  if (!WriteText("dump 1\n") || !WriteText("trig\n")) {
    // Nothing may come of a half-sent request, so dump mode is ended here rather than leaving the
    // next command to wait for the time-out.
    SetDump(false);
    return SERIAL_PORT.Fail("GetProfile", "dump request not written", ERROR_GENERAL_DEVICE_BUSY);
  }
  return SERIAL_PORT.Ok("GetProfile");
}

void CVKS4100SerialPort::StartDump() {
  // Taken before the timer starts, so that its expiry compares against this dump's own starting
  // count.
  m_nBytesAtDumpStart.store(m_nBytesReceived.load());
  m_DumpTimer.Start(DUMP_TIMEOUT_MS);
  m_NotRecievingProfileEvent.Reset();
}

void CVKS4100SerialPort::OnDumpTimeout() {
  // Equal counts mean not one byte came: 500 at the start and 500 now is silence, 501 is not. The
  // flag is exchanged only in the silent case, and Append clears it, so repeated silent dumps post
  // a single message.
  if (m_nBytesReceived.load() == m_nBytesAtDumpStart.load() && !m_bSilenceReported.exchange(true)) {
    Trace(WARNING, "CVKS4100SerialPort, the scanner did not answer a profile request");
    PostError(VKS_NOTIFY_SERIAL_NO_ANSWER);
  }
  SetDump(false);
}

void CVKS4100SerialPort::OnLineLost() {
  Trace(ERROR, "CVKS4100SerialPort, the port has gone, error %i", LastError());
  // Nobody waits for a dump or an answer that cannot come any more.
  m_DumpTimer.Cancel();
  m_NotRecievingProfileEvent.Set();
  {
    CMutexGuard lock(m_RequestLock);
    if (m_pReadRequest != nullptr) {
      // Marked as failed before the event is set, so the woken caller finds the result in its
      // request.
      m_pReadRequest->bFailed = true;
      m_pReadRequest = nullptr;
      m_WaitEvent.Set();
    }
  }
  PostError(VKS_NOTIFY_SERIAL_PORT_LOST);
}

void CVKS4100SerialPort::SetDump(bool bEnable) {
  Trace(TRACE, "CVKS4100SerialPort::SetDump, bEnable: %i", bEnable ? 1 : 0);
  if (bEnable) {
    StartDump();
    WriteText("dump 1\n");
  } else {
    m_DumpTimer.Cancel();
    // Written before the event is set, so that a command waiting for the dump's end follows it on
    // the line. The result is ignored: waiting callers must be released even when the write fails.
    WriteText("dump 0\n");
    m_NotRecievingProfileEvent.Set();
  }
}

// Buffers and resolution change under one lock, so a copy or a frame in progress never sees them
// disagree. At 256 points each buffer has 4 x 256 + 16 = 1040 bytes. TakeProfile writes just the
// first 1024, so the zeros set here remain as the tail.
void CVKS4100SerialPort::ResizeProfileBuffers(unsigned int nResolution) {
  CLockGuard lock(m_ProfileLock);
  m_LastIndex = -1;
  for (std::vector<unsigned char> &buffer : m_ProfileBuffer)
    buffer.assign(ProfileBytes(nResolution), 0);
  m_nResolution.store(nResolution);
}

int CVKS4100SerialPort::CopyLastProfile(unsigned char *pBuffer, unsigned int nBufferSize, unsigned int *pLostProfiles) {
  if (pBuffer == nullptr)
    return SERIAL_PORT.Fail("CopyLastProfile", "pBuffer is NULL", ERROR_GENERAL_POINTER_MISSING);
  std::unique_lock<CCriticalSection> lock = LockForCall(m_ProfileLock, &m_Owner);
  if (!lock.owns_lock())
    return SERIAL_PORT.Fail("CopyLastProfile", "the device is delivering a profile", ERROR_GENERAL_DEVICE_BUSY);
  m_ProfileLock.AssertHeld();
  // A profile that arrived before the port went can still be fetched; the lost line is reported
  // only when there is nothing new to copy.
  if ((m_LastIndex < 0 || !m_bNewProfile) && IsLineLost())
    return SERIAL_PORT.Fail("CopyLastProfile", "the port has gone", ERROR_GENERAL_DEVICE_BUSY);
  if (m_LastIndex < 0 || !m_bNewProfile)
    return SERIAL_PORT.Fail("CopyLastProfile", "no new profile", ERROR_TRANSFER_NO_NEW_PROFILE);
  // The size the buffers hold, which is the owner's resolution whenever the
  // two agree; copying by another size would read past the buffer.
  const size_t nSize = ProfileBytes(m_nResolution.load());
  if (nBufferSize < nSize)
    return SERIAL_PORT.Fail("CopyLastProfile", "buffer too small", ERROR_TRANSFER_BUFFER_TOO_SMALL);
  std::memcpy(pBuffer, m_ProfileBuffer[m_LastIndex].data(), nSize);
  if (pLostProfiles != nullptr)
    *pLostProfiles = static_cast<unsigned int>(m_LostProfiles);
  // Starts at -1 because TakeProfile adds one for each profile, including the one that is fetched.
  // Three profiles between two polls bring it to 2, the number the caller missed.
  m_LostProfiles = -1;
  m_bNewProfile = false;
  return SERIAL_PORT.Ok("CopyLastProfile", static_cast<int>(nSize));
}

void CVKS4100SerialPort::RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  CMutexGuard lock(m_ErrorLock);
  m_ErrorMsg = Msg;
  m_ErrorWnd = hWnd;
  m_ErrorWParam = WParam;
}

void CVKS4100SerialPort::PostError(int nCode) {
  Trace(WARNING, "CVKS4100SerialPort, error code %i", nCode);
  CMutexGuard lock(m_ErrorLock);
  if (m_ErrorWnd != nullptr)
    PostMessageTo(m_ErrorWnd, m_ErrorMsg, m_ErrorWParam, nCode);
}

void CVKS4100SerialPort::SetReadRequest(SReadRequest *pRequest) {
  // The reader thread writes to the request only under this lock, so once a withdrawal returns,
  // the caller may let its request go.
  CMutexGuard lock(m_RequestLock);
  m_pReadRequest = pRequest;
}

} // namespace vks
