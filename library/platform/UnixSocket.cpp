#include "platform/UnixSocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vks {

namespace {

// Fills a socket address for path; false when path does not fit.
bool MakeAddress(const std::string &path, sockaddr_un *pAddress) {
  std::memset(pAddress, 0, sizeof(*pAddress));
  pAddress->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(pAddress->sun_path) ||
      path.find('\0') != std::string::npos)
    return false;
  std::memcpy(pAddress->sun_path, path.data(), path.size());
  return true;
}

void SetTimeout(int nDescriptor, int nOption, uint32_t nTimeoutMs) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(nTimeoutMs / 1000);
  tv.tv_usec = static_cast<suseconds_t>((nTimeoutMs % 1000) * 1000);
  ::setsockopt(nDescriptor, SOL_SOCKET, nOption, &tv, sizeof(tv));
}

} // namespace

CUnixSocket::~CUnixSocket() { Close(); }

bool CUnixSocket::Connect(const std::string &path, uint32_t nTimeoutMs) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address))
    return false;
  int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nDescriptor < 0)
    return false;
  SetTimeout(nDescriptor, SO_RCVTIMEO, nTimeoutMs);
  SetTimeout(nDescriptor, SO_SNDTIMEO, nTimeoutMs);
  int nResult;
  do {
    nResult = ::connect(nDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
  } while (nResult != 0 && errno == EINTR);
  if (nResult != 0) {
    ::close(nDescriptor);
    return false;
  }
  m_nDescriptor = nDescriptor;
  return true;
}

ESocketResult CUnixSocket::SendAll(const void *pData, size_t nSize) {
  if (m_nDescriptor < 0)
    return ESocketResult::Failed;
  const char *pBytes = static_cast<const char *>(pData);
  while (nSize > 0) {
    ssize_t nSent = ::send(m_nDescriptor, pBytes, nSize, MSG_NOSIGNAL);
    if (nSent < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return ESocketResult::TimedOut;
      if (errno == EPIPE || errno == ECONNRESET)
        return ESocketResult::Closed;
      return ESocketResult::Failed;
    }
    pBytes += nSent;
    nSize -= static_cast<size_t>(nSent);
  }
  return ESocketResult::Ok;
}

ESocketResult CUnixSocket::ReceiveAll(void *pData, size_t nSize) {
  if (m_nDescriptor < 0)
    return ESocketResult::Failed;
  char *pBytes = static_cast<char *>(pData);
  while (nSize > 0) {
    ssize_t nReceived = ::recv(m_nDescriptor, pBytes, nSize, 0);
    if (nReceived == 0)
      return ESocketResult::Closed;
    if (nReceived < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return ESocketResult::TimedOut;
      if (errno == ECONNRESET)
        return ESocketResult::Closed;
      return ESocketResult::Failed;
    }
    pBytes += nReceived;
    nSize -= static_cast<size_t>(nReceived);
  }
  return ESocketResult::Ok;
}

void CUnixSocket::Close() {
  if (m_nDescriptor >= 0) {
    ::close(m_nDescriptor);
    m_nDescriptor = -1;
  }
}

bool IsSocketListening(const std::string &path) {
  sockaddr_un address;
  if (!MakeAddress(path, &address))
    return false;
  int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (nDescriptor < 0)
    return false;
  int nResult;
  do {
    nResult = ::connect(nDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
  } while (nResult != 0 && errno == EINTR);
  // A full backlog (EAGAIN) still means that somebody listens.
  bool bListening = nResult == 0 || errno == EAGAIN;
  ::close(nDescriptor);
  return bListening;
}

} // namespace vks
