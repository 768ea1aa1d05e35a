/*
 * Serves one simulated device on a Unix socket. Start binds the path and launches a thread that
 * runs Serve, which accepts one connection at a time and passes it to ServeConnection for a loop
 * of request, driver call and answer. A connection that opens with a transfer code is handed to
 * m_Transfers instead. A byte in the m_nWake pipe interrupts the thread's waits; it is never read,
 * so the pipe stays readable. m_Mutex guards starting and closing the socket, which both the
 * serving thread and Remove may do.
 */
#include "SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ClientProcess.h"
#include "SimErrors.h"
#include "WireWords.h"

namespace vkssim {

namespace {

// Bounds the buffer that a length in a request header can make ServeConnection allocate.
constexpr uint32_t MAX_INPUT = 65536;
constexpr uint32_t MAX_OUTPUT = 65536;
// How long a connection may stay silent in the middle of a request.
constexpr int REQUEST_TIMEOUT_MS = 2000;

bool SendAll(int nDescriptor, const uint8_t *pData, size_t nSize) {
  while (nSize > 0) {
    // MSG_NOSIGNAL turns a client that has gone into an error return; otherwise SIGPIPE would end
    // the process.
    ssize_t nSent = ::send(nDescriptor, pData, nSize, MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR)
      continue;
    if (nSent <= 0)
      return false;
    pData += nSent;
    nSize -= static_cast<size_t>(nSent);
  }
  return true;
}

bool MakeAddress(const std::string &path, sockaddr_un *pAddress) {
  std::memset(pAddress, 0, sizeof(*pAddress));
  pAddress->sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, which leaves room for the terminating zero.
  if (path.empty() || path.size() >= sizeof(pAddress->sun_path))
    return false;
  std::memcpy(pAddress->sun_path, path.c_str(), path.size());
  return true;
}

// True when a live process accepts connections at the address.
bool SomebodyListens(const sockaddr_un &address) {
  int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (nDescriptor < 0)
    return false;
  // EAGAIN means the listener's queue is full, so somebody does listen. The socket is non-blocking
  // so that this probe does not wait for a place.
  const bool bListens =
      ::connect(nDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 || errno == EAGAIN;
  ::close(nDescriptor);
  return bListens;
}

} // namespace

CSimDevice::CSimDevice(std::string path, const SScannerSettings &settings, CBusResources &resources)
    : CSimScanner(settings, resources,
                  [this] {
                    // Called on a stream thread: the serving thread closes the socket.
                    m_bLeave.store(true);
                    // Written after the flag, so that Serve finds m_bLeave set when it wakes.
                    const char nByte = 1;
                    [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
                  }),
      m_Path(std::move(path)), m_Transfers(Stream()) {}

CSimDevice::~CSimDevice() { Remove(); }

bool CSimDevice::Start(std::string *pError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto failed = [pError](const std::string &reason) {
    if (pError != nullptr)
      *pError = reason;
    return false;
  };
  if (m_Thread.joinable())
    return failed("already started");
  sockaddr_un address;
  if (!MakeAddress(m_Path, &address))
    return failed("path too long for a socket: " + m_Path);
  if (SomebodyListens(address))
    return failed("another device is served at " + m_Path);
  ::unlink(m_Path.c_str()); // a socket left by a simulator that died
  m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
      ::listen(m_nListen, 64) != 0 || ::pipe2(m_nWake, O_CLOEXEC) != 0) {
    // Taken before close(), which may change errno.
    const std::string reason = std::strerror(errno);
    if (m_nListen >= 0)
      ::close(m_nListen);
    m_nListen = -1;
    return failed("cannot serve " + m_Path + ": " + reason);
  }
  // Set before the thread starts, or it could overwrite the false of a device that leaves at once.
  m_bPresent.store(true);
  m_Thread = std::thread(&CSimDevice::Serve, this);
  return true;
}

void CSimDevice::Remove() {
  m_Transfers.Stop();
  if (m_Thread.joinable()) {
    const char nByte = 1;
    // The byte stays in the pipe, so every later wait of the thread sees it.
    [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
    // m_Mutex must not be held here: the serving thread may need it in CloseSocket before it can
    // end. The pipe is closed only after the join because the thread polls it.
    m_Thread.join();
  }
  CloseSocket();
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (int &nDescriptor : m_nWake) {
    if (nDescriptor >= 0)
      ::close(nDescriptor);
    nDescriptor = -1;
  }
}

void CSimDevice::SetRequestObserver(std::function<void(uint32_t nCode)> observer) {
  // ServeConnection calls the observer under this mutex, so an observer must not call
  // SetRequestObserver itself.
  std::lock_guard<std::mutex> lock(m_ObserverMutex);
  m_RequestObserver = std::move(observer);
}

void CSimDevice::CloseSocket() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // A second call does nothing here, so it cannot unlink a socket that another device has since
  // bound at the path.
  if (m_nListen >= 0) {
    ::close(m_nListen);
    m_nListen = -1;
    ::unlink(m_Path.c_str());
  }
  m_bPresent.store(false);
}

void CSimDevice::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[1].revents != 0) {
      // Without the flag the byte came from Remove, which closes the socket itself after the join.
      if (m_bLeave.load())
        CloseSocket();
      break;
    }
    if ((fds[0].revents & POLLIN) == 0)
      continue;
    int nConnection = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (nConnection < 0)
      continue;
    bool bAdopted = false;
    const bool bStay = ServeConnection(nConnection, &bAdopted);
    if (!bAdopted)
      ::close(nConnection);
    if (!bStay) {
      CloseSocket();
      break;
    }
  }
}

// A timeout or poll error counts as Gone. Stop wins when data is waiting as well.
CSimDevice::EWait CSimDevice::WaitReadable(int nDescriptor, int nTimeoutMs) {
  pollfd fds[2] = {{nDescriptor, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
  for (;;) {
    int nReady = ::poll(fds, 2, nTimeoutMs);
    if (nReady < 0 && errno == EINTR)
      continue;
    if (nReady <= 0)
      return EWait::Gone;
    if (fds[1].revents != 0)
      return EWait::Stop;
    return EWait::Ready;
  }
}

// Size 0 is Ready at once, as for a request without input. The timeout runs anew for each wait,
// not for the whole read.
CSimDevice::EWait CSimDevice::ReadFull(int nDescriptor, void *pData, size_t nSize) {
  uint8_t *pBytes = static_cast<uint8_t *>(pData);
  while (nSize > 0) {
    EWait wait = WaitReadable(nDescriptor, REQUEST_TIMEOUT_MS);
    if (wait != EWait::Ready)
      return wait;
    ssize_t nRead = ::recv(nDescriptor, pBytes, nSize, 0);
    if (nRead < 0 && errno == EINTR)
      continue;
    if (nRead <= 0)
      return EWait::Gone;
    pBytes += nRead;
    nSize -= static_cast<size_t>(nRead);
  }
  return EWait::Ready;
}

// Returns true when the device stays on the bus, even if this connection failed, and false when
// serving must end. Unless *pAdopted is set, the caller closes the descriptor.
bool CSimDevice::ServeConnection(int nDescriptor, bool *pAdopted) {
  std::vector<uint8_t> input, output;
  // What the client allocates is given back when its process ends.
  const pid_t nClient = CClientProcess::PeerOf(nDescriptor);
  for (bool bFirst = true;; bFirst = false) {
    uint8_t header[12];
    EWait wait = ReadFull(nDescriptor, header, sizeof(header));
    if (wait != EWait::Ready)
      return wait != EWait::Stop;
    const uint32_t nCode = Le(&header[0]);
    const uint32_t nInput = Le(&header[4]);
    const uint32_t nCapacity = Le(&header[8]);
    if (nInput > MAX_INPUT || (nCapacity > MAX_OUTPUT && !IsTransferCode(nCode))) {
      uint8_t answer[8];
      PutLe(&answer[0], SIM_ERROR_INVALID_PARAMETER);
      PutLe(&answer[4], 0);
      SendAll(nDescriptor, answer, sizeof(answer));
      // The connection ends here because the unread input would be taken for the next header.
      return true;
    }
    input.assign(nInput, 0);
    wait = ReadFull(nDescriptor, input.data(), input.size());
    if (wait != EWait::Ready)
      return wait != EWait::Stop;
    m_Requests.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(m_ObserverMutex);
      if (m_RequestObserver)
        m_RequestObserver(nCode);
    }
    // Only the first request can hand the connection over; a transfer code in a later one goes to
    // the driver.
    if (bFirst && IsTransferCode(nCode)) {
      m_Transfers.Adopt(nDescriptor, nCode, input, nCapacity);
      *pAdopted = true;
      return true;
    }

    uint32_t nHangUps = m_HangUps.load();
    // Takes one hang-up from the counter, if there is one. A failed exchange reloads nHangUps, so
    // a value above 0 after the loop means this request took one; the driver never sees it.
    while (nHangUps > 0 && !m_HangUps.compare_exchange_weak(nHangUps, nHangUps - 1)) {
    }
    if (nHangUps > 0)
      return true; // closed without an answer
    const uint32_t nDelay = m_AnswerDelayMs.load();
    if (nDelay > 0) {
      pollfd wake = {m_nWake[0], POLLIN, 0};
      // Waiting on the pipe instead of sleeping lets a wake-up cut the delay short.
      if (::poll(&wake, 1, static_cast<int>(nDelay)) > 0)
        return false;
    }

    const uint32_t nError = Driver().Handle(nCode, input, nCapacity, &output, nClient);
    if (m_bVerbose.load()) {
      uint32_t nAddress = input.size() >= 4 ? Le(&input[0]) : 0;
      std::fprintf(stderr, "%s: request 0x%06x (0x%08x) -> %u\n", m_Path.c_str(), nCode, nAddress, nError);
    }
    std::vector<uint8_t> answer(8 + output.size());
    PutLe(&answer[0], nError);
    PutLe(&answer[4], static_cast<uint32_t>(output.size()));
    std::copy(output.begin(), output.end(), answer.begin() + 8);

    uint32_t nRemoveAfter = m_RemoveAfter.load();
    // Counts down once per handled request, and nRemoveAfter keeps the value before the decrement.
    // Starting from 3, requests see 3, 2 and 1, so the third is the last one answered; 0 leaves
    // the countdown off.
    while (nRemoveAfter > 0 && !m_RemoveAfter.compare_exchange_weak(nRemoveAfter, nRemoveAfter - 1)) {
    }
    if (nRemoveAfter == 1) {
      // Gone from the bus before the caller has the answer, so that its
      // next request finds no device.
      CloseSocket();
      SendAll(nDescriptor, answer.data(), answer.size());
      return false;
    }
    if (!SendAll(nDescriptor, answer.data(), answer.size()))
      return true;
  }
}

} // namespace vkssim
