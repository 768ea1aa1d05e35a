/*
 * Serves transfer connections, each on its own thread, which alternates between letting its
 * session advance and handling the requests that have come. Socket calls do not block; waiting is
 * done in polls that also watch a wake pipe shared by the connections. Stop writes one byte to
 * that pipe, joins the threads and takes the byte out again. The mutex guards the connection list,
 * which the serving threads do not touch.
 */
#include "SimStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "SimErrors.h"
#include "StreamSession.h"
#include "WireWords.h"

namespace vkssim {

namespace {

constexpr uint32_t MAX_REQUEST_INPUT = 65536;
constexpr uint64_t NS_PER_MS = 1000000ull;
// Limits each wait for the rest of a request that has begun, not the request as a whole.
constexpr uint64_t REQUEST_TIMEOUT_MS = 2000;

// One transfer connection's socket, with waits that end when the stream stops.
class CWire {
public:
  CWire(int nDescriptor, int nWake) : m_nDescriptor(nDescriptor), m_nWake(nWake) {}

  // 1 readable, 0 time-out, -1 stop or closed. Nanoseconds, so that frames
  // a few microseconds apart keep their pace.
  int WaitReadable(uint64_t nTimeoutNs) {
    // Bytes already in the chunk are invisible to poll; without this test a buffered request would
    // wait until more data came.
    if (m_nEnd > m_nStart)
      return 1;
    pollfd fds[2] = {{m_nDescriptor, POLLIN, 0}, {m_nWake, POLLIN, 0}};
    // 1500000000 ns becomes 1 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(nTimeoutNs / 1000000000ull),
                           static_cast<long>(nTimeoutNs % 1000000000ull)};
    for (;;) {
      const int nReady = ::ppoll(fds, 2, &timeout, nullptr);
      if (nReady < 0 && errno == EINTR)
        continue;
      // The wake pipe is tested before the socket, so a stop wins over waiting requests. Its byte
      // is left unread for the other connections.
      if (nReady < 0 || fds[1].revents != 0)
        return -1;
      if (nReady == 0)
        return 0;
      // A hang-up counts as readable, so that the next recv reports the end.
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
      // The chunk is used up here, so it may be overwritten. The call must not block, since only
      // WaitReadable notices a stop.
      const ssize_t nRead = ::recv(m_nDescriptor, m_Chunk, sizeof(m_Chunk), MSG_DONTWAIT);
      if (nRead < 0 && errno == EINTR)
        continue;
      if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (WaitReadable(REQUEST_TIMEOUT_MS * NS_PER_MS) != 1)
          return false;
        continue;
      }
      // Zero means the peer has closed; a half-read request is dropped.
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
    // Uses up the caller's array: pParts and its entries are advanced past what has been sent.
    while (nParts > 0) {
      msghdr message{};
      message.msg_iov = pParts;
      message.msg_iovlen = static_cast<size_t>(nParts);
      // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that could end the
      // process.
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
      // With parts of 8 and 100 bytes and 50 sent, the first is finished and the second goes on at
      // byte 42 with 58 left. Empty parts are skipped as well.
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
  // m_nStart to m_nEnd is the unread part of the chunk; equal values mean it is empty.
  size_t m_nStart = 0;
  size_t m_nEnd = 0;
};

// The answers of a session, written to its connection in the order they
// come: every one a header (error, output size) and its output bytes.
class CWireAnswers final : public IStreamAnswers {
public:
  explicit CWireAnswers(CWire &wire) : m_Wire(wire) {}

  bool AnswerRequest(uint32_t nError) override { return m_Wire.Answer(nError); }
  bool AnswerBuffer(uint32_t nError) override { return m_Wire.Answer(nError); }
  bool AnswerFrame(const SFramePart *pParts, int nParts, uint32_t nPadding) override {
    // The announced size includes the padding: parts of 600 and 400 bytes with 24 of padding give
    // 1024.
    uint32_t nSize = nPadding;
    for (int i = 0; i < nParts; ++i)
      nSize += pParts[i].nSize;
    uint8_t header[8];
    PutLe(&header[0], SIM_OK);
    PutLe(&header[4], nSize);
    // The zero bytes are kept between frames and grow only when a frame needs more.
    if (m_Padding.size() < nPadding)
      m_Padding.assign(nPadding, 0);
    iovec parts[4];
    int nCount = 0;
    parts[nCount++] = iovec{header, sizeof(header)};
    // The slots hold the header, up to two frame parts and the padding. The cast is needed because
    // iovec has no const pointer; sending only reads the data.
    for (int i = 0; i < nParts && nCount < 3; ++i)
      parts[nCount++] = iovec{const_cast<uint8_t *>(pParts[i].pData), pParts[i].nSize};
    if (nPadding > 0)
      parts[nCount++] = iovec{m_Padding.data(), nPadding};
    return m_Wire.Send(parts, nCount);
  }

private:
  CWire &m_Wire;
  std::vector<uint8_t> m_Padding;
};

} // namespace

struct CSimStream::SConnection {
  int nDescriptor = -1;
  std::thread Thread;
  std::atomic<bool> bDone{false};
};

CSimStream::CSimStream(CStreamModel &model) : m_Model(model) {
  if (::pipe2(m_nWake, O_CLOEXEC) != 0)
    m_nWake[0] = m_nWake[1] = -1;
}

CSimStream::~CSimStream() {
  // The threads poll the pipe, so they must have ended before it is closed.
  Stop();
  for (int nDescriptor : m_nWake)
    if (nDescriptor >= 0)
      ::close(nDescriptor);
}

void CSimStream::Adopt(int nDescriptor, uint32_t nCode, const std::vector<uint8_t> &input, uint32_t nCapacity) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // Finished threads are joined here, so the list does not grow with connections long gone.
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
  // The object stays at its address when the pointer moves into the vector or the vector grows, so
  // the thread may keep pRaw.
  SConnection *pRaw = pConnection.get();
  m_Connections.push_back(std::move(pConnection));
  pRaw->Thread = std::thread(&CSimStream::Serve, this, pRaw, nCode, input, nCapacity);
}

// Must not run on a connection's own thread, which would then join itself.
void CSimStream::Stop() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Connections.empty())
    return;
  const char nByte = 1;
  // One byte is enough for all the threads, because none of them reads it and the pipe stays
  // readable.
  [[maybe_unused]] ssize_t nWritten = ::write(m_nWake[1], &nByte, 1);
  for (auto &pConnection : m_Connections)
    pConnection->Thread.join();
  m_Connections.clear();
  // Taken out only after the joins; a byte left behind would end connections adopted later at
  // their first wait.
  char nDrain;
  [[maybe_unused]] ssize_t nRead = ::read(m_nWake[0], &nDrain, 1);
}

void CSimStream::Serve(SConnection *pConnection, uint32_t nCode, std::vector<uint8_t> input, uint32_t nCapacity) {
  // Room for a few frames on the way, as a bus controller's FIFO would have.
  const int nSendBuffer = TRANSFER_SOCKET_BUFFER;
  ::setsockopt(pConnection->nDescriptor, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof(nSendBuffer));
  CWire wire(pConnection->nDescriptor, m_nWake[0]);
  CWireAnswers answers(wire);
  {
    // The inner scope destroys the session while its socket is still open.
    CStreamSession session(m_Model, answers);
    std::vector<uint8_t> request;
    bool bOpen = session.Handle(nCode, input, nCapacity);
    while (bOpen) {
      uint64_t nWaitNs = 0;
      // Sets how long to wait for a request before the session must advance again; a time-out
      // below leads straight back here.
      if (!session.Advance(&nWaitNs))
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
        // The header holds the code at 0, the input size at 4 and the output capacity at 8. The
        // size is checked before memory is reserved for it.
        const uint32_t nInput = bOpen ? Le(&header[4]) : 0;
        if (nInput > MAX_REQUEST_INPUT)
          bOpen = false;
        request.resize(bOpen ? nInput : 0);
        if (bOpen && nInput > 0 && !wire.ReadFull(request.data(), request.size()))
          bOpen = false;
        if (bOpen)
          bOpen = session.Handle(Le(&header[0]), request, Le(&header[8]));
      } while (bOpen && wire.WaitReadable(0) == 1);
    }
  }
  ::close(pConnection->nDescriptor);
  // Set last, so that the join in Adopt has only the thread's return to wait for.
  pConnection->bDone.store(true);
}

} // namespace vkssim
