#include "ClientProcess.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vkssim {

namespace {

int OpenPidFd(pid_t nPid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, nPid, 0));
#else
  (void)nPid;
  errno = ENOSYS;
  return -1;
#endif
}

} // namespace

pid_t CClientProcess::PeerOf(int nDescriptor) {
  ucred credentials{};
  socklen_t nLength = sizeof(credentials);
  if (::getsockopt(nDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &nLength) != 0 || credentials.pid <= 0 ||
      credentials.pid == ::getpid())
    return 0;
  return credentials.pid;
}

CClientProcess::CClientProcess(pid_t nPid) : m_nPid(nPid) {
  m_nPidFd = OpenPidFd(nPid); // close-on-exec by itself
  // The client died between its request and now.
  m_bGoneAtStart = m_nPidFd < 0 && errno == ESRCH;
}

CClientProcess::~CClientProcess() {
  if (m_nPidFd >= 0)
    ::close(m_nPidFd);
}

bool CClientProcess::HasEnded() const {
  if (m_bGoneAtStart)
    return true;
  if (m_nPidFd >= 0) {
    pollfd process = {m_nPidFd, POLLIN, 0};
    int nReady;
    while ((nReady = ::poll(&process, 1, 0)) < 0 && errno == EINTR) {
    }
    return nReady > 0;
  }
  // Without a process descriptor (an old kernel): a pid that no longer
  // exists. A zombie still counts as alive here until it is reaped.
  return ::kill(m_nPid, 0) != 0 && errno == ESRCH;
}

} // namespace vkssim
