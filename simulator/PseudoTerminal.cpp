#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vkssim {

bool CPseudoTerminal::Open(std::string *pError) {
  Close();
  const int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  termios settings = {};
  const char *pStep = nMaster < 0                                     ? "posix_openpt"
                      : ::grantpt(nMaster) != 0                       ? "grantpt"
                      : ::unlockpt(nMaster) != 0                      ? "unlockpt"
                      : ::ptsname_r(nMaster, name, sizeof(name)) != 0 ? "ptsname"
                      : ::tcgetattr(nMaster, &settings) != 0          ? "tcgetattr"
                                                                      : nullptr;
  if (pStep == nullptr) {
    // Raw both ways: no echo, no line editing, no CR/NL translation, so the
    // bytes arrive as they were written. The settings stay while this end
    // is open, whoever opens and closes the other end.
    ::cfmakeraw(&settings);
    if (::tcsetattr(nMaster, TCSANOW, &settings) != 0)
      pStep = "tcsetattr";
    else if (::fcntl(nMaster, F_SETFL, ::fcntl(nMaster, F_GETFL) | O_NONBLOCK) != 0)
      pStep = "fcntl";
  }
  if (pStep != nullptr) {
    if (pError != nullptr)
      *pError = std::string("pseudo-terminal: ") + pStep + ": " + std::strerror(errno);
    if (nMaster >= 0)
      ::close(nMaster);
    return false;
  }
  m_nMaster = nMaster;
  m_Path = name;
  return true;
}

void CPseudoTerminal::Close() {
  if (m_nMaster >= 0)
    ::close(m_nMaster);
  m_nMaster = -1;
}

CPseudoTerminal::ERead CPseudoTerminal::Read(std::string *pData) {
  char buffer[4096];
  const ssize_t nRead = ::read(m_nMaster, buffer, sizeof(buffer));
  if (nRead > 0) {
    pData->append(buffer, static_cast<size_t>(nRead));
    return ERead::Data;
  }
  if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
    return ERead::Nothing;
  // EIO: the last host descriptor of the port was closed.
  return nRead < 0 && errno == EIO ? ERead::HungUp : ERead::Failed;
}

bool CPseudoTerminal::Write(const char *pData, size_t nSize, int nTimeoutMs, const std::function<bool()> &bAbandon) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  while (nSize > 0) {
    const ssize_t nWritten = ::write(m_nMaster, pData, nSize);
    if (nWritten > 0) {
      pData += nWritten;
      nSize -= static_cast<size_t>(nWritten);
      continue;
    }
    if (nWritten < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (nLeft <= 0 || bAbandon())
      return false;
    pollfd fd = {m_nMaster, POLLOUT, 0};
    ::poll(&fd, 1, static_cast<int>(nLeft < 50 ? nLeft : 50));
  }
  return true;
}

bool CPseudoTerminal::HostAbsent() const {
  pollfd fd = {m_nMaster, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0;
}

void CPseudoTerminal::DropUnread() {
  // Flushing on this end does not reach the other end's input queue, so the
  // other end is opened for a moment and flushed there. Only its input: what
  // a host that has opened the port again already wrote must stay.
  const int nSlave = ::open(m_Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (nSlave < 0)
    return;
  ::tcflush(nSlave, TCIFLUSH);
  ::close(nSlave);
}

} // namespace vkssim
