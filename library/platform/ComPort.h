#pragma once
// A COM port: a serial device opened exclusively (a tty on Linux, a comm
// device on Windows), with a reader thread that calls OnReceive whenever
// bytes have arrived.
//
// COM port n is the device path given, in this order, by
//   1. the environment variable VKS_COM<n>, when set and not empty;
//   2. key COM<n> of section Serial in VKS.ini next to the program;
//   3. /dev/ttyS<n-1> on Linux, \\.\COM<n> on Windows.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CriticalSection.h"
#include "platform/UniqueFd.h"

namespace vks {

// The device path of COM port nPort (1 or more).
std::string ComPortDevicePath(unsigned int nPort);

// Event mask bit of GetCommEventResult: characters were received.
constexpr uint32_t EV_RXCHAR = 0x0001u;

// Parity and stop bit values of SPortSettings.
constexpr uint8_t NOPARITY = 0;
constexpr uint8_t ODDPARITY = 1;
constexpr uint8_t EVENPARITY = 2;
constexpr uint8_t ONESTOPBIT = 0;
constexpr uint8_t TWOSTOPBITS = 2;

// The line settings of a port.
struct SPortSettings {
  uint32_t BaudRate = 0;
  uint8_t ByteSize = 8; // 5 to 8
  uint8_t Parity = NOPARITY;
  uint8_t StopBits = ONESTOPBIT;
};

// The settings are ones SetState takes on every system: a rate of the common
// table, 5 to 8 bits, a known parity, one or two stop bits.
bool IsSettablePortSettings(const SPortSettings &settings);

// A class that replaces OnReceive closes the port in its own destructor:
// the reader thread calls the virtual operations until Close has ended it.
class CComPort {
public:
  CComPort() = default;
  virtual ~CComPort();
  CComPort(const CComPort &) = delete;
  CComPort &operator=(const CComPort &) = delete;

  // Opens the device at devicePath exclusively (no second handle of any process
  // opens it while this one holds it), as a raw 8-bit line, purges both
  // directions and starts the reader thread. On failure the port stays
  // closed and LastError() holds the errno value. A port is opened once.
  void Open(const std::string &devicePath);
  // Stops the reader thread, purges both directions and closes the port.
  // Refused (false, LastError() EDEADLK) on the reader thread itself, which
  // cannot wait for its own end. True when the port is closed afterwards.
  bool Close();
  bool IsOpen() const { return m_nFd.load() >= 0; }
  // The errno value of the last failed operation; 0 when none.
  int LastError() const { return m_nLastError.load(); }
  // The last Open failed because the path names no terminal (a regular file,
  // a directory, another kind of device), not because a port is missing or
  // held.
  bool OpenFoundNoTerminal() const;
  // The line has gone (hung up or failed); no more bytes will come.
  bool IsLineLost() const { return m_bLineLost.load(); }

  // Reads up to nLength of the bytes queued, without waiting; with no buffer
  // or nLength 0, reports how many are queued and reads nothing.
  virtual unsigned int ReadCommBlock(unsigned char *pBuffer, unsigned int nLength);
  // Writes the block, waiting until it is written or a deadline passes.
  // Returns the bytes written (0 when the port is not open).
  virtual unsigned int WriteCommBlock(const unsigned char *pBuffer, unsigned int nLength);
  // True while the reader thread may wait for the next port event.
  virtual bool StartCommEventWait();
  // Waits (bWait) or looks once for port events: EV_RXCHAR when bytes are
  // queued, 0 when Close woke the thread, the line hung up, or nothing came.
  virtual uint32_t GetCommEventResult(bool bWait);
  // Called on the reader thread when bytes have arrived.
  virtual void OnReceive() {}
  // Called once on the reader thread, as its last step, when the line has
  // gone (hung up or failed) while the port was open; Close does not call it.
  virtual void OnLineLost() {}

  bool GetState(SPortSettings *pSettings);
  // A baud rate or byte size the line cannot take fails (EINVAL).
  bool SetState(const SPortSettings &settings);

  // True on the port's own reader thread.
  bool IsReaderThread() const;

private:
  // Starts the reader thread on the port just stored; Open's last step,
  // m_Lock held. Releases the port again when no thread can be started.
  void StartReader();
  void ReaderThread();
  // Wakes the reader thread from its wait for the next event (Close).
  void WakeReader();
  void Fail(int nError) { m_nLastError.store(nError); }
  // Releases the descriptors; m_Lock and m_WriteLock held.
  void ReleaseDescriptors();

  // The port: a descriptor (on Windows the C runtime's descriptor of the
  // port's handle).
  std::atomic<int> m_nFd{-1};
  // Written by Close to wake the reader thread.
  CUniqueFd m_WakeFd;
#ifdef _WIN32
  // The asynchronous-operation records of reads, writes and the event wait;
  // they live from Open to Close.
  struct SOverlappedRecords;
  SOverlappedRecords *m_pRecords = nullptr;
#endif
  std::atomic<int> m_nLastError{0};
  std::atomic<bool> m_bRunning{true};
  std::atomic<bool> m_bLineLost{false};
  std::thread m_Reader;
  std::atomic<std::thread::id> m_ReaderId{};
  CCriticalSection m_Lock;
  // Keeps blocks of different writers whole and the descriptor alive while
  // a write runs.
  std::mutex m_WriteLock;
};

} // namespace vks
