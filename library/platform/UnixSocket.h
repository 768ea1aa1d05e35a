#pragma once
// Client end of a Unix-domain stream socket: connect to a path, send and
// receive whole buffers within a time-out, close.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

namespace vks {

enum class ESocketResult {
  Ok,       // every byte moved
  TimedOut, // the peer did not answer within the time-out
  Closed,   // the peer closed the connection (or reset it) before the end
  Failed    // any other error
};

class CUnixSocket {
public:
  CUnixSocket() = default;
  CUnixSocket(const CUnixSocket &) = delete;
  CUnixSocket &operator=(const CUnixSocket &) = delete;

  // Connects to the socket at path; every later send and receive waits at most
  // nTimeoutMs. False when there is no such socket, nobody listens on it or
  // the path does not fit a socket address. Closes a connection made before.
  bool Connect(const std::string &path, uint32_t nTimeoutMs);
  // Bounds all later sends and receives together: each waits at most until
  // the deadline, and once it has passed they fail with TimedOut. Lasts until
  // the connection is closed.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  ESocketResult SendAll(const void *pData, size_t nSize);
  ESocketResult ReceiveAll(void *pData, size_t nSize);
  void Close();
  bool IsOpen() const { return m_Descriptor.IsValid(); }
  // The connection's descriptor, -1 while closed.
  int Descriptor() const { return m_Descriptor.Get(); }

private:
  // Shortens the time-out nOption to what is left before the deadline, if
  // any; false when the deadline has passed.
  bool LimitToDeadline(int nOption);

  CUniqueFd m_Descriptor;
  uint32_t m_nTimeoutMs = 0;
  bool m_bDeadline = false;
  std::chrono::steady_clock::time_point m_Deadline;
};

// True when a process listens on the socket at path: a connection is accepted
// or waits to be. Does not send anything.
bool IsSocketListening(const std::string &path);

} // namespace vks
