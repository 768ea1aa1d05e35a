/*
 * Runs a scanner on a COM port: opens and configures the port, reads the table of resolutions, and
 * turns register accesses into a question or command followed by a timed wait for the answer. The
 * port object is shared through SerialPort(), and its reader thread supplies answers and runs the
 * profile callbacks, which is why calls that wait for that thread are refused inside a callback.
 * SetDeviceInterface comes before Connect, and Connect before register access or live profiles.
 * While a recording is loaded, profiles come from the playback and register accesses are refused.
 */
#include "serial/CUtilizeVKS4100Serial.h"
#include "base/TransferTypes.h"

#include <cstring>
#include <vector>

#include "frame/CallbackContext.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "recording/CUtilizeFileIO.h"
#include "serial/CVKS4100SerialPort.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr CTraceExit SERIAL{"CUtilizeVKS4100Serial", TRACE_CMD};

// The scanner sets its baud rate to the one this text arrives at.
constexpr char AUTO_BAUD_TEXT[] = "Dies ist ein Teststring zum automatischen Einstellen der Baudrate am Scanner\n";
// Maximum image size of video mode 2; modes 3 to 6 follow every 0x100.
constexpr uint32_t MAX_IMAGE_SIZE_MODE2 = 0xF0E00200u;
constexpr uint32_t REGISTER_ANSWER_MS = 1000;
// Longer than REGISTER_ANSWER_MS, so that a register access waiting for its answer can time out
// before Disconnect stops waiting for it.
constexpr uint32_t DISCONNECT_WAIT_MS = 1500;

// Marks a register access as running while it lives.
class CRegisterAccess {
public:
  // Tied to scope so that every return of ReadDWORD and WriteDWORD, early failures included, sets
  // the event Disconnect waits for.
  explicit CRegisterAccess(CEvent &idle) : m_Idle(idle) { m_Idle.Reset(); }
  ~CRegisterAccess() { m_Idle.Set(); }
  CRegisterAccess(const CRegisterAccess &) = delete;
  CRegisterAccess &operator=(const CRegisterAccess &) = delete;

private:
  CEvent &m_Idle;
};

bool PortOpened(const CComPort &port) { return port.IsOpen() && port.LastError() == 0; }

// A table entry that describes profiles: 64 bytes per point in the high 16
// bits and a number of points in the low 16 bits. Anything else is no
// resolution a frame could be read at.
bool IsResolutionEntry(uint32_t nEntry) { return (nEntry >> 16) == 64 && (nEntry & 0xFFFFu) != 0; }

} // namespace

CUtilizeVKS4100Serial::CUtilizeVKS4100Serial() {
  // The only configuration GetActualProfile delivers from a live scanner.
  m_ProfileConfig = PURE_PROFILE;
  m_BufferSize = 1;
}

CUtilizeVKS4100Serial::~CUtilizeVKS4100Serial() {
  if (IsConnected())
    Disconnect();
}

// Hands out a shared copy taken under the mutex. The caller's copy keeps the port alive even if
// Disconnect removes the member in the meantime, so callers should keep it in a local variable for
// the whole operation.
std::shared_ptr<CVKS4100SerialPort> CUtilizeVKS4100Serial::SerialPort() {
  std::lock_guard<std::mutex> lock(m_SerialPortMutex);
  return m_pSerialPort;
}

int CUtilizeVKS4100Serial::IsSerial() {
  Trace(TRACE_CMD, "End CUtilizeVKS4100Serial::IsSerial, OK return: 1");
  return 1;
}

// Brings the connection up in a fixed order: port, line settings, auto-baud text, base class
// steps, resolution table, first resolution. From the moment the port is stored, each failure goes
// through Disconnect, so no half-made connection remains.
int CUtilizeVKS4100Serial::Connect() {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::Connect, ComPort: %u, BaudRate: %i", m_ComPort, m_BaudRate);
  // A failed connect closes the port, which waits for its reader thread;
  // that thread may wait for the callback lock a callback holds.
  if (ReceivingDevice() != nullptr)
    return SERIAL.Fail("Connect", "called from a profile callback", ERROR_GENERAL_TRANSFER_ACTIVE);
  m_TransferProfileType = NO_TRANSFER;
  m_TransferVideoType = NO_TRANSFER;
  if (IsConnected())
    return SERIAL.Fail("Connect", "already connected", ERROR_CONNECT_ID_IN_USE);
  if (m_ComPort < FIRST_COM_PORT || m_ComPort > LAST_COM_PORT)
    return SERIAL.Fail("Connect", "COM port number out of range", ERROR_CONNECT_INTERFACE_UNAVAILABLE);

  auto pPort = std::make_shared<CVKS4100SerialPort>(*this);
  // A window registered before the connection gets the protocol's reports.
  pPort->RegisterErrorMsg(m_ErrorMsg, m_ErrorWnd, m_ErrorWParam);
  pPort->Open(ComPortDevicePath(m_ComPort));
  {
    // Stored before it is known to be open, because Disconnect takes the port from this member and
    // ReadDWORD and WriteDWORD fetch it from here during the steps below.
    std::lock_guard<std::mutex> lock(m_SerialPortMutex);
    m_pSerialPort = pPort;
  }
  // Set this early because Disconnect refuses to clean up when not connected, and the register
  // accesses below need a connected state.
  m_bConnected = 1;
  if (!PortOpened(*pPort)) {
    Trace(ERROR, "CUtilizeVKS4100Serial::Connect, COM%u does not open, error %i", m_ComPort, pPort->LastError());
    // A path that names no terminal is a COM port that is not there, not a
    // port that is busy or gone.
    const bool bNoTerminal = pPort->OpenFoundNoTerminal();
    // The local pPort still shares the port, so on this and the later failure paths the port
    // object lives until Connect returns.
    Disconnect();
    if (bNoTerminal)
      return SERIAL.Fail("Connect", "the port's path is no terminal", ERROR_CONNECT_INTERFACE_UNAVAILABLE);
    return SERIAL.Fail("Connect", "port not opened", ERROR_GENERAL_DEVICE_BUSY);
  }
  SPortSettings settings;
  // The current settings are read first so that the fields not assigned below keep the port's
  // values.
  bool bSettings = pPort->GetState(&settings);
  if (bSettings) {
    settings.BaudRate = static_cast<uint32_t>(m_BaudRate);
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    bSettings = pPort->SetState(settings);
  }
  if (!bSettings) {
    Trace(ERROR, "CUtilizeVKS4100Serial::Connect, port settings failed, error %i", pPort->LastError());
    Disconnect();
    return SERIAL.Fail("Connect", "port settings failed", ERROR_CONNECT_SERIAL_FAILED);
  }
  // Leaves out the terminating zero. A short write is only traced; the register reads that follow
  // show whether the scanner answers.
  const unsigned int nTextLength = sizeof(AUTO_BAUD_TEXT) - 1;
  if (pPort->WriteCommBlock(reinterpret_cast<const unsigned char *>(AUTO_BAUD_TEXT), nTextLength) != nTextLength)
    Trace(WARNING, "CUtilizeVKS4100Serial::Connect, the auto-baud text was not written whole");

  int nResult = CDLLInterfaceVKS::Connect();
  if (nResult <= 0) {
    Disconnect();
    return SERIAL.Fail("Connect", "connect steps failed", nResult);
  }
  // Reads the five entries at 0xF0E00200, 0xF0E00300 and so on up to 0xF0E00600. SetResolution
  // depends on the table, so it has to be complete before the call below.
  for (int n = 0; n < 5; ++n) {
    nResult = ReadDWORD(MAX_IMAGE_SIZE_MODE2 + 0x100u * static_cast<uint32_t>(n), &m_ResolutionTable[n]);
    if (nResult <= 0) {
      Disconnect();
      return SERIAL.Fail("Connect", "reading the resolution table failed", nResult);
    }
  }
  m_bConnected = 1;
  // A scanner whose first resolution cannot be set would never deliver a
  // profile that fits: refused here rather than by silence later.
  nResult = SetResolution(m_ResolutionTable[0] & 0xFFFFu);
  if (nResult <= 0) {
    Disconnect();
    return SERIAL.Fail("Connect", "the first resolution cannot be set", nResult);
  }
  ResetStreamCounts();
  return SERIAL.Ok("Connect");
}

// Refused inside a profile callback of any device, not just this one. The cached name is cleared
// even when there is no connection.
int CUtilizeVKS4100Serial::Disconnect() {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::Disconnect");
  // Closing the port waits for its reader thread, which runs the callbacks.
  if (ReceivingDevice() != nullptr)
    return SERIAL.Fail("Disconnect", "called from a profile callback", ERROR_GENERAL_TRANSFER_ACTIVE);
  std::memset(m_NameCache, 0, sizeof(m_NameCache));
  if (!IsConnected())
    return SERIAL.Fail("Disconnect", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  // A register access on another thread may finish first.
  if (!m_hEventWaitForVKS.Wait(DISCONNECT_WAIT_MS))
    Trace(WARNING, "CUtilizeVKS4100Serial::Disconnect, a register access still runs");
  // After a timeout the event is still reset; setting it keeps the next Disconnect from waiting
  // for the same access.
  m_hEventWaitForVKS.Set();
  // Cleared before the port is taken away, so that new register accesses are refused from here on.
  m_bConnected = 0;
  std::shared_ptr<CVKS4100SerialPort> pPort;
  {
    // Only the swap happens under the mutex. The port is released after it, so that SerialPort()
    // callers are not blocked while closing waits for the reader thread.
    std::lock_guard<std::mutex> lock(m_SerialPortMutex);
    pPort.swap(m_pSerialPort);
  }
  // Dump mode off, reader thread stopped and port closed, here or when a
  // register access still holding it returns.
  pPort.reset();
  return SERIAL.Ok("Disconnect");
}

// Tries each COM port number and lists those that open, in ascending order. Returns how many were
// stored, at most nSize: with ports 1, 3 and 7 available and nSize 2, the array gets 1 and 3 and
// the result is 2.
int CUtilizeVKS4100Serial::GetDeviceInterfaces(unsigned int *pInterfaces, int nSize) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::GetDeviceInterfaces, pInterfaces: 0x%08lx, nSize: %i",
        TraceAddress(pInterfaces), nSize);
  if (pInterfaces == nullptr)
    return SERIAL.Fail("GetDeviceInterfaces", "pInterfaces is NULL", ERROR_GENERAL_POINTER_MISSING);
  std::vector<std::unique_ptr<CComPort>> ports;
  // All ports are opened before any is judged, and they stay open until the list is complete.
  for (unsigned int n = FIRST_COM_PORT; n <= LAST_COM_PORT; ++n) {
    ports.push_back(std::make_unique<CComPort>());
    ports.back()->Open(ComPortDevicePath(n));
    Sleep(10);
  }
  int nCount = 0;
  for (unsigned int n = FIRST_COM_PORT; n <= LAST_COM_PORT; ++n)
    if (PortOpened(*ports[n - FIRST_COM_PORT]) && nCount < nSize)
      pInterfaces[nCount++] = n;
  ports.clear();
  return SERIAL.Ok("GetDeviceInterfaces", nCount);
}

// nAdditional is the baud rate. Both values are only stored here; Connect checks the port number
// and applies the rate.
int CUtilizeVKS4100Serial::SetDeviceInterface(unsigned int nInterface, int nAdditional) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::SetDeviceInterface, nInterface: %u, nAdditional: %i", nInterface,
        nAdditional);
  if (IsConnected())
    return SERIAL.Fail("SetDeviceInterface", "still connected", ERROR_SYSTEM_STILL_CONNECTED);
  m_ComPort = nInterface;
  m_BaudRate = nAdditional;
  return SERIAL.Ok("SetDeviceInterface");
}

// Answers from the value SetResolution stored last, without asking the scanner.
int CUtilizeVKS4100Serial::GetResolution(unsigned int *pValue) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::GetResolution, pValue: 0x%08lx", TraceAddress(pValue));
  if (pValue == nullptr)
    return SERIAL.Fail("GetResolution", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return SERIAL.Fail("GetResolution", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  if (!SerialPort())
    return SERIAL.Fail("GetResolution", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  *pValue = m_Resolution;
  return SERIAL.Ok("GetResolution");
}

// Accepts only point counts found in the table. The scanner is written first, and the buffers and
// stored values follow only after its acknowledgement, so a failed write leaves the previous
// resolution in force here.
int CUtilizeVKS4100Serial::SetResolution(unsigned int Value) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::SetResolution, Value: %u", Value);
  if (m_bLoadingActive)
    return SERIAL.Fail("SetResolution", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  if (m_bSavingActive)
    return SERIAL.Fail("SetResolution", "saving active", ERROR_GENERAL_WHILE_SAVE_PROFILE);
  unsigned int nIndex = 0;
  // The first match wins. Indices start at 2 because the table starts with mode 2, which leaves 0
  // free to mean not found.
  for (unsigned int k = 0; k < 5 && nIndex == 0; ++k)
    if (IsResolutionEntry(m_ResolutionTable[k]) && (m_ResolutionTable[k] & 0xFFFFu) == Value)
      nIndex = k + 2;
  if (nIndex == 0)
    return SERIAL.Fail("SetResolution", "resolution not in the table", ERROR_SETTING_RESOLUTION);
  // The index sits in the top three bits: entry 1 gives index 3 and 3 << 29 = 0x60000000, and the
  // highest index, 6, still fits.
  const int nResult = WriteDWORD(SERIAL_RESOLUTION_REGISTER, nIndex << 29);
  if (nResult <= 0)
    return SERIAL.Fail("SetResolution", "writing the resolution failed", nResult);
  if (std::shared_ptr<CVKS4100SerialPort> pPort = SerialPort())
    pPort->ResizeProfileBuffers(Value);
  // Index, resolution and window change together under the profile lock. The window is reset to
  // all points at 64 bytes each, so an earlier partial profile does not outlive a change of
  // resolution.
  CLockGuard lock(m_ProfileLock);
  m_ResolutionIndex = nIndex;
  m_Resolution = Value;
  m_PartialProfile = PartialProfile{0, 0, Value, 64};
  return SERIAL.Ok("SetResolution");
}

// Only requests a profile; the data is fetched with GetActualProfile. The local pPort keeps the
// port alive during the call.
int CUtilizeVKS4100Serial::GetProfile() {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::GetProfile");
  std::shared_ptr<CVKS4100SerialPort> pPort = SerialPort();
  if (!IsConnected() || !pPort)
    return SERIAL.Fail("GetProfile", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if (m_bLoadingActive)
    return SERIAL.Fail("GetProfile", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  const int nResult = pPort->GetProfile();
  if (nResult <= 0)
    return SERIAL.Fail("GetProfile", "a profile dump still runs", nResult);
  return SERIAL.Ok("GetProfile");
}

int CUtilizeVKS4100Serial::GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                            int ProfileConfig, unsigned int *pLostProfiles) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::GetActualProfile, nProfileBufferSize: %u, ProfileConfig: %i",
        nProfileBufferSize, ProfileConfig);
  if (pProfileBuffer == nullptr)
    return SERIAL.Fail("GetActualProfile", "pProfileBuffer is NULL", ERROR_GENERAL_POINTER_MISSING);
  // Comes before the configuration and connection checks, so a loaded recording can be played
  // without a port, and in other configurations than PURE_PROFILE.
  if (m_bLoadingActive) {
    const int nResult = m_pVKSSave->GetActualProfile(pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles);
    return nResult > 0 ? SERIAL.Ok("GetActualProfile", nResult) : SERIAL.Fail("GetActualProfile", "playback", nResult);
  }
  if (ProfileConfig != PURE_PROFILE)
    return SERIAL.Fail("GetActualProfile", "only PURE_PROFILE", ERROR_TRANSFER_CANNOT_CONVERT);
  std::shared_ptr<CVKS4100SerialPort> pPort = SerialPort();
  if (!pPort)
    return SERIAL.Fail("GetActualProfile", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  const int nResult = pPort->CopyLastProfile(pProfileBuffer, nProfileBufferSize, pLostProfiles);
  if (nResult <= 0)
    return SERIAL.Fail("GetActualProfile", "no profile copied", nResult);
  return SERIAL.Ok("GetActualProfile", nResult);
}

// The base class keeps the registration for a later Connect, which passes it to the new port; a
// port that already exists is told directly.
int CUtilizeVKS4100Serial::RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::RegisterErrorMsg, Msg: 0x%08x, hWnd: 0x%08lx", Msg,
        TraceAddress(hWnd));
  const int nResult = CDLLInterfaceVKS::RegisterErrorMsg(Msg, hWnd, WParam);
  if (nResult <= 0)
    return SERIAL.Fail("RegisterErrorMsg", "base failed", nResult);
  if (std::shared_ptr<CVKS4100SerialPort> pPort = SerialPort())
    pPort->RegisterErrorMsg(Msg, hWnd, WParam);
  return SERIAL.Ok("RegisterErrorMsg");
}

// The common gate of both register accesses. On success *pPort holds a share that keeps the port
// alive until the access is over, even if Disconnect runs meanwhile.
int CUtilizeVKS4100Serial::RegisterAccessPort(const char *pOperation, std::shared_ptr<CVKS4100SerialPort> *pPort) {
  if (m_bLoadingActive)
    return SERIAL.Fail(pOperation, "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  *pPort = SerialPort();
  if (!IsConnected() || !*pPort)
    return SERIAL.Fail(pOperation, "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if ((*pPort)->IsLineLost())
    return SERIAL.Fail(pOperation, "the port has gone", ERROR_GENERAL_DEVICE_BUSY);
  // The answer is taken by the thread that runs the callbacks.
  if (ReceivingDevice() == this)
    return SERIAL.Fail(pOperation, "called from a profile callback", ERROR_GENERAL_DEVICE_BUSY);
  return GENERAL_FUNCTION_OK;
}

// Sends a question and waits for the reader thread to fill in the request. *pValue is written only
// on success.
int CUtilizeVKS4100Serial::ReadDWORD(uint32_t Adress, uint32_t *pValue) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::ReadDWORD, Adress: 0x%08x", Adress);
  const CRegisterAccess access(m_hEventWaitForVKS);
  std::shared_ptr<CVKS4100SerialPort> pPort;
  const int nAllowed = RegisterAccessPort("ReadDWORD", &pPort);
  if (nAllowed <= 0)
    return nAllowed;
  if (pValue == nullptr)
    return SERIAL.Fail("ReadDWORD", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  SReadRequest request;
  request.Adress = Adress;
  // The event is reset and the request registered before the question goes out; otherwise an old
  // signal could end the wait early, or a quick answer could be missed.
  pPort->m_WaitEvent.Reset();
  pPort->SetReadRequest(&request);
  if (!pPort->SendNextQuestion()) {
    pPort->SetReadRequest(nullptr);
    return SERIAL.Fail("ReadDWORD", "question not sent", ERROR_GENERAL_DEVICE_BUSY);
  }
  if (!pPort->m_WaitEvent.Wait(REGISTER_ANSWER_MS)) {
    // The request lives on this stack frame, so it has to be withdrawn before returning, or a late
    // answer would be written to dead memory.
    pPort->SetReadRequest(nullptr);
    return SERIAL.Fail("ReadDWORD", "no answer", ERROR_GENERAL_DEVICE_BUSY);
  }
  // The wait can also end with an answer that carried no value; request.Value is not used then.
  if (request.bFailed)
    return SERIAL.Fail("ReadDWORD", "answer without a value", ERROR_GENERAL_DEVICE_BUSY);
  *pValue = request.Value;
  return SERIAL.Ok("ReadDWORD");
}

int CUtilizeVKS4100Serial::WriteDWORD(uint32_t Adress, uint32_t Value) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::WriteDWORD, Adress: 0x%08x, Value: 0x%08x", Adress, Value);
  const CRegisterAccess access(m_hEventWaitForVKS);
  std::shared_ptr<CVKS4100SerialPort> pPort;
  const int nAllowed = RegisterAccessPort("WriteDWORD", &pPort);
  if (nAllowed <= 0)
    return nAllowed;
  // An acknowledgement left from an earlier write must not answer this one.
  pPort->m_WriteEvent.Reset();
  if (!pPort->SendCommand(Adress, Value))
    return SERIAL.Fail("WriteDWORD", "command not sent", ERROR_GENERAL_DEVICE_BUSY);
  // A timeout says only that no acknowledgement came; the scanner may still have carried out the
  // command.
  if (!pPort->m_WriteEvent.Wait(REGISTER_ANSWER_MS))
    return SERIAL.Fail("WriteDWORD", "no acknowledgement", ERROR_GENERAL_DEVICE_BUSY);
  return SERIAL.Ok("WriteDWORD");
}

} // namespace vks
