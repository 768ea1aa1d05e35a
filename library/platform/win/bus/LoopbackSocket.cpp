/*
 * Moves exact byte counts over a TCP connection to this machine, with waits that end at a
 * deadline. SendAll and ReceiveAll share one pattern: work out the time left, wait with select
 * until the socket is ready, move one piece, and repeat. A time-out or a break can come after part
 * of the data has moved, and the count is not reported, so the stream's position is then unknown
 * to the caller.
 */
#include "platform/win/bus/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vks {

namespace {

// The size of the stack buffer that takes unwanted bytes; larger amounts are dropped in several
// reads.
constexpr size_t DISCARD_CHUNK = 4096;

// Windows sockets are started once per process and stay started.
bool StartSockets() {
  // A failed start is remembered as well, so later connections fail without a new attempt.
  static const bool bStarted = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return bStarted;
}

int MillisecondsUntil(CLoopbackSocket::Deadline deadline) {
  // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as passed; 0 means the deadline
  // is really over.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

SOCKET Open(uint16_t nPort) {
  if (!StartSockets())
    return INVALID_SOCKET;
  const SOCKET hSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (hSocket == INVALID_SOCKET)
    return INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(nPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(hSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    ::closesocket(hSocket);
    return INVALID_SOCKET;
  }
  // Requests are small and answered at once: no waiting to fill a segment.
  const BOOL bNoDelay = TRUE;
  ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&bNoDelay), sizeof(bNoDelay));
  return hSocket;
}

// 1 ready, 0 time-out, -1 error.
int WaitFor(SOCKET hSocket, bool bWrite, int nTimeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(hSocket, &set);
  // Split into seconds and microseconds: 2500 ms gives 2 and 500000. Winsock ignores the first
  // argument of select.
  timeval timeout{nTimeoutMs / 1000, (nTimeoutMs % 1000) * 1000};
  const int nReady = ::select(0, bWrite ? nullptr : &set, bWrite ? &set : nullptr, nullptr, &timeout);
  return nReady == SOCKET_ERROR ? -1 : (nReady > 0 ? 1 : 0);
}

} // namespace

bool CLoopbackSocket::Connect(uint16_t nPort) {
  // The old connection goes first, so a failed Connect leaves the object closed, not on its former
  // port.
  Close();
  const SOCKET hSocket = Open(nPort);
  if (hSocket == INVALID_SOCKET)
    return false;
  m_hSocket = static_cast<uintptr_t>(hSocket);
  return true;
}

void CLoopbackSocket::Close() {
  if (m_hSocket != INVALID)
    ::closesocket(static_cast<SOCKET>(m_hSocket));
  // Makes a second Close, such as the destructor's, do nothing.
  m_hSocket = INVALID;
}

ELoopbackResult CLoopbackSocket::SendAll(const void *pData, size_t nSize, Deadline deadline) {
  const SOCKET hSocket = static_cast<SOCKET>(m_hSocket);
  if (m_hSocket == INVALID)
    return ELoopbackResult::Closed;
  const char *pBytes = static_cast<const char *>(pData);
  while (nSize > 0) {
    // Worked out anew for each piece, so a peer that takes data slowly cannot extend the total
    // wait.
    const int nLeftMs = MillisecondsUntil(deadline);
    if (nLeftMs == 0)
      return ELoopbackResult::TimedOut;
    const int nReady = WaitFor(hSocket, true, nLeftMs);
    if (nReady < 0)
      return ELoopbackResult::Closed;
    if (nReady == 0)
      return ELoopbackResult::TimedOut;
    // 100000 bytes are offered as 65536 first; send may take fewer, so the position advances by
    // nSent, not by nPiece.
    const int nPiece = nSize > 65536 ? 65536 : static_cast<int>(nSize);
    const int nSent = ::send(hSocket, pBytes, nPiece, 0);
    if (nSent <= 0)
      return ELoopbackResult::Closed;
    pBytes += nSent;
    nSize -= static_cast<size_t>(nSent);
  }
  return ELoopbackResult::Ok;
}

ELoopbackResult CLoopbackSocket::ReceiveAll(void *pData, size_t nSize, Deadline deadline) {
  char discard[DISCARD_CHUNK];
  char *pBytes = static_cast<char *>(pData);
  // A size of 0 returns Ok without touching the socket, even a closed one.
  while (nSize > 0) {
    const int nLeftMs = MillisecondsUntil(deadline);
    if (nLeftMs == 0)
      return ELoopbackResult::TimedOut;
    const int nReady = WaitReadable(static_cast<uint32_t>(nLeftMs));
    if (nReady < 0)
      return ELoopbackResult::Closed;
    if (nReady == 0)
      return ELoopbackResult::TimedOut;
    // Dropping 5000 bytes asks for at most 4096 and then for what is left, each time into the same
    // buffer.
    const size_t nWant = pBytes != nullptr ? nSize : (nSize < DISCARD_CHUNK ? nSize : DISCARD_CHUNK);
    const int nRead = ReceiveSome(pBytes != nullptr ? pBytes : discard, nWant);
    // An orderly close (0) counts as Closed too, because bytes are still owed at this point.
    if (nRead <= 0)
      return ELoopbackResult::Closed;
    if (pBytes != nullptr)
      pBytes += nRead;
    nSize -= static_cast<size_t>(nRead);
  }
  return ELoopbackResult::Ok;
}

int CLoopbackSocket::WaitReadable(uint32_t nTimeoutMs) {
  if (m_hSocket == INVALID)
    return -1;
  return WaitFor(static_cast<SOCKET>(m_hSocket), false,
                 nTimeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(nTimeoutMs));
}

int CLoopbackSocket::ReceiveSome(void *pData, size_t nSize) {
  if (m_hSocket == INVALID)
    return -1;
  // recv takes an int length; a larger request is cut here, and ReceiveAll loops for the rest.
  const int nPiece = nSize > 0x40000000u ? 0x40000000 : static_cast<int>(nSize);
  const int nRead = ::recv(static_cast<SOCKET>(m_hSocket), static_cast<char *>(pData), nPiece, 0);
  return nRead == SOCKET_ERROR ? -1 : nRead;
}

// Probes with a real connection that is closed at once, so the listener sees a client that sends
// nothing.
bool IsLoopbackPortListening(uint16_t nPort) {
  const SOCKET hSocket = Open(nPort);
  if (hSocket == INVALID_SOCKET)
    return false;
  ::closesocket(hSocket);
  return true;
}

} // namespace vks
