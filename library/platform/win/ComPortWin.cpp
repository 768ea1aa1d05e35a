// COM ports on Windows: the comm device opened exclusively for overlapped
// input and output, a reader thread that waits for the character-received
// event, reads of what the driver has queued and writes bounded by a
// deadline. Errors are reported as the errno values the Linux form gives.
#include "platform/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <new>

#include <io.h>
#include <windows.h>

#include "platform/win/WinText.h"

namespace vks {

namespace {

// The reader thread looks at the running flag (and whether the device is
// still there) at least this often.
constexpr DWORD WAIT_SLICE_MS = 500;
// A block that cannot be written, or queued bytes that cannot be read,
// within this time are given up.
constexpr DWORD TRANSFER_DEADLINE_MS = 5000;

HANDLE HandleOf(int nFd) { return nFd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(nFd)); }

// An asynchronous-operation record with its own manual-reset event.
struct SRecord {
  OVERLAPPED Overlapped{};

  bool Create() {
    Overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return Overlapped.hEvent != nullptr;
  }
  void Release() {
    if (Overlapped.hEvent != nullptr)
      ::CloseHandle(Overlapped.hEvent);
    Overlapped.hEvent = nullptr;
  }
  // The record cleared for the next operation.
  OVERLAPPED *Next() {
    const HANDLE hEvent = Overlapped.hEvent;
    Overlapped = OVERLAPPED{};
    Overlapped.hEvent = hEvent;
    ::ResetEvent(hEvent);
    return &Overlapped;
  }
};

// Waits up to nMs for the operation of pOverlapped, which the call that
// started it left pending (bStarted true) or failed with nStartError. An
// operation still running then is cancelled. True when it completed; the
// bytes it moved in *pMoved, the error of a failure in *pError.
bool Finish(HANDLE hPort, OVERLAPPED *pOverlapped, bool bStarted, DWORD nStartError, DWORD nMs, DWORD *pMoved,
            DWORD *pError) {
  *pMoved = 0;
  if (!bStarted && nStartError != ERROR_IO_PENDING) {
    *pError = nStartError;
    return false;
  }
  bool bTimedOut = false;
  if (::WaitForSingleObject(pOverlapped->hEvent, nMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(hPort, pOverlapped);
    bTimedOut = true;
  }
  if (::GetOverlappedResult(hPort, pOverlapped, pMoved, TRUE) && !bTimedOut)
    return true;
  *pError = bTimedOut ? WAIT_TIMEOUT : ::GetLastError();
  return false;
}

int ErrnoOfTransfer(DWORD nError) { return nError == WAIT_TIMEOUT ? ETIMEDOUT : win::ErrnoOf(nError); }

// Reads (bWrite false) or writes the block through pRecord, within
// TRANSFER_DEADLINE_MS. True when the operation completed; the bytes it moved
// in *pMoved either way. On a failure the errno value in *pError, and the
// port's error state is cleared for the next operation.
bool TransferBlock(HANDLE hPort, SRecord *pRecord, bool bWrite, void *pBlock, DWORD nLength, DWORD *pMoved,
                   int *pError) {
  OVERLAPPED *pOverlapped = pRecord->Next();
  const BOOL bOk = bWrite ? ::WriteFile(hPort, pBlock, nLength, nullptr, pOverlapped)
                          : ::ReadFile(hPort, pBlock, nLength, nullptr, pOverlapped);
  const bool bStarted = bOk != FALSE;
  const DWORD nStartError = bStarted ? 0 : ::GetLastError();
  DWORD nError = 0;
  if (Finish(hPort, pOverlapped, bStarted, nStartError, TRANSFER_DEADLINE_MS, pMoved, &nError))
    return true;
  *pError = ErrnoOfTransfer(nError);
  DWORD nErrors = 0;
  ::ClearCommError(hPort, &nErrors, nullptr);
  return false;
}

// The errno value of a failed open of path.
int OpenError(const std::wstring &path, DWORD nError) {
  if (nError == ERROR_ACCESS_DENIED) {
    // A directory cannot be opened as a file; a port that is denied is held
    // by another handle.
    const DWORD nAttributes = ::GetFileAttributesW(path.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return EBUSY;
  }
  return win::ErrnoOf(nError);
}

// A raw 8-bit line without flow control or character substitution; the
// modem lines keep the state they had.
void MakeRaw(DCB *pDcb) {
  pDcb->fBinary = TRUE;
  pDcb->fParity = FALSE;
  pDcb->fOutxCtsFlow = FALSE;
  pDcb->fOutxDsrFlow = FALSE;
  pDcb->fDsrSensitivity = FALSE;
  pDcb->fOutX = FALSE;
  pDcb->fInX = FALSE;
  pDcb->fErrorChar = FALSE;
  pDcb->fNull = FALSE;
  pDcb->fAbortOnError = FALSE;
  if (pDcb->fDtrControl == DTR_CONTROL_HANDSHAKE)
    pDcb->fDtrControl = DTR_CONTROL_ENABLE;
  if (pDcb->fRtsControl == RTS_CONTROL_HANDSHAKE || pDcb->fRtsControl == RTS_CONTROL_TOGGLE)
    pDcb->fRtsControl = RTS_CONTROL_ENABLE;
  pDcb->ByteSize = 8;
  pDcb->Parity = NOPARITY;
  pDcb->StopBits = ONESTOPBIT;
}

// The port's line settings into *pDcb; false with the errno value in *pError
// when the port has none or does not answer.
bool ReadLineSettings(HANDLE hPort, DCB *pDcb, int *pError) {
  *pDcb = DCB{};
  pDcb->DCBlength = sizeof(*pDcb);
  if (::GetCommState(hPort, pDcb))
    return true;
  *pError = win::ErrnoOf(::GetLastError());
  return false;
}

constexpr DWORD PURGE_ALL = PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR;

// Marks the port at path held for as long as the returned object lives: a
// named object per port, so that a second open of the port by any program
// of this library fails even where the system does not keep a comm device
// to one handle (Wine gives a second handle). Null when another holds it,
// with the errno value in *pError.
HANDLE HoldPort(const std::wstring &path, int *pError) {
  std::wstring name = L"Local\\VKS-port-";
  for (wchar_t c : path)
    name.push_back(c == L'\\' ? L'/' : static_cast<wchar_t>(::towupper(c)));
  const HANDLE hHold = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (hHold == nullptr) {
    *pError = win::ErrnoOf(::GetLastError());
    return nullptr;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(hHold);
    *pError = EBUSY;
    return nullptr;
  }
  return hHold;
}

} // namespace

struct CComPort::SOverlappedRecords {
  // The named object that marks the port held (see HoldPort).
  HANDLE hHold = nullptr;
  SRecord Read;
  SRecord Write;
  SRecord Wait;
  // The events the last completed wait reported.
  DWORD nEventMask = 0;
  // An event wait was started and its result not collected yet.
  bool bWaitPending = false;

  void ReleaseEvents() {
    Read.Release();
    Write.Release();
    Wait.Release();
  }
};

void CComPort::Open(const std::string &devicePath) {
  CLockGuard lock(m_Lock);
  if (m_nFd.load() >= 0 || !m_bRunning) {
    Fail(EBUSY);
    return;
  }
  const std::wstring path = win::Widen(devicePath);
  if (path.empty())
    return Fail(ENOENT);
  // Exclusive (no sharing), existing devices only.
  const HANDLE hPort = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (hPort == INVALID_HANDLE_VALUE)
    return Fail(OpenError(path, ::GetLastError()));
  int nHoldError = 0;
  const HANDLE hHold = HoldPort(path, &nHoldError);
  auto failOpen = [hPort, hHold, this](int nError) {
    ::CloseHandle(hPort);
    if (hHold != nullptr)
      ::CloseHandle(hHold);
    Fail(nError);
  };
  if (hHold == nullptr)
    return failOpen(nHoldError);
  // Only a comm device has line settings.
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (::GetFileType(hPort) != FILE_TYPE_CHAR || !::GetCommState(hPort, &dcb))
    return failOpen(ENOTTY);
  MakeRaw(&dcb);
  if (!::SetCommState(hPort, &dcb))
    return failOpen(win::ErrnoOf(::GetLastError()));
  // Reads take what is queued and return at once; writes end by the deadline.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = TRANSFER_DEADLINE_MS;
  if (!::SetCommTimeouts(hPort, &timeouts) || !::SetCommMask(hPort, EV_RXCHAR))
    return failOpen(win::ErrnoOf(::GetLastError()));
  auto *pRecords = new (std::nothrow) SOverlappedRecords;
  if (pRecords == nullptr)
    return failOpen(ENOMEM);
  if (!pRecords->Read.Create() || !pRecords->Write.Create() || !pRecords->Wait.Create()) {
    const int nError = win::ErrnoOf(::GetLastError());
    pRecords->ReleaseEvents();
    delete pRecords;
    return failOpen(nError);
  }
  ::PurgeComm(hPort, PURGE_ALL);
  // The C runtime's descriptor owns the handle from here on.
  const int nFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(hPort), 0);
  if (nFd < 0) {
    pRecords->ReleaseEvents();
    delete pRecords;
    return failOpen(EMFILE);
  }
  pRecords->hHold = hHold;
  m_pRecords = pRecords;
  m_nFd.store(nFd);
  StartReader();
}

void CComPort::WakeReader() {
  // An empty event mask ends a pending event wait; the reader also sees the
  // cleared flag within one wait slice.
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort != INVALID_HANDLE_VALUE)
    ::SetCommMask(hPort, 0);
}

void CComPort::ReleaseDescriptors() {
  const int nFd = m_nFd.exchange(-1);
  if (nFd >= 0) {
    const HANDLE hPort = HandleOf(nFd);
    ::SetCommMask(hPort, 0);
    ::PurgeComm(hPort, PURGE_ALL);
    // The event wait's record must outlive its operation.
    if (m_pRecords != nullptr && m_pRecords->bWaitPending) {
      ::CancelIoEx(hPort, &m_pRecords->Wait.Overlapped);
      DWORD nIgnored = 0;
      ::GetOverlappedResult(hPort, &m_pRecords->Wait.Overlapped, &nIgnored, TRUE);
    }
    ::_close(nFd);
  }
  if (m_pRecords != nullptr) {
    if (m_pRecords->hHold != nullptr)
      ::CloseHandle(m_pRecords->hHold);
    m_pRecords->ReleaseEvents();
    delete m_pRecords;
    m_pRecords = nullptr;
  }
}

bool CComPort::StartCommEventWait() {
  CLockGuard lock(m_Lock);
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (!m_bRunning || hPort == INVALID_HANDLE_VALUE)
    return false;
  if (m_pRecords->bWaitPending)
    return true;
  m_pRecords->nEventMask = 0;
  OVERLAPPED *pWait = m_pRecords->Wait.Next();
  if (::WaitCommEvent(hPort, &m_pRecords->nEventMask, pWait) || ::GetLastError() == ERROR_IO_PENDING) {
    m_pRecords->bWaitPending = true;
    return true;
  }
  // The device refuses to report events: it has gone.
  Fail(win::ErrnoOf(::GetLastError()));
  if (m_bRunning)
    m_bLineLost.store(true);
  return false;
}

uint32_t CComPort::GetCommEventResult(bool bWait) {
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort == INVALID_HANDLE_VALUE || m_pRecords == nullptr)
    return 0;
  for (;;) {
    if (!m_bRunning)
      return 0;
    if (!m_pRecords->bWaitPending) {
      // Bytes already queued count at once, however the driver keeps its
      // event history; then the next wait starts.
      DWORD nErrors = 0;
      COMSTAT status{};
      if (!::ClearCommError(hPort, &nErrors, &status)) {
        // A device that no longer answers has gone.
        Fail(win::ErrnoOf(::GetLastError()));
        m_bLineLost.store(true);
        return 0;
      }
      if (status.cbInQue > 0)
        return EV_RXCHAR;
      if (!StartCommEventWait())
        return 0;
    }
    const DWORD nWaited = ::WaitForSingleObject(m_pRecords->Wait.Overlapped.hEvent, bWait ? WAIT_SLICE_MS : 0);
    if (!m_bRunning)
      return 0;
    if (nWaited == WAIT_TIMEOUT) {
      if (!bWait)
        return 0;
      continue;
    }
    DWORD nIgnored = 0;
    if (!::GetOverlappedResult(hPort, &m_pRecords->Wait.Overlapped, &nIgnored, FALSE)) {
      const DWORD nError = ::GetLastError();
      if (nError == ERROR_IO_INCOMPLETE)
        continue;
      m_pRecords->bWaitPending = false;
      // Another request on the port (Wine ends a wait so) or a purge
      // aborted the wait: look at the queue and wait again.
      if (nError == ERROR_OPERATION_ABORTED)
        continue;
      Fail(win::ErrnoOf(nError));
      m_bLineLost.store(true);
      return 0;
    }
    m_pRecords->bWaitPending = false;
    // An empty mask: the event mask was cleared (Close).
    if (m_pRecords->nEventMask == 0)
      return 0;
    // Otherwise the queue tells whether bytes are there: the event comes for
    // each arrival, also for bytes the last OnReceive has read already.
  }
}

unsigned int CComPort::ReadCommBlock(unsigned char *pBuffer, unsigned int nLength) {
  CLockGuard lock(m_Lock);
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort == INVALID_HANDLE_VALUE)
    return 0;
  DWORD nErrors = 0;
  COMSTAT status{};
  if (!::ClearCommError(hPort, &nErrors, &status)) {
    Fail(win::ErrnoOf(::GetLastError()));
    return 0;
  }
  if (status.cbInQue == 0)
    return 0;
  if (pBuffer == nullptr || nLength == 0)
    return static_cast<unsigned int>(status.cbInQue);
  const DWORD nWanted = std::min<DWORD>(nLength, status.cbInQue);
  DWORD nRead = 0;
  int nError = 0;
  if (!TransferBlock(hPort, &m_pRecords->Read, false, pBuffer, nWanted, &nRead, &nError))
    Fail(nError);
  return static_cast<unsigned int>(nRead);
}

unsigned int CComPort::WriteCommBlock(const unsigned char *pBuffer, unsigned int nLength) {
  std::lock_guard<std::mutex> writeLock(m_WriteLock);
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort == INVALID_HANDLE_VALUE || pBuffer == nullptr)
    return 0;
  DWORD nWritten = 0;
  int nError = 0;
  if (!TransferBlock(hPort, &m_pRecords->Write, true, const_cast<unsigned char *>(pBuffer), nLength, &nWritten,
                     &nError)) {
    Fail(nError);
  } else if (nWritten < nLength) {
    // The driver's write time-out ended the write.
    Fail(ETIMEDOUT);
  }
  return static_cast<unsigned int>(nWritten);
}

bool CComPort::GetState(SPortSettings *pSettings) {
  CLockGuard lock(m_Lock);
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort == INVALID_HANDLE_VALUE || pSettings == nullptr) {
    Fail(hPort == INVALID_HANDLE_VALUE ? EBADF : EINVAL);
    return false;
  }
  DCB dcb;
  int nError = 0;
  if (!ReadLineSettings(hPort, &dcb, &nError)) {
    Fail(nError);
    return false;
  }
  pSettings->BaudRate = dcb.BaudRate;
  pSettings->ByteSize = dcb.ByteSize;
  pSettings->Parity = dcb.Parity;
  pSettings->StopBits = dcb.StopBits;
  return true;
}

bool CComPort::SetState(const SPortSettings &settings) {
  CLockGuard lock(m_Lock);
  const HANDLE hPort = HandleOf(m_nFd.load());
  if (hPort == INVALID_HANDLE_VALUE) {
    Fail(EBADF);
    return false;
  }
  if (!IsSettablePortSettings(settings)) {
    Fail(EINVAL);
    return false;
  }
  DCB dcb;
  int nError = 0;
  if (!ReadLineSettings(hPort, &dcb, &nError)) {
    Fail(nError);
    return false;
  }
  dcb.BaudRate = settings.BaudRate;
  dcb.ByteSize = settings.ByteSize;
  dcb.Parity = settings.Parity;
  dcb.fParity = settings.Parity != NOPARITY ? TRUE : FALSE;
  dcb.StopBits = settings.StopBits;
  if (!::SetCommState(hPort, &dcb)) {
    Fail(win::ErrnoOf(::GetLastError()));
    return false;
  }
  return true;
}

} // namespace vks
