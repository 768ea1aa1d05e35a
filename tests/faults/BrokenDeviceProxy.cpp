/*
 * Puts a Unix socket between the library and a simulated device and relays each connection on a
 * thread of its own. The constructor listens in a temporary directory and points the bus variable
 * at it; Accept pairs each client with a new device connection and starts Relay, which forwards
 * requests and asks Decide how to treat the answers. The rule set by Break, its counter and the
 * list of relays are shared under m_Mutex. A stop flag and a pipe that is written once end the
 * threads, and the destructor joins the acceptor before the relays so that no new relay can
 * appear.
 */
#include "BrokenDeviceProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "SimBus.h"
#include "SimDriver.h"
#include "SimStream.h"
#include "WireWords.h"
#include "platform/UnixSocket.h"

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;

// Every wait of the proxy's threads ends after this long to look at the
// stop flag; a send to a peer that does not read gives up after SEND_LIMIT_MS.
constexpr int POLL_SLICE_MS = 100;
constexpr int SEND_LIMIT_MS = 2000;
// Answers larger than this are passed on unparsed; reading from the device
// pauses while this much waits to be sent to the library.
constexpr uint32_t MAX_ANSWER = 1u << 26;
constexpr size_t BACKLOG_LIMIT = 1u << 22;
// Error word at bytes 0 to 3 and output size at bytes 4 to 7, both read with Le; the output bytes
// follow.
constexpr size_t ANSWER_HEADER = 8;
// Code, input size, output capacity and the first input word.
constexpr size_t REQUEST_PREFIX = 16;
constexpr size_t CHUNK = 65536;

// One thread serves both directions of a connection, so a recv that blocked on one side would
// stall the other. The flags already set are kept.
void MakeNonBlocking(int nDescriptor) { ::fcntl(nDescriptor, F_SETFL, ::fcntl(nDescriptor, F_GETFL) | O_NONBLOCK); }

// Sends every byte within SEND_LIMIT_MS; false when the peer is gone or
// does not read.
bool SendBounded(int nDescriptor, const uint8_t *pData, size_t nSize) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(SEND_LIMIT_MS);
  while (nSize > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end the
    // test process.
    const ssize_t nSent = ::send(nDescriptor, pData, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (nSent > 0) {
      pData += nSent;
      nSize -= static_cast<size_t>(nSent);
      continue;
    }
    if (nSent < 0 && errno == EINTR)
      continue;
    if (nSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < end) {
      pollfd fd = {nDescriptor, POLLOUT, 0};
      ::poll(&fd, 1, POLL_SLICE_MS);
      continue;
    }
    return false;
  }
  return true;
}

} // namespace

// One connection pair. Relay closes both sockets and sets bDone as its last step; the thread is
// joined by ReapFinished or by the destructor.
struct CBrokenDeviceProxy::SRelay {
  int nClient = -1;
  vks::CUnixSocket Device;
  std::thread Thread;
  std::atomic<bool> bDone{false};
};

// Does not throw when a system call fails: it returns early with m_nListen at -1, so Serving() is
// false and the environment is untouched.
CBrokenDeviceProxy::CBrokenDeviceProxy(const std::string &devicePath) : m_DevicePath(devicePath) {
  char directory[] = "/tmp/vks-proxy-XXXXXX";
  if (::mkdtemp(directory) == nullptr)
    return;
  m_Directory = directory;
  m_Path = m_Directory + "/" + std::filesystem::path(devicePath).filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since the terminating zero needs a byte. That zero
  // comes from the value-initialised address, as the memcpy copies only the characters.
  if (m_Path.size() >= sizeof(address.sun_path) || ::pipe2(m_nWake, O_CLOEXEC) != 0)
    return;
  std::memcpy(address.sun_path, m_Path.c_str(), m_Path.size());
  m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
      ::listen(m_nListen, 64) != 0) {
    if (m_nListen >= 0)
      ::close(m_nListen);
    m_nListen = -1;
    return;
  }
  // Copied into a string because the setenv that follows may invalidate the pointer.
  if (const char *pPrevious = ::getenv(vkssim::BUS_DIRECTORY_VARIABLE)) {
    m_bHadBusDirectory = true;
    m_PreviousBusDirectory = pPrevious;
  }
  ::setenv(vkssim::BUS_DIRECTORY_VARIABLE, m_Directory.c_str(), 1);
  // Started last, when the members it reads are set. A client that connects before it runs waits
  // in the listen backlog.
  m_Acceptor = std::thread(&CBrokenDeviceProxy::Accept, this);
}

CBrokenDeviceProxy::~CBrokenDeviceProxy() {
  m_bStop.store(true);
  if (m_nWake[1] >= 0) {
    const char nByte = 1;
    // The byte stays in the pipe, so every later wait sees it.
    [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
  }
  if (m_Acceptor.joinable())
    m_Acceptor.join();
  // m_Mutex is not held here: a relay may still need it in Decide before it ends, and joining
  // under the lock would deadlock.
  for (auto &pRelay : m_Relays)
    pRelay->Thread.join();
  m_Relays.clear();
  if (m_nListen >= 0) {
    ::close(m_nListen);
    ::unlink(m_Path.c_str());
    if (m_bHadBusDirectory)
      ::setenv(vkssim::BUS_DIRECTORY_VARIABLE, m_PreviousBusDirectory.c_str(), 1);
    else
      ::unsetenv(vkssim::BUS_DIRECTORY_VARIABLE);
  }
  // The pipe is closed only now because the threads polled it until they were joined.
  for (int nDescriptor : m_nWake)
    if (nDescriptor >= 0)
      ::close(nDescriptor);
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  if (!m_Directory.empty())
    std::filesystem::remove_all(m_Directory, error);
}

// Restarts the count, so nSkip counts from this call and not from the start of the proxy.
void CBrokenDeviceProxy::Break(EMangle mangle, ETarget target, uint32_t nSkip, uint32_t nCount, int32_t nSizeDelta,
                               uint32_t nAddress) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Rule = SRule{mangle, target, nSkip, nCount, nSizeDelta, nAddress};
  m_nMatched = 0;
}

EMangle CBrokenDeviceProxy::Decide(bool bFrame, uint32_t nAddress, int32_t *pSizeDelta) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Rule.Mangle == EMangle::PassThrough || (m_Rule.Target == ETarget::Frames) != bFrame ||
      (m_Rule.nAddress != 0 && m_Rule.nAddress != nAddress))
    return EMangle::PassThrough;
  // With nSkip 2 and nCount 3, answers 0 and 1 pass, 2 to 4 are mangled and the rest pass. Answers
  // of another kind or address returned above and do not advance the count. The first comparison
  // also keeps the subtraction from wrapping.
  const uint32_t nIndex = m_nMatched++;
  if (nIndex < m_Rule.nSkip || (m_Rule.nCount != 0 && nIndex - m_Rule.nSkip >= m_Rule.nCount))
    return EMangle::PassThrough;
  m_Mangled.fetch_add(1);
  *pSizeDelta = m_Rule.nSizeDelta;
  return m_Rule.Mangle;
}

// Joining under the lock cannot deadlock, because a relay sets bDone after its last call to
// Decide.
void CBrokenDeviceProxy::ReapFinished() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto it = m_Relays.begin(); it != m_Relays.end();) {
    if ((*it)->bDone.load()) {
      (*it)->Thread.join();
      it = m_Relays.erase(it);
    } else {
      ++it;
    }
  }
}

void CBrokenDeviceProxy::Accept() {
  while (!m_bStop.load()) {
    pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
    if (::poll(fds, 2, POLL_SLICE_MS) <= 0 || fds[1].revents != 0) {
      // Runs on idle slices, so ended connections do not pile up until the destructor. After a
      // wake-up the loop condition then sees the stop flag.
      ReapFinished();
      continue;
    }
    const int nClient = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (nClient < 0)
      continue;
    auto pRelay = std::make_unique<SRelay>();
    if (!pRelay->Device.Connect(m_DevicePath, SEND_LIMIT_MS)) {
      ::close(nClient); // the device has left the bus
      continue;
    }
    pRelay->nClient = nClient;
    MakeNonBlocking(nClient);
    MakeNonBlocking(pRelay->Device.Descriptor());
    // The list stores pointers, so the relay's address outlives the move and stays valid until the
    // relay is erased, after its thread has been joined.
    SRelay *pRaw = pRelay.get();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Relays.push_back(std::move(pRelay));
    pRaw->Thread = std::thread(&CBrokenDeviceProxy::Relay, this, pRaw);
  }
}

// Requests go to the device as they come; the device's answers are cut at
// their boundaries, mangled or not, and queued for the library.
void CBrokenDeviceProxy::Relay(SRelay *pRelay) {
  // The first request's code, sizes and first input word (a register
  // request's address): one-request connections carry nothing more.
  std::vector<uint8_t> fromDevice, toClient, firstBytes;
  uint32_t nAddress = 0;
  size_t nSentToClient = 0;
  // Only bTransfer is worked out again, while the first request is still arriving; the others stay
  // set for the rest of the connection.
  bool bTransfer = false, bRaw = false, bSlow = false, bCloseAfterFlush = false, bDeviceClosed = false;
  // A silent answer keeps the library waiting until it gives up itself,
  // even when the device closes its end meanwhile.
  bool bSilent = false;
  Clock::time_point nextSlowByte = Clock::now();

  auto process = [&](std::vector<uint8_t> answer) {
    const uint32_t nError = vkssim::Le(&answer[0]);
    const uint32_t nSize = vkssim::Le(&answer[4]);
    const bool bFrame = bTransfer && nError == 0 && nSize > 0;
    int32_t nSizeDelta = 0;
    // Answers on the transfer connection that carry an error or no output are not frames: they
    // pass and are not counted by the rule.
    const EMangle mangle = bTransfer && !bFrame ? EMangle::PassThrough : Decide(bFrame, nAddress, &nSizeDelta);
    switch (mangle) {
    case EMangle::PassThrough:
      if (bFrame)
        m_FramesForwarded.fetch_add(1);
      break;
    // The unsigned sum wraps, so negative deltas work: 16 with a delta of -4 gives 12.
    case EMangle::WrongSize: vkssim::PutLe(&answer[4], nSize + static_cast<uint32_t>(nSizeDelta)); break;
    case EMangle::Truncate:
      // The size field keeps its old value: a 16-byte output is cut to 8 bytes while the header
      // still announces 16.
      answer.resize(ANSWER_HEADER + nSize / 2);
      bCloseAfterFlush = true;
      break;
    case EMangle::Trickle: bSlow = true; break;
    case EMangle::Silence: bSilent = true; return;
    case EMangle::GarbageKeep: std::fill(answer.begin() + ANSWER_HEADER, answer.end(), GARBAGE_BYTE); break;
    case EMangle::GarbageShort:
      // An odd size rounds down, 9 to 4. Unlike with Truncate, the size field follows and the
      // connection stays open.
      answer.resize(ANSWER_HEADER + nSize / 2);
      std::fill(answer.begin() + ANSWER_HEADER, answer.end(), GARBAGE_BYTE);
      vkssim::PutLe(&answer[4], nSize / 2);
      break;
    }
    toClient.insert(toClient.end(), answer.begin(), answer.end());
  };

  uint8_t chunk[CHUNK];
  while (!m_bStop.load()) {
    const size_t nPending = toClient.size() - nSentToClient;
    // Leaves only when the queue is empty, so answers taken in before the device closed still
    // reach the library.
    if (nPending == 0 && (bCloseAfterFlush || (bDeviceClosed && !bSilent)))
      break;
    const Clock::time_point now = Clock::now();
    const bool bMaySend = nPending > 0 && (!bSlow || now >= nextSlowByte);
    const bool bMayRead = !bDeviceClosed && !bCloseAfterFlush && nPending < BACKLOG_LIMIT;
    // poll ignores a descriptor of -1. Without that, a closed device would report its hang-up each
    // time and the loop would spin. The client is polled for input even when nothing is queued, to
    // notice that it hung up.
    pollfd fds[3] = {{pRelay->nClient, static_cast<short>(POLLIN | (bMaySend ? POLLOUT : 0)), 0},
                     {bMayRead ? pRelay->Device.Descriptor() : -1, POLLIN, 0},
                     {m_nWake[0], POLLIN, 0}};
    int nTimeoutMs = POLL_SLICE_MS;
    // Rounded up, so that poll does not wake just before the next byte is due; 299.2 ms becomes
    // 300 and is then capped at the slice.
    if (nPending > 0 && bSlow && !bMaySend)
      nTimeoutMs =
          std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextSlowByte - now).count()));
    if (::poll(fds, 3, std::min(nTimeoutMs, POLL_SLICE_MS)) < 0 && errno != EINTR)
      break;
    if (fds[2].revents != 0)
      break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t nRead = ::recv(pRelay->nClient, chunk, sizeof(chunk), 0);
      if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR))
        break; // the library hung up
      if (nRead > 0) {
        // The first request may arrive in pieces. With 10 bytes held and 20 read, only 6 are kept
        // here, while the whole chunk is still forwarded below.
        if (firstBytes.size() < REQUEST_PREFIX) {
          firstBytes.insert(firstBytes.end(), chunk,
                            chunk + std::min<size_t>(REQUEST_PREFIX - firstBytes.size(), static_cast<size_t>(nRead)));
          const uint32_t nCode = firstBytes.size() >= 4 ? vkssim::Le(firstBytes.data()) : 0;
          bTransfer = vkssim::IsTransferCode(nCode);
          if (firstBytes.size() == REQUEST_PREFIX &&
              (nCode == vkssim::CODE_READ_DWORD || nCode == vkssim::CODE_WRITE_DWORD))
            nAddress = vkssim::Le(&firstBytes[12]);
        }
        if (!SendBounded(pRelay->Device.Descriptor(), chunk, static_cast<size_t>(nRead)))
          break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t nRead = ::recv(pRelay->Device.Descriptor(), chunk, sizeof(chunk), 0);
      if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR))
        bDeviceClosed = true;
      if (nRead > 0)
        fromDevice.insert(fromDevice.end(), chunk, chunk + nRead);
      // Whole answers only; an answer too large to be one passes as it is.
      size_t nUsed = 0;
      while (!bCloseAfterFlush && fromDevice.size() - nUsed >= ANSWER_HEADER) {
        const uint32_t nSize = vkssim::Le(&fromDevice[nUsed + 4]);
        // Once a size is implausible the answer boundaries are lost, so the connection stays raw
        // and what follows passes unparsed.
        bRaw = bRaw || nSize > MAX_ANSWER;
        const size_t nWhole = bRaw ? fromDevice.size() - nUsed : ANSWER_HEADER + nSize;
        // An incomplete answer waits for the next read: with 24 bytes needed and 16 present
        // nothing is consumed.
        if (fromDevice.size() - nUsed < nWhole)
          break;
        if (bRaw)
          toClient.insert(toClient.end(), fromDevice.begin() + nUsed, fromDevice.end());
        else
          process(std::vector<uint8_t>(fromDevice.begin() + nUsed, fromDevice.begin() + nUsed + nWhole));
        nUsed += nWhole;
      }
      fromDevice.erase(fromDevice.begin(), fromDevice.begin() + nUsed);
    }
    if (fds[0].revents & POLLOUT) {
      const size_t nWant = bSlow ? 1 : toClient.size() - nSentToClient;
      const ssize_t nSent =
          ::send(pRelay->nClient, toClient.data() + nSentToClient, nWant, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (nSent < 0 && errno != EAGAIN && errno != EINTR)
        break;
      if (nSent > 0)
        nSentToClient += static_cast<size_t>(nSent);
      // Counted from the last send, so trickled bytes are at least the interval apart.
      nextSlowByte = Clock::now() + std::chrono::milliseconds(TRICKLE_INTERVAL_MS);
      // Sent bytes stay at the front of the buffer until it is drained; then buffer and offset are
      // reset together.
      if (nSentToClient == toClient.size()) {
        toClient.clear();
        nSentToClient = 0;
      }
    }
  }
  ::close(pRelay->nClient);
  pRelay->Device.Close();
  pRelay->bDone.store(true);
}

} // namespace faults
