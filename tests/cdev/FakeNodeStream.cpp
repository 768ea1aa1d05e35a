#include "FakeNodeStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FrameSource.h"
#include "SimErrors.h"
#include "SimStream.h"
#include "WireWords.h"

namespace {

constexpr size_t BUFFERS_ATTACHED = 32;
constexpr uint32_t MAX_FRAME_BYTES = 64u << 20;
constexpr uint32_t ATTACH_REQUEST_BYTES = 52;
constexpr uint32_t START_LISTENING_BYTES = 12;
// Once an answer has begun, its rest must follow within this time; a
// request must be taken within it as well.
constexpr int TRANSFER_TIMEOUT_MS = 2000;
// How often an idle connection looks whether the device is still there.
constexpr int IDLE_CHECK_MS = 100;
constexpr int RECONNECT_MS = 20;

} // namespace

CFakeNodeStream::CFakeNodeStream(vkssim::CSimDevice &device, FrameSink onFrame, std::function<void()> onGone)
    : m_Device(device), m_OnFrame(std::move(onFrame)), m_OnGone(std::move(onGone)) {
  // Without the pipe the thread still ends: every wait is short.
  if (::pipe2(m_nWake, O_CLOEXEC) != 0)
    m_nWake[0] = m_nWake[1] = -1;
  m_Thread = std::thread(&CFakeNodeStream::Run, this);
}

CFakeNodeStream::~CFakeNodeStream() {
  Stop();
  for (int nDescriptor : m_nWake)
    if (nDescriptor >= 0)
      ::close(nDescriptor);
}

void CFakeNodeStream::Stop() {
  m_bStop.store(true);
  if (m_nWake[1] >= 0) {
    // The byte stays in the pipe, so every later wait ends at once.
    const char nByte = 1;
    [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
  }
  if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
    m_Thread.join();
}

void CFakeNodeStream::Run() {
  while (!m_bStop.load()) {
    if (!m_Device.IsPresent()) {
      m_OnGone();
      return;
    }
    if (Connect())
      Serve();
    Disconnect();
    WaitReady(POLLIN, RECONNECT_MS);
  }
}

bool CFakeNodeStream::Connect() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return false;
  m_nSocket = fds[0];
  m_Attached.clear();
  // The stream takes the other end with the connection's first request.
  m_Device.Stream().SetPadFrames(false);
  m_Device.Transfers().Adopt(fds[1], vkssim::CODE_START_LISTENING, std::vector<uint8_t>(START_LISTENING_BYTES, 0), 0);
  uint8_t answer[8];
  return ReadFull(answer, sizeof(answer)) && vkssim::Le(&answer[0]) == vkssim::SIM_OK && vkssim::Le(&answer[4]) == 0;
}

void CFakeNodeStream::Disconnect() {
  if (m_nSocket >= 0)
    ::close(m_nSocket);
  m_nSocket = -1;
}

void CFakeNodeStream::Serve() {
  for (;;) {
    while (m_Attached.size() < BUFFERS_ATTACHED)
      if (!Attach())
        return;
    const int nReady = WaitReady(POLLIN, IDLE_CHECK_MS);
    if (nReady < 0 || (nReady == 0 && !m_Device.IsPresent()))
      return;
    if (nReady == 0)
      continue;
    uint8_t header[8];
    if (!ReadFull(header, sizeof(header)))
      return;
    const uint32_t nError = vkssim::Le(&header[0]);
    const uint32_t nSize = vkssim::Le(&header[4]);
    const uint32_t nCapacity = m_Attached.front();
    m_Attached.pop_front();
    if (nSize > nCapacity)
      return; // not an answer to the buffer: the connection is broken
    m_Frame.resize(nSize);
    if (nSize > 0 && !ReadFull(m_Frame.data(), nSize))
      return;
    // Buffers that timed out (121) or were aborted carry no frame.
    if (nError == vkssim::SIM_OK && nSize > 0)
      m_OnFrame(m_Frame.data(), nSize, m_Device.Registers().StreamState());
  }
}

bool CFakeNodeStream::Attach() {
  // Each buffer takes one frame of the mode as it is when it is attached.
  const vkssim::SStreamState state = m_Device.Registers().StreamState();
  // Buffers take a frame of any mode and size: the stream answers without
  // padding, so a buffer attached before the mode changed fits the new frames.
  const uint32_t nCapacity = MAX_FRAME_BYTES;
  uint8_t request[12 + ATTACH_REQUEST_BYTES] = {};
  vkssim::PutLe(&request[0], vkssim::CODE_ATTACH_BUFFER);
  vkssim::PutLe(&request[4], ATTACH_REQUEST_BYTES);
  vkssim::PutLe(&request[8], nCapacity);
  uint8_t *pRecord = &request[12];
  vkssim::PutLe(pRecord + 4, 1); // one buffer
  vkssim::PutLe(pRecord + 8, nCapacity);
  vkssim::PutLe(pRecord + 16, 1); // start at a packet with sy 1
  vkssim::PutLe(pRecord + 20, nCapacity);
  vkssim::PutLe(pRecord + 24, state.nBytesPerPacket);
  vkssim::PutLe(pRecord + 28, 1);
  if (!SendAll(request, sizeof(request)))
    return false;
  m_Attached.push_back(nCapacity);
  return true;
}

int CFakeNodeStream::WaitReady(short nEvents, int nTimeoutMs) {
  pollfd fds[2] = {{m_nSocket, nEvents, 0}, {m_nWake[0], POLLIN, 0}};
  for (;;) {
    if (m_bStop.load())
      return -1;
    const int nReady = ::poll(fds, 2, nTimeoutMs);
    if (nReady < 0 && errno == EINTR)
      continue;
    if (nReady < 0 || fds[1].revents != 0 || m_bStop.load())
      return -1;
    return (fds[0].revents & (nEvents | POLLHUP | POLLERR)) != 0 ? 1 : 0;
  }
}

bool CFakeNodeStream::Transfer(size_t nSize, short nEvents, const std::function<ssize_t(size_t nDone)> &step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TRANSFER_TIMEOUT_MS);
  for (size_t nDone = 0; nDone < nSize;) {
    const ssize_t nMoved = step(nDone);
    if (nMoved > 0) {
      nDone += static_cast<size_t>(nMoved);
      continue;
    }
    if (nMoved == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitReady(nEvents, static_cast<int>(left.count())) != 1)
      return false;
  }
  return true;
}

bool CFakeNodeStream::ReadFull(void *pData, size_t nSize) {
  uint8_t *pBytes = static_cast<uint8_t *>(pData);
  return Transfer(nSize, POLLIN,
                  [&](size_t nDone) { return ::recv(m_nSocket, pBytes + nDone, nSize - nDone, MSG_DONTWAIT); });
}

bool CFakeNodeStream::SendAll(const uint8_t *pData, size_t nSize) {
  return Transfer(nSize, POLLOUT, [&](size_t nDone) {
    return ::send(m_nSocket, pData + nDone, nSize - nDone, MSG_NOSIGNAL | MSG_DONTWAIT);
  });
}
