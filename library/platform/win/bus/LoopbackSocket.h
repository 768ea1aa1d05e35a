#pragma once
// A loopback TCP connection with bounded waits: the transport by which a
// Windows program reaches the simulated bus of a simulator that runs outside
// it (CLoopbackBus.h).
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vks {

enum class ELoopbackResult {
  Ok,       // every byte moved
  TimedOut, // the deadline passed first
  Closed    // the peer closed or broke the connection
};

class CLoopbackSocket {
public:
  using Deadline = std::chrono::steady_clock::time_point;

  CLoopbackSocket() = default;
  ~CLoopbackSocket() { Close(); }
  CLoopbackSocket(const CLoopbackSocket &) = delete;
  CLoopbackSocket &operator=(const CLoopbackSocket &) = delete;

  // Connects to 127.0.0.1:nPort; false when nobody listens there. Closes a
  // connection made before.
  bool Connect(uint16_t nPort);
  void Close();
  bool IsOpen() const { return m_hSocket != INVALID; }

  ELoopbackResult SendAll(const void *pData, size_t nSize, Deadline deadline);
  // Reads exactly nSize bytes into pData, or drops them when pData is null.
  ELoopbackResult ReceiveAll(void *pData, size_t nSize, Deadline deadline);
  // Waits up to nTimeoutMs for bytes to read: 1 readable (or closed), 0
  // nothing came, -1 the connection broke.
  int WaitReadable(uint32_t nTimeoutMs);
  // One read of what has arrived, up to nSize bytes: the bytes read, 0 when
  // the peer closed, -1 on an error.
  int ReceiveSome(void *pData, size_t nSize);

private:
  static constexpr uintptr_t INVALID = ~static_cast<uintptr_t>(0);
  uintptr_t m_hSocket = INVALID;
};

// True when somebody accepts connections on 127.0.0.1:nPort.
bool IsLoopbackPortListening(uint16_t nPort);

} // namespace vks
