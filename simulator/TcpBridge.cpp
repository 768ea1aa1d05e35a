/*
 * Accepts TCP connections on loopback ports and passes their bytes to and from the Unix-domain
 * sockets of the devices. AddDevice opens a listener and publishes its port; Start then launches
 * one thread, Run, which polls the listeners together with a wake pipe, and Accept hands each
 * joined pair of sockets to a detached Relay thread. The port list has no lock, so every AddDevice
 * must come before Start, and the destructor touches the list only after joining the thread.
 */
#include "TcpBridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vkssim {

namespace {

constexpr size_t RELAY_BUFFER = 65536;

// Copies what arrives on either descriptor to the other until one side
// closes; then closes both. Runs on a thread of its own.
void Relay(int nTcp, int nUnix) {
  std::vector<char> buffer(RELAY_BUFFER);
  pollfd fds[2] = {{nTcp, POLLIN, 0}, {nUnix, POLLIN, 0}};
  bool bOpen = true;
  while (bOpen) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2 && bOpen; ++i) {
      // A hang-up or an error also leads to read, whose result of 0 or -1 then ends the loop.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        continue;
      const ssize_t nRead = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (nRead <= 0) {
        bOpen = nRead < 0 && errno == EINTR;
        continue;
      }
      const int nTarget = fds[1 - i].fd;
      // send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
      // closed peer into an error return instead of a SIGPIPE, which would end the process.
      for (ssize_t nDone = 0; nDone < nRead && bOpen;) {
        const ssize_t nWritten =
            ::send(nTarget, buffer.data() + nDone, static_cast<size_t>(nRead - nDone), MSG_NOSIGNAL);
        if (nWritten < 0 && errno == EINTR)
          continue;
        if (nWritten <= 0)
          bOpen = false;
        else
          nDone += nWritten;
      }
    }
  }
  ::close(nTcp);
  ::close(nUnix);
}

// A connection to the Unix-domain socket at path; -1 when nobody serves it.
int ConnectUnix(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for a closing zero byte, which the zeroed address supplies.
  if (path.size() >= sizeof(address.sun_path))
    return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int nSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nSocket < 0)
    return -1;
  if (::connect(nSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    ::close(nSocket);
    return -1;
  }
  return nSocket;
}

} // namespace

CTcpBridge::~CTcpBridge() {
  // The flag is set before the byte is written, so that the woken loop finds it set.
  m_bStop.store(true);
  if (m_WakeFds[1] >= 0) {
    const char c = 0;
    (void)!::write(m_WakeFds[1], &c, 1);
  }
  if (m_Thread.joinable())
    m_Thread.join();
  for (SPort &port : m_Ports)
    ClosePort(port);
  for (int nFd : m_WakeFds)
    if (nFd >= 0)
      ::close(nFd);
}

bool CTcpBridge::AddDevice(const std::string &socketPath, std::string *pError) {
  SPort port;
  port.SocketPath = socketPath;
  port.nListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // sin_port stays 0, so bind picks a free port and getsockname below reads it back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof(address);
  if (port.nListener < 0 ||
      ::bind(port.nListener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
      ::listen(port.nListener, 64) != 0 ||
      ::getsockname(port.nListener, reinterpret_cast<sockaddr *>(&address), &nLength) != 0) {
    *pError = std::string("cannot open a loopback port: ") + std::strerror(errno);
    if (port.nListener >= 0)
      ::close(port.nListener);
    return false;
  }
  port.nPort = ntohs(address.sin_port);
  // Written under another name and renamed, so that a reader never sees a
  // half-written number.
  const std::string portFile = PortFileOf(socketPath);
  const std::string partial = portFile + ".part";
  std::FILE *pFile = std::fopen(partial.c_str(), "w");
  const bool bWritten = pFile != nullptr && std::fprintf(pFile, "%u\n", static_cast<unsigned>(port.nPort)) > 0;
  // fclose writes out the buffered text, so its result counts as much as that of fprintf before
  // the rename.
  if (pFile == nullptr || std::fclose(pFile) != 0 || !bWritten || std::rename(partial.c_str(), portFile.c_str()) != 0) {
    *pError = "cannot write " + portFile + ": " + std::strerror(errno);
    ::close(port.nListener);
    std::remove(partial.c_str());
    return false;
  }
  m_Ports.push_back(port);
  return true;
}

bool CTcpBridge::Start(std::string *pError) {
  if (::pipe2(m_WakeFds, O_CLOEXEC) != 0) {
    *pError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  try {
    m_Thread = std::thread(&CTcpBridge::Run, this);
  } catch (const std::system_error &error) {
    *pError = std::string("cannot start the bridge thread: ") + error.what();
    return false;
  }
  return true;
}

void CTcpBridge::Run() {
  std::vector<pollfd> fds;
  while (!m_bStop.load()) {
    // The wake pipe takes slot 0, so port n sits at n + 1. A closed port keeps its slot with
    // descriptor -1, which poll ignores, and the indexes stay in step.
    fds.assign(1, pollfd{m_WakeFds[0], POLLIN, 0});
    for (const SPort &port : m_Ports)
      fds.push_back(pollfd{port.nListener, static_cast<short>(port.nListener >= 0 ? POLLIN : 0), 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      return;
    for (size_t n = 0; n < m_Ports.size(); ++n)
      if ((fds[n + 1].revents & POLLIN) != 0)
        Accept(m_Ports[n]);
  }
}

void CTcpBridge::Accept(SPort &port) {
  const int nTcp = ::accept4(port.nListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (nTcp < 0)
    return;
  const int nUnix = ConnectUnix(port.SocketPath);
  if (nUnix < 0) {
    // The device has left the bus: so does its port.
    ::close(nTcp);
    ClosePort(port);
    return;
  }
  // Without this, small packets could be held back until earlier ones are acknowledged.
  const int nNoDelay = 1;
  ::setsockopt(nTcp, IPPROTO_TCP, TCP_NODELAY, &nNoDelay, sizeof(nNoDelay));
  try {
    // From here the relay thread owns both sockets and closes them; if no thread can be made, that
    // falls to the handler below.
    std::thread(Relay, nTcp, nUnix).detach();
  } catch (const std::system_error &) {
    ::close(nTcp);
    ::close(nUnix);
  }
}

void CTcpBridge::ClosePort(SPort &port) {
  if (port.nListener < 0)
    return;
  ::close(port.nListener);
  // The -1 makes a second call, such as the one from the destructor, do nothing.
  port.nListener = -1;
  ::unlink(PortFileOf(port.SocketPath).c_str());
}

} // namespace vkssim
