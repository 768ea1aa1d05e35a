// The parts of a COM port that every system shares: the reader thread's
// loop, its start and end, and which line settings a port takes. The
// system's own file (ComPort.cpp, win/ComPortWin.cpp) opens, waits, reads,
// writes and wakes the reader.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "platform/ComPort.h"

namespace vks {

namespace {

// The rates a port takes: those both a tty and a comm device can set, so that
// a setting succeeds or fails alike on both systems.
constexpr uint32_t BAUD_RATES[] = {50,      75,      110,     134,     150,     200,    300,     600,
                                   1200,    1800,    2400,    4800,    9600,    19200,  38400,   57600,
                                   115200,  230400,  460800,  500000,  576000,  921600, 1000000, 1152000,
                                   1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

} // namespace

bool IsSettablePortSettings(const SPortSettings &settings) {
  const bool bRate = std::find(std::begin(BAUD_RATES), std::end(BAUD_RATES), settings.BaudRate) != std::end(BAUD_RATES);
  return bRate && settings.ByteSize >= 5 && settings.ByteSize <= 8 && settings.Parity <= EVENPARITY &&
         (settings.StopBits == ONESTOPBIT || settings.StopBits == TWOSTOPBITS);
}

CComPort::~CComPort() { Close(); }

void CComPort::StartReader() {
  m_nLastError.store(0);
  try {
    m_Reader = std::thread(&CComPort::ReaderThread, this);
  } catch (const std::system_error &error) {
    std::lock_guard<std::mutex> writeLock(m_WriteLock);
    ReleaseDescriptors();
    Fail(error.code().value() != 0 ? error.code().value() : EAGAIN);
  }
}

bool CComPort::Close() {
  if (IsReaderThread()) {
    Fail(EDEADLK);
    return false;
  }
  m_bRunning = false;
  if (m_Reader.joinable()) {
    WakeReader();
    m_Reader.join();
    m_ReaderId.store(std::thread::id());
  }
  CLockGuard lock(m_Lock);
  std::lock_guard<std::mutex> writeLock(m_WriteLock);
  m_nLastError.store(0);
  ReleaseDescriptors();
  return true;
}

bool CComPort::IsReaderThread() const { return m_ReaderId.load() == std::this_thread::get_id(); }

bool CComPort::OpenFoundNoTerminal() const {
  const int nError = m_nLastError.load();
  return nError == ENOTTY || nError == EISDIR;
}

void CComPort::ReaderThread() {
  m_ReaderId.store(std::this_thread::get_id());
  if (!StartCommEventWait())
    return;
  for (;;) {
    const uint32_t nMask = GetCommEventResult(true);
    if ((nMask & EV_RXCHAR) != 0)
      OnReceive();
    if (!StartCommEventWait() || nMask == 0)
      break;
  }
  // Ended by the line rather than by Close: the owner learns the port is gone.
  if (m_bLineLost.load() && m_bRunning.load())
    OnLineLost();
}

} // namespace vks
