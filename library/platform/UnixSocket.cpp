/*
 * Moves whole buffers over a blocking stream socket, looping because one system call may move only
 * a part. The kernel's socket time-outs bound each wait; with a deadline set, they are shortened
 * again before every system call, so that many small transfers cannot add up beyond it. Connect
 * closes first and closing drops the deadline, so SetDeadline has to follow Connect. After any
 * result but Ok some bytes may already have moved, and the count is not reported.
 */
#include "platform/UnixSocket.h"

#include <cerrno>
#include <cstring>

#include "platform/RetryOnSignal.h"
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

namespace vks {

namespace {

// Fills a socket address for path; false when path does not fit.
bool MakeAddress(const std::string &path, sockaddr_un *pAddress) {
  std::memset(pAddress, 0, sizeof(*pAddress));
  pAddress->sun_family = AF_UNIX;
  // At least one byte of sun_path must stay zero as the terminator: with the 108 bytes Linux has,
  // 107 characters fit. A zero inside the path would end it early and name another socket.
  if (path.empty() || path.size() >= sizeof(pAddress->sun_path) || path.find('\0') != std::string::npos)
    return false;
  std::memcpy(pAddress->sun_path, path.data(), path.size());
  return true;
}

// Connects nDescriptor to address: 0, or -1 with errno set.
int ConnectTo(int nDescriptor, const sockaddr_un &address) {
  return RetryOnSignal(
      [&] { return ::connect(nDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)); });
}

// nTimeoutUs must not be 0, which the socket takes for no time-out at all.
void SetTimeoutUs(int nDescriptor, int nOption, uint64_t nTimeoutUs) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(nTimeoutUs / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(nTimeoutUs % 1000000);
  ::setsockopt(nDescriptor, SOL_SOCKET, nOption, &tv, sizeof(tv));
}

void SetTimeout(int nDescriptor, int nOption, uint32_t nTimeoutMs) {
  SetTimeoutUs(nDescriptor, nOption, static_cast<uint64_t>(nTimeoutMs) * 1000);
}

} // namespace

bool CUnixSocket::Connect(const std::string &path, uint32_t nTimeoutMs) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address))
    return false;
  CUniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!descriptor)
    return false;
  SetTimeout(descriptor.Get(), SO_RCVTIMEO, nTimeoutMs);
  SetTimeout(descriptor.Get(), SO_SNDTIMEO, nTimeoutMs);
  if (ConnectTo(descriptor.Get(), address) != 0)
    return false;
  // Stored only once connected, so after a failure IsOpen() stays false and the local descriptor
  // closes itself.
  m_Descriptor = std::move(descriptor);
  m_nTimeoutMs = nTimeoutMs;
  return true;
}

void CUnixSocket::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  m_bDeadline = true;
  m_Deadline = deadline;
}

bool CUnixSocket::LimitToDeadline(int nOption) {
  if (!m_bDeadline)
    return true;
  const auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(m_Deadline - std::chrono::steady_clock::now()).count();
  // Less than a microsecond left truncates to 0 and counts as passed; handed to the socket, 0
  // would mean waiting without limit.
  if (left <= 0)
    return false;
  const uint64_t nLeftUs = static_cast<uint64_t>(left);
  const uint64_t nTimeoutUs = static_cast<uint64_t>(m_nTimeoutMs) * 1000;
  // The shorter limit wins: a 500 ms time-out with 200 ms left gives 200000 us. A time-out of 0
  // means none, so then only the deadline counts.
  SetTimeoutUs(m_Descriptor.Get(), nOption, nTimeoutUs != 0 && nTimeoutUs < nLeftUs ? nTimeoutUs : nLeftUs);
  return true;
}

ESocketResult CUnixSocket::SendAll(const void *pData, size_t nSize) {
  if (!m_Descriptor)
    return ESocketResult::Failed;
  const char *pBytes = static_cast<const char *>(pData);
  while (nSize > 0) {
    if (!LimitToDeadline(SO_SNDTIMEO))
      return ESocketResult::TimedOut;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process, instead of returning EPIPE.
    const ssize_t nSent = RetryOnSignal([&] { return ::send(m_Descriptor.Get(), pBytes, nSize, MSG_NOSIGNAL); });
    if (nSent < 0) {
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
  if (!m_Descriptor)
    return ESocketResult::Failed;
  char *pBytes = static_cast<char *>(pData);
  while (nSize > 0) {
    if (!LimitToDeadline(SO_RCVTIMEO))
      return ESocketResult::TimedOut;
    const ssize_t nReceived = RetryOnSignal([&] { return ::recv(m_Descriptor.Get(), pBytes, nSize, 0); });
    // The loop never asks for 0 bytes, so 0 can only mean that the peer ended the stream.
    if (nReceived == 0)
      return ESocketResult::Closed;
    if (nReceived < 0) {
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
  m_Descriptor.Reset();
  m_bDeadline = false;
}

bool IsSocketListening(const std::string &path) {
  sockaddr_un address;
  if (!MakeAddress(path, &address))
    return false;
  // Non-blocking, so that a full backlog reports EAGAIN at once instead of making the probe wait.
  const CUniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!descriptor)
    return false;
  // A full backlog (EAGAIN) still means that somebody listens.
  return ConnectTo(descriptor.Get(), address) == 0 || errno == EAGAIN;
}

} // namespace vks
