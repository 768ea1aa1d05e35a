/*
 * Runs a serial port on a Linux tty through termios, poll and an eventfd. Open prepares the line,
 * publishes the descriptors and only then starts the reader, which waits in GetCommEventResult and
 * fetches bytes with ReadCommBlock. Opening, reading and settings share m_Lock, while writing has
 * its own lock, so a slow write does not hold up reading. GetCommEventResult takes no lock and
 * works on a copy of the descriptor, so the reader must have ended before ReleaseDescriptors runs.
 */
#include "platform/ComPort.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/DescriptorIo.h"

namespace vks {

namespace {

// The reader thread looks at the running flag at least this often.
constexpr int POLL_SLICE_MS = 500;
// A block that cannot be written within this time is given up.
constexpr int WRITE_DEADLINE_MS = 5000;

// Pairs a rate in baud with its termios code; on Linux the B constants are codes, not the rates
// themselves.
struct SBaud {
  uint32_t nRate;
  speed_t Speed;
};

// Searched in both directions, so each rate and each code may appear only once. A rate without a
// row is refused by SetState and reported as 0 by GetState.
constexpr SBaud BAUD_RATES[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t nRate, speed_t *pSpeed) {
  for (const SBaud &baud : BAUD_RATES)
    if (baud.nRate == nRate) {
      *pSpeed = baud.Speed;
      return true;
    }
  return false;
}

uint32_t RateOf(speed_t speed) {
  for (const SBaud &baud : BAUD_RATES)
    if (baud.Speed == speed)
      return baud.nRate;
  return 0;
}

} // namespace

void CComPort::Open(const std::string &devicePath) {
  CLockGuard lock(m_Lock);
  // A second Open on an open port is refused, as is one after the running flag has been cleared.
  if (m_nFd.load() >= 0 || !m_bRunning) {
    Fail(EBUSY);
    return;
  }
  // Only an existing tty; it never becomes the controlling terminal.
  CUniqueFd port(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port) {
    Fail(errno);
    return;
  }
  // The members are set only after all the steps below have worked, so a failed Open leaves them
  // as they were.
  const int fd = port.Get();
  if (!::isatty(fd))
    return Fail(ENOTTY);
  // The advisory lock keeps out every other handle, this process's too;
  // TIOCEXCL also keeps out opens of processes that do not lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::ioctl(fd, TIOCEXCL) != 0)
    return Fail(errno);
  // A raw 8-bit line without echo, line editing or modem control, as a
  // serial port is on the system the protocol was made for.
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0)
    return Fail(errno);
  ::cfmakeraw(&settings);
  // CLOCAL ignores the modem status lines, so a cable without carrier detect still works; CREAD
  // turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  // With VMIN and VTIME both 0 a read returns at once with what is there; the waiting is left to
  // poll.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0)
    return Fail(errno);
  CUniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake)
    return Fail(errno);
  ::tcflush(fd, TCIOFLUSH);
  // The wake descriptor goes in before m_nFd, because a port that looks open must already have it.
  // Both must be in place before the reader starts, since it polls them without the lock.
  m_WakeFd = std::move(wake);
  m_nFd.store(port.Release());
  StartReader();
}

// The eventfd counter is not read back in GetCommEventResult, so one write keeps it readable and
// ends later waits as well, until the descriptor is released.
void CComPort::WakeReader() {
  const uint64_t nOne = 1;
  if (::write(m_WakeFd.Get(), &nOne, sizeof(nOne)) < 0) {
    // The reader still sees the cleared flag within one poll slice.
  }
}

// The exchange marks the port closed first and lets only one caller get the descriptor. Flushing
// drops unsent output, for which closing a serial port could otherwise wait.
void CComPort::ReleaseDescriptors() {
  const CUniqueFd port(m_nFd.exchange(-1));
  if (port)
    ::tcflush(port.Get(), TCIOFLUSH);
  m_WakeFd.Reset();
}

// Nothing has to be armed, since poll does the waiting; this only tells whether a wait still makes
// sense.
bool CComPort::StartCommEventWait() {
  CLockGuard lock(m_Lock);
  return m_bRunning && m_nFd.load() >= 0;
}

// Returns EV_RXCHAR when bytes can be read, else 0. With bWait it loops in slices until data, a
// stop or a lost line; without it, it looks once. A 0 for a lost line differs from the others by
// m_bLineLost.
uint32_t CComPort::GetCommEventResult(bool bWait) {
  const int fd = m_nFd.load();
  if (fd < 0)
    return 0;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_WakeFd.Get(), POLLIN, 0}};
    const int nReady = ::poll(fds, 2, bWait ? POLL_SLICE_MS : 0);
    if (nReady < 0) {
      // A signal only interrupts the wait, so it starts again with a full slice.
      if (errno == EINTR)
        continue;
      Fail(errno);
      m_bLineLost.store(true);
      return 0;
    }
    // Checked before the data, so a stop wins even while bytes keep arriving.
    if (!m_bRunning || fds[1].revents != 0)
      return 0;
    // Tested before POLLIN, because a hung-up line can report both for good, and the caller would
    // then be told of data without end.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The other end is gone: bytes still queued are read, then no more
      // events come.
      int nQueued = 0;
      // With 3 bytes left, each call reports EV_RXCHAR until they are read; the next one marks the
      // line lost.
      if (::ioctl(fd, FIONREAD, &nQueued) == 0 && nQueued > 0)
        return EV_RXCHAR;
      Fail(EIO);
      m_bLineLost.store(true);
      return 0;
    }
    if ((fds[0].revents & POLLIN) != 0)
      return EV_RXCHAR;
    if (!bWait)
      return 0;
  }
}

// A null pBuffer or zero nLength reads nothing and returns the number of bytes waiting. A 0 can
// mean no data, a closed port or an error.
unsigned int CComPort::ReadCommBlock(unsigned char *pBuffer, unsigned int nLength) {
  CLockGuard lock(m_Lock);
  const int fd = m_nFd.load();
  if (fd < 0)
    return 0;
  int nQueued = 0;
  if (::ioctl(fd, FIONREAD, &nQueued) != 0) {
    Fail(errno);
    return 0;
  }
  if (nQueued <= 0)
    return 0;
  if (pBuffer == nullptr || nLength == 0)
    return static_cast<unsigned int>(nQueued);
  // Never asks for more than is queued: with 25 bytes waiting and room for 10 it reads 10, and
  // with 4 waiting it reads 4.
  const size_t nWanted = std::min<size_t>(nLength, static_cast<size_t>(nQueued));
  const int64_t nRead = ReadSome(fd, pBuffer, nWanted);
  if (nRead < 0) {
    // The port is non-blocking, so EAGAIN only means that nothing was left to read.
    if (errno != EAGAIN)
      Fail(errno);
    return 0;
  }
  return static_cast<unsigned int>(nRead);
}

// Holds m_WriteLock for the whole block, so blocks from two threads do not mix. A result below
// nLength means that the rest was given up after an error or the deadline.
unsigned int CComPort::WriteCommBlock(const unsigned char *pBuffer, unsigned int nLength) {
  std::lock_guard<std::mutex> writeLock(m_WriteLock);
  const int fd = m_nFd.load();
  if (fd < 0 || pBuffer == nullptr)
    return 0;
  int nErrno = 0;
  const size_t nDone = WriteAllWithin(fd, pBuffer, nLength, WRITE_DEADLINE_MS, &nErrno);
  if (nDone < nLength)
    Fail(nErrno);
  return static_cast<unsigned int>(nDone);
}

bool CComPort::GetState(SPortSettings *pSettings) {
  CLockGuard lock(m_Lock);
  const int fd = m_nFd.load();
  if (fd < 0 || pSettings == nullptr) {
    Fail(fd < 0 ? EBADF : EINVAL);
    return false;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    Fail(errno);
    return false;
  }
  // Only the output speed is reported; SetState gives both directions the same one.
  pSettings->BaudRate = RateOf(::cfgetospeed(&settings));
  // CSIZE is a field of several bits, so it is masked and compared as a whole.
  switch (settings.c_cflag & CSIZE) {
  case CS5: pSettings->ByteSize = 5; break;
  case CS6: pSettings->ByteSize = 6; break;
  case CS7: pSettings->ByteSize = 7; break;
  default: pSettings->ByteSize = 8; break;
  }
  if ((settings.c_cflag & PARENB) == 0)
    pSettings->Parity = NOPARITY;
  else
    pSettings->Parity = (settings.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
  pSettings->StopBits = (settings.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
  return true;
}

bool CComPort::SetState(const SPortSettings &portSettings) {
  CLockGuard lock(m_Lock);
  const int fd = m_nFd.load();
  if (fd < 0) {
    Fail(EBADF);
    return false;
  }
  // Only a placeholder: B0 means hang up and has no row in BAUD_RATES, so a rate of 0 is refused.
  speed_t speed = B0;
  if (!IsSettablePortSettings(portSettings) || !SpeedOf(portSettings.BaudRate, &speed)) {
    Fail(EINVAL);
    return false;
  }
  termios settings{};
  // Starts from the current settings, so the raw mode and the CLOCAL and CREAD flags from Open
  // survive the change.
  if (::tcgetattr(fd, &settings) != 0) {
    Fail(errno);
    return false;
  }
  static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
  // The old bits must go first, or a new size would be merged with the old one.
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  // 8 data bits give index 3, CS8. IsSettablePortSettings must have limited ByteSize to 5 to 8, or
  // the index leaves the table.
  settings.c_cflag |= SIZES[portSettings.ByteSize - 5];
  if (portSettings.Parity != NOPARITY)
    settings.c_cflag |= PARENB | (portSettings.Parity == ODDPARITY ? PARODD : 0);
  if (portSettings.StopBits == TWOSTOPBITS)
    settings.c_cflag |= CSTOPB;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

} // namespace vks
