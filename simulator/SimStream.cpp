#include "SimStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "FrameSource.h"
#include "SimErrors.h"
#include "WireWords.h"

namespace vkssim {

namespace {

constexpr uint32_t ATTACH_REQUEST_BYTES = 52;
constexpr uint32_t START_LISTENING_BYTES = 12;
constexpr uint32_t STOP_LISTENING_BYTES = 8;
constexpr uint32_t MAX_REQUEST_INPUT = 65536;
constexpr uint64_t NS_PER_MS = 1000000ull;
constexpr uint64_t NS_PER_TICK = 10000ull;   // shutter and idle time unit, 10 us
constexpr uint64_t NS_PER_CYCLE = 125000ull; // one isochronous cycle
// How often an idle scanner looks for shots requested meanwhile.
constexpr uint64_t SHOT_POLL_NS = 2 * NS_PER_MS;
constexpr uint64_t REQUEST_TIMEOUT_MS = 2000;

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct SQueuedBuffer {
  uint32_t nCapacity;
  uint64_t nAttachedNs;
};

// One transfer connection's socket, with waits that end when the stream stops.
class CWire {
public:
  CWire(int nDescriptor, int nWake) : m_nDescriptor(nDescriptor), m_nWake(nWake) {}

  // 1 readable, 0 time-out, -1 stop or closed. Nanoseconds, so that frames
  // a few microseconds apart keep their pace.
  int WaitReadable(uint64_t nTimeoutNs) {
    if (m_nEnd > m_nStart)
      return 1;
    pollfd fds[2] = {{m_nDescriptor, POLLIN, 0}, {m_nWake, POLLIN, 0}};
    const timespec timeout{static_cast<time_t>(nTimeoutNs / 1000000000ull),
                           static_cast<long>(nTimeoutNs % 1000000000ull)};
    for (;;) {
      const int nReady = ::ppoll(fds, 2, &timeout, nullptr);
      if (nReady < 0 && errno == EINTR)
        continue;
      if (nReady < 0 || fds[1].revents != 0)
        return -1;
      if (nReady == 0)
        return 0;
      return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    }
  }

  // Requests are small records; they are read in chunks, which saves a call
  // per request when several have come.
  bool ReadFull(void *pData, size_t nSize) {
    uint8_t *pBytes = static_cast<uint8_t *>(pData);
    while (nSize > 0) {
      if (m_nEnd > m_nStart) {
        const size_t nTaken = std::min(nSize, m_nEnd - m_nStart);
        std::memcpy(pBytes, m_Chunk + m_nStart, nTaken);
        m_nStart += nTaken;
        pBytes += nTaken;
        nSize -= nTaken;
        continue;
      }
      const ssize_t nRead = ::recv(m_nDescriptor, m_Chunk, sizeof(m_Chunk), MSG_DONTWAIT);
      if (nRead < 0 && errno == EINTR)
        continue;
      if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (WaitReadable(REQUEST_TIMEOUT_MS * NS_PER_MS) != 1)
          return false;
        continue;
      }
      if (nRead <= 0)
        return false;
      m_nStart = 0;
      m_nEnd = static_cast<size_t>(nRead);
    }
    return true;
  }

  // Sends every part; waits while the reader is behind. False when the
  // connection is gone or the stream stops.
  bool Send(iovec *pParts, int nParts) {
    while (nParts > 0) {
      msghdr message{};
      message.msg_iov = pParts;
      message.msg_iovlen = static_cast<size_t>(nParts);
      const ssize_t nSent = ::sendmsg(m_nDescriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (nSent < 0) {
        if (errno == EINTR)
          continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
          return false;
        pollfd fds[2] = {{m_nDescriptor, POLLOUT, 0}, {m_nWake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
          return false;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0)
          return false;
        continue;
      }
      size_t nLeft = static_cast<size_t>(nSent);
      while (nParts > 0 && nLeft >= pParts->iov_len) {
        nLeft -= pParts->iov_len;
        ++pParts;
        --nParts;
      }
      if (nParts > 0) {
        pParts->iov_base = static_cast<uint8_t *>(pParts->iov_base) + nLeft;
        pParts->iov_len -= nLeft;
      }
    }
    return true;
  }

  bool Answer(uint32_t nError) {
    uint8_t header[8];
    PutLe(&header[0], nError);
    PutLe(&header[4], 0);
    iovec part{header, sizeof(header)};
    return Send(&part, 1);
  }

private:
  int m_nDescriptor;
  int m_nWake;
  uint8_t m_Chunk[4096];
  size_t m_nStart = 0;
  size_t m_nEnd = 0;
};

} // namespace

bool IsTransferCode(uint32_t nCode) {
  return nCode == CODE_ATTACH_BUFFER || nCode == CODE_START_LISTENING || nCode == CODE_STOP_LISTENING;
}

struct CSimStream::SConnection {
  int nDescriptor = -1;
  std::thread Thread;
  std::atomic<bool> bDone{false};
};

CSimStream::CSimStream(CScannerRegisters &registers, std::function<void()> leaveBus)
    : m_Registers(registers), m_LeaveBus(std::move(leaveBus)) {
  if (::pipe2(m_nWake, O_CLOEXEC) != 0)
    m_nWake[0] = m_nWake[1] = -1;
  // The profile counter at the time of the write decides which profile
  // first shows a new CMM trigger setting.
  m_Registers.SetCmmTriggerObserver([this](uint32_t nRegister) { m_Cmm.Write(nRegister, m_ProfileCounter.load()); });
}

CSimStream::~CSimStream() {
  m_Registers.SetCmmTriggerObserver(nullptr);
  Stop();
  for (int nDescriptor : m_nWake)
    if (nDescriptor >= 0)
      ::close(nDescriptor);
}

void CSimStream::Adopt(int nDescriptor, uint32_t nCode, const std::vector<uint8_t> &input, uint32_t nCapacity) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto it = m_Connections.begin(); it != m_Connections.end();) {
    if ((*it)->bDone.load()) {
      (*it)->Thread.join();
      it = m_Connections.erase(it);
    } else {
      ++it;
    }
  }
  auto pConnection = std::make_unique<SConnection>();
  pConnection->nDescriptor = nDescriptor;
  SConnection *pRaw = pConnection.get();
  m_Connections.push_back(std::move(pConnection));
  pRaw->Thread = std::thread(&CSimStream::Serve, this, pRaw, nCode, input, nCapacity);
}

void CSimStream::ShortenFrames(uint32_t nEvery, uint32_t nBytes) {
  std::lock_guard<std::mutex> lock(m_ShortMutex);
  m_ShortEvery = nEvery;
  m_ShortBytes = nBytes;
  m_ShortCount = 0;
}

bool CSimStream::NextFrameShort(uint32_t *pBytes) {
  std::lock_guard<std::mutex> lock(m_ShortMutex);
  if (m_ShortEvery == 0 || ++m_ShortCount % m_ShortEvery != 0)
    return false;
  *pBytes = m_ShortBytes;
  return true;
}

void CSimStream::Stop() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Connections.empty())
    return;
  const char nByte = 1;
  [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
  for (auto &pConnection : m_Connections)
    pConnection->Thread.join();
  m_Connections.clear();
  char nDrain;
  [[maybe_unused]] ssize_t nRead = ::read(m_nWake[0], &nDrain, 1);
}

void CSimStream::Serve(SConnection *pConnection, uint32_t nCode, std::vector<uint8_t> input, uint32_t nCapacity) {
  // Room for a few frames on the way, as a bus controller's FIFO would have.
  const int nSendBuffer = TRANSFER_SOCKET_BUFFER;
  ::setsockopt(pConnection->nDescriptor, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof(nSendBuffer));
  CWire wire(pConnection->nDescriptor, m_nWake[0]);
  CFrameSource source(&m_Cmm);
  std::deque<SQueuedBuffer> queued;
  std::vector<uint8_t> padding;
  bool bListening = false;
  uint64_t nListenNs = 0;
  uint64_t nNextFrameNs = 0;

  auto stopListening = [&] {
    if (bListening)
      m_Listening.fetch_sub(1);
    bListening = false;
  };
  // Carries out one request; false when the connection must end.
  auto handle = [&](uint32_t nRequest, const std::vector<uint8_t> &record, uint32_t nOutput) {
    switch (nRequest) {
    case CODE_ATTACH_BUFFER:
      if (record.size() != ATTACH_REQUEST_BYTES || Le(&record[8]) > nOutput)
        return wire.Answer(SIM_ERROR_INVALID_PARAMETER);
      queued.push_back(SQueuedBuffer{nOutput, NowNs()});
      return true; // answered when a frame or the time-out comes
    case CODE_START_LISTENING:
      if (record.size() != START_LISTENING_BYTES)
        return wire.Answer(SIM_ERROR_INVALID_PARAMETER);
      if (!bListening)
        m_Listening.fetch_add(1);
      bListening = true;
      nListenNs = nNextFrameNs = NowNs();
      return wire.Answer(SIM_OK);
    case CODE_STOP_LISTENING:
      if (record.size() != STOP_LISTENING_BYTES)
        return wire.Answer(SIM_ERROR_INVALID_PARAMETER);
      for (; !queued.empty(); queued.pop_front())
        if (!wire.Answer(SIM_ERROR_OPERATION_ABORTED))
          return false;
      stopListening();
      return wire.Answer(SIM_OK);
    default: return wire.Answer(SIM_ERROR_INVALID_FUNCTION);
    }
  };
  // Sends the next frame into the oldest queued buffer.
  auto sendFrame = [&](const SStreamState &state, uint32_t nProfile, uint64_t nTimeNs, uint64_t nPeriodNs,
                       uint64_t nShutterNs) {
    const uint32_t nBuffer = queued.front().nCapacity;
    queued.pop_front();
    const uint32_t nFrame = CFrameSource::FrameBytes(state);
    uint32_t nShort = 0;
    if (NextFrameShort(&nShort) && nShort < nFrame) {
      // The head of the frame only: the answer is as long as what came.
      m_FramesShortened.fetch_add(1);
      const uint32_t nData = std::min(nShort, nBuffer);
      uint8_t header[8];
      PutLe(&header[0], SIM_OK);
      PutLe(&header[4], nData);
      const std::vector<uint8_t> &frame = source.Frame(state, nProfile, nTimeNs, nPeriodNs, nShutterNs);
      iovec parts[2] = {iovec{header, sizeof(header)}, iovec{const_cast<uint8_t *>(frame.data()), nData}};
      return wire.Send(parts, nData > 0 ? 2 : 1);
    }
    const uint32_t nData = std::min(nFrame, nBuffer);
    // Unless asked otherwise, the answer fills the buffer, as the driver's does.
    const uint32_t nAnswer = m_bPadFrames.load() ? nBuffer : nData;
    uint8_t header[8];
    PutLe(&header[0], SIM_OK);
    PutLe(&header[4], nAnswer);
    if (padding.size() < nAnswer - nData)
      padding.assign(nAnswer - nData, 0);
    iovec parts[4];
    int nParts = 0;
    parts[nParts++] = iovec{header, sizeof(header)};
    uint8_t timestamp[TIMESTAMP_BYTES];
    if (state.nMode == 7 || nFrame < TIMESTAMP_BYTES || nData < nFrame) {
      const std::vector<uint8_t> &frame = source.Frame(state, nProfile, nTimeNs, nPeriodNs, nShutterNs);
      parts[nParts++] = iovec{const_cast<uint8_t *>(frame.data()), nData};
    } else {
      const uint8_t *pBody = nullptr;
      uint32_t nBody = 0;
      source.Split(state, nProfile, nTimeNs, nShutterNs, &pBody, &nBody, timestamp);
      parts[nParts++] = iovec{const_cast<uint8_t *>(pBody), nBody};
      parts[nParts++] = iovec{timestamp, TIMESTAMP_BYTES};
    }
    if (nAnswer > nData)
      parts[nParts++] = iovec{padding.data(), nAnswer - nData};
    return wire.Send(parts, nParts);
  };

  std::vector<uint8_t> request;
  bool bOpen = handle(nCode, input, nCapacity);
  while (bOpen) {
    uint64_t nNow = NowNs();
    uint64_t nWaitNs = 100 * NS_PER_MS;
    if (bListening) {
      const SStreamState state = m_Registers.StreamState();
      const uint32_t nProfiles = CFrameSource::ProfilesPerFrame(state);
      const uint64_t nShutterNs = std::max<uint64_t>(1, state.nShutter) * NS_PER_TICK;
      const uint64_t nProfilePeriodNs = nShutterNs + state.nIdle * NS_PER_TICK;
      const bool bPaced = m_bRateLimit.load();
      uint64_t nFramePeriodNs = bPaced ? nProfilePeriodNs * nProfiles : 0;
      if (m_bBusLimit.load() && state.nBytesPerPacket > 0) {
        const uint64_t nPackets = (CFrameSource::FrameBytes(state) + state.nBytesPerPacket - 1) / state.nBytesPerPacket;
        nFramePeriodNs = std::max(nFramePeriodNs, nPackets * NS_PER_CYCLE);
      }
      // Frames that are due: each fills a buffer or is lost.
      while (bOpen && nNow >= nNextFrameNs) {
        if (!state.bStreaming && m_Registers.PendingShots() == 0) {
          nNextFrameNs = nNow; // ready for the next shot
          nWaitNs = std::min(nWaitNs, SHOT_POLL_NS);
          break;
        }
        uint32_t nTimeOuts = m_TimeOutBuffers.load();
        if (!queued.empty() && nTimeOuts > 0 && m_TimeOutBuffers.compare_exchange_strong(nTimeOuts, nTimeOuts - 1)) {
          queued.pop_front();
          bOpen = wire.Answer(SIM_ERROR_SEM_TIMEOUT);
          continue;
        }
        uint32_t nDrops = m_DropFrames.load();
        const bool bDrop = nDrops > 0 && m_DropFrames.compare_exchange_strong(nDrops, nDrops - 1);
        if (!bDrop && queued.empty() && (m_bWaitForBuffers.load() || !bPaced)) {
          nNextFrameNs = nNow; // held back until a buffer comes
          break;
        }
        if (!state.bStreaming)
          m_Registers.TakeShot();
        const uint32_t nProfile = m_ProfileCounter.fetch_add(nProfiles);
        if (!bPaced && bDrop) {
          m_FramesLost.fetch_add(1);
          continue;
        }
        if (bDrop || queued.empty()) {
          m_FramesLost.fetch_add(1);
        } else {
          bOpen = sendFrame(state, nProfile, nNextFrameNs, nProfilePeriodNs, nShutterNs);
          m_FramesSent.fetch_add(1);
          uint32_t nLeft = m_RemoveAfterFrames.load();
          if (nLeft > 0 && m_RemoveAfterFrames.compare_exchange_strong(nLeft, nLeft - 1) && nLeft == 1) {
            if (m_LeaveBus)
              m_LeaveBus();
            bOpen = false;
          }
        }
        nNextFrameNs += nFramePeriodNs;
      }
      if (nNextFrameNs > nNow)
        nWaitNs = std::min(nWaitNs, nNextFrameNs - nNow);
    }
    // Queued buffers that waited too long for a frame.
    const uint64_t nTimeoutNs = m_ReceiveTimeoutMs.load() * NS_PER_MS;
    while (bOpen && !queued.empty()) {
      const uint64_t nDeadline = std::max(queued.front().nAttachedNs, nListenNs) + nTimeoutNs;
      if (nNow < nDeadline) {
        nWaitNs = std::min(nWaitNs, nDeadline - nNow);
        break;
      }
      queued.pop_front();
      bOpen = wire.Answer(SIM_ERROR_SEM_TIMEOUT);
    }
    if (!bOpen)
      break;
    const int nReady = wire.WaitReadable(nWaitNs);
    if (nReady < 0)
      break;
    if (nReady == 0)
      continue;
    // Every request that has come is handled before the next frame.
    do {
      uint8_t header[12];
      if (!wire.ReadFull(header, sizeof(header)))
        bOpen = false;
      const uint32_t nInput = bOpen ? Le(&header[4]) : 0;
      if (nInput > MAX_REQUEST_INPUT)
        bOpen = false;
      request.resize(bOpen ? nInput : 0);
      if (bOpen && nInput > 0 && !wire.ReadFull(request.data(), request.size()))
        bOpen = false;
      if (bOpen)
        bOpen = handle(Le(&header[0]), request, Le(&header[8]));
    } while (bOpen && wire.WaitReadable(0) == 1);
  }
  stopListening();
  ::close(pConnection->nDescriptor);
  pConnection->bDone.store(true);
}

} // namespace vkssim
