// Streaming throughput: PROFILE frames of 1024 points from the simulated
// scanner (bus limit lifted) through the transfer connection, the receive
// thread and a PURE_PROFILE conversion to a registered callback, against two
// references measured in the same run:
//  - the same simulated scanner to a plain reader that speaks the driver's
//    protocol as the library must (queues its buffers, reads each frame's
//    answer, queues the buffer again) and does nothing with the frames: the
//    like-for-like reference, which carries the simulator's own cost of a
//    frame and of a queued buffer as the library's run does;
//  - the same frames pushed through the same kind of socket to a reader that
//    does nothing with them, without any device protocol: what two copies
//    of the bytes through the kernel cost.
// Neither reference converts the frames; the library's PURE_PROFILE
// conversion is part of its cost here.
//
// Usage: stream_bench [frames]   (default 20000)
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FrameSource.h"
#include "SimStream.h"
#include "StreamModel.h"
#include "VKS.h"
#include "WireWords.h"
#include "simulator/PrivateBus.h"

namespace {

constexpr uint32_t FRAME_BYTES = 1024 * 64;

struct SRun {
  double dSeconds = 0;
  double dCpuSeconds = 0;
  uint64_t nFrames = 0;
  uint64_t nLost = 0;
};

using bench::Now;

// The buffers the library queues by default (one more is held as the
// published frame).
constexpr uint32_t QUEUED_BUFFERS = 19;
constexpr uint32_t STREAM_REGISTER = 0xF0F00614u;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr uint32_t ATTACH_REQUEST_BYTES = 52;
// Far longer than any run; a run that takes it has failed.
constexpr auto RUN_LIMIT = std::chrono::seconds(120);

// Counts profiles and wakes the waiting thread once nTarget have come, so
// that the wait costs no CPU of its own while the stream runs.
struct SCountedUntil {
  bench::SCounted Counted;
  uint64_t nTarget = 0;
  std::mutex Mutex;
  std::condition_variable Reached;
  bool bReached = false;

  bool WaitForTarget() {
    std::unique_lock<std::mutex> lock(Mutex);
    return Reached.wait_for(lock, RUN_LIMIT, [this] { return bReached; });
  }
};

void VKS_CDECL CountUntil(const unsigned char *pData, unsigned int nSize, void *pUser) {
  auto *pCounting = static_cast<SCountedUntil *>(pUser);
  bench::CountProfile(pData, nSize, &pCounting->Counted);
  if (pCounting->Counted.nFrames.load() == pCounting->nTarget) {
    std::lock_guard<std::mutex> lock(pCounting->Mutex);
    pCounting->bReached = true;
    pCounting->Reached.notify_one();
  }
}

// Sets the scanner up as the library runs use it: 1024 points, PURE_PROFILE,
// the given shutter and idle times (10 us units). Ends the program on failure.
DeviceHandle ConnectScanner(unsigned int nShutter, unsigned int nIdle) {
  DeviceHandle h = s_CreateVKSFirewire();
  if (s_Connect(h) != 1 || s_SetResolution(h, 1024) != 1 || s_SetProfileConfig(h, PURE_PROFILE) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, nShutter) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, nIdle) != 1) {
    std::fprintf(stderr, "set-up failed\n");
    std::exit(1);
  }
  return h;
}

// nShutter, nIdle: 10 us units; bWait: the scanner runs free and waits for
// queued buffers.
SRun RunLibrary(uint64_t nFrames, bool bWait, unsigned int nShutter, unsigned int nIdle) {
  SRun run;
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  scanner.Stream().SetWaitForBuffers(bWait);
  scanner.Stream().SetRateLimit(!bWait);
  DeviceHandle h = ConnectScanner(nShutter, nIdle);
  SCountedUntil counting;
  counting.nTarget = nFrames;
  bench::SCounted &counted = counting.Counted;
  if (s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &CountUntil, &counting) != 1) {
    std::fprintf(stderr, "set-up failed\n");
    std::exit(1);
  }
  const double dCpu = bench::CpuSeconds();
  const double dStart = Now();
  if (s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1) != static_cast<int>(FRAME_BYTES)) {
    std::fprintf(stderr, "transfer failed\n");
    std::exit(1);
  }
  if (!counting.WaitForTarget()) {
    std::fprintf(stderr, "the stream stopped\n");
    std::exit(1);
  }
  run.dSeconds = Now() - dStart;
  run.dCpuSeconds = bench::CpuSeconds() - dCpu;
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  run.nFrames = counted.nFrames.load();
  run.nLost = counted.nGaps.load();
  if (counted.nSize != 1024 * 4 + 16)
    std::fprintf(stderr, "unexpected profile size %u\n", counted.nSize);
  s_Disconnect(h);
  s_DelDevice(h);
  return run;
}

bool SendAll(int nDescriptor, const uint8_t *pData, size_t nSize) {
  while (nSize > 0) {
    const ssize_t n = ::send(nDescriptor, pData, nSize, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    pData += n;
    nSize -= static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveAll(int nDescriptor, uint8_t *pData, size_t nSize) {
  while (nSize > 0) {
    const ssize_t n = ::recv(nDescriptor, pData, nSize, 0);
    if (n <= 0)
      return false;
    pData += n;
    nSize -= static_cast<size_t>(n);
  }
  return true;
}

// One request of the driver's protocol: code, input size, output capacity,
// the input.
bool SendRequest(int nDescriptor, uint32_t nCode, const uint8_t *pInput, uint32_t nInput, uint32_t nCapacity) {
  uint8_t request[12 + ATTACH_REQUEST_BYTES] = {};
  vkssim::PutLe(&request[0], nCode);
  vkssim::PutLe(&request[4], nInput);
  vkssim::PutLe(&request[8], nCapacity);
  std::memcpy(&request[12], pInput, nInput);
  return SendAll(nDescriptor, request, 12 + nInput);
}

// The same simulated scanner to a plain reader of its transfer connection:
// it queues as many buffers as the library does, starts listening and the
// stream, then reads every frame's answer whole and queues a buffer again.
SRun RunProtocolReference(uint64_t nFrames) {
  SRun run;
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  scanner.Stream().SetWaitForBuffers(true);
  scanner.Stream().SetRateLimit(false);
  DeviceHandle h = ConnectScanner(1, 0);
  const int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, scanner.Path().c_str(), sizeof(address.sun_path) - 1);
  if (nDescriptor < 0 || ::connect(nDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "no transfer connection\n");
    std::exit(1);
  }
  // Bounds every read and write: a stream that stops ends the program.
  const timeval limit{static_cast<time_t>(RUN_LIMIT.count()), 0};
  setsockopt(nDescriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(nDescriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  uint8_t attach[ATTACH_REQUEST_BYTES] = {};
  vkssim::PutLe(&attach[8], FRAME_BYTES);
  uint8_t listen[12] = {};
  std::vector<uint8_t> answer(8 + FRAME_BYTES);
  bool bOk = true;
  for (uint32_t i = 0; i < QUEUED_BUFFERS && bOk; ++i)
    bOk = SendRequest(nDescriptor, vkssim::CODE_ATTACH_BUFFER, attach, sizeof(attach), FRAME_BYTES);
  bOk = bOk && SendRequest(nDescriptor, vkssim::CODE_START_LISTENING, listen, sizeof(listen), 0) &&
        ReceiveAll(nDescriptor, answer.data(), 8) && vkssim::Le(&answer[0]) == 0;
  const double dCpu = bench::CpuSeconds();
  const double dStart = Now();
  bOk = bOk && scanner.Registers().Write(STREAM_REGISTER, STREAM_ON) == 0;
  for (uint64_t i = 0; i < nFrames && bOk; ++i) {
    bOk = ReceiveAll(nDescriptor, answer.data(), answer.size()) && vkssim::Le(&answer[0]) == 0 &&
          vkssim::Le(&answer[4]) == FRAME_BYTES &&
          SendRequest(nDescriptor, vkssim::CODE_ATTACH_BUFFER, attach, sizeof(attach), FRAME_BYTES);
  }
  run.dSeconds = Now() - dStart;
  run.dCpuSeconds = bench::CpuSeconds() - dCpu;
  if (!bOk) {
    std::fprintf(stderr, "the protocol reference failed\n");
    std::exit(1);
  }
  run.nFrames = nFrames;
  scanner.Registers().Write(STREAM_REGISTER, 0);
  ::close(nDescriptor);
  s_Disconnect(h);
  s_DelDevice(h);
  return run;
}

// The same frames, framed as the driver answers them, over a Unix stream
// socket to a reader that only reads.
SRun RunReference(uint64_t nFrames) {
  SRun run;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    std::exit(1);
  // The buffer the simulator gives its transfer connections.
  const int nSendBuffer = vkssim::TRANSFER_SOCKET_BUFFER;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof(nSendBuffer));
  vkssim::SStreamState state{true, 4, 0, 0x00400400u, 0x00400400u, 4096, 1, 1, 0, 0};
  const double dCpu = bench::CpuSeconds();
  const double dStart = Now();
  std::thread reader([&] {
    std::vector<unsigned char> buffer(8 + FRAME_BYTES);
    for (uint64_t i = 0; i < nFrames; ++i) {
      size_t nGot = 0;
      while (nGot < buffer.size()) {
        const ssize_t n = ::recv(fds[1], buffer.data() + nGot, buffer.size() - nGot, 0);
        if (n <= 0)
          return;
        nGot += static_cast<size_t>(n);
      }
    }
  });
  vkssim::CFrameSource source;
  for (uint64_t i = 0; i < nFrames; ++i) {
    const uint8_t *pBody = nullptr;
    uint32_t nBody = 0;
    uint8_t timestamp[16];
    source.Split(state, static_cast<uint32_t>(i), i * 20000, 10000, &pBody, &nBody, timestamp);
    uint32_t header[2] = {0, FRAME_BYTES};
    iovec parts[3] = {{header, sizeof(header)}, {const_cast<uint8_t *>(pBody), nBody}, {timestamp, 16}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 3;
    size_t nLeft = sizeof(header) + nBody + 16;
    while (nLeft > 0) {
      const ssize_t n = ::sendmsg(fds[0], &message, MSG_NOSIGNAL);
      if (n <= 0)
        std::exit(1);
      nLeft -= static_cast<size_t>(n);
      // Skip what was sent (rarely a part of a frame).
      size_t nSent = static_cast<size_t>(n);
      while (message.msg_iovlen > 0 && nSent >= message.msg_iov->iov_len) {
        nSent -= message.msg_iov->iov_len;
        ++message.msg_iov;
        --message.msg_iovlen;
      }
      if (message.msg_iovlen > 0) {
        message.msg_iov->iov_base = static_cast<uint8_t *>(message.msg_iov->iov_base) + nSent;
        message.msg_iov->iov_len -= nSent;
      }
    }
  }
  reader.join();
  run.dSeconds = Now() - dStart;
  run.dCpuSeconds = bench::CpuSeconds() - dCpu;
  run.nFrames = nFrames;
  ::close(fds[0]);
  ::close(fds[1]);
  return run;
}

void Print(const char *pName, const SRun &run) {
  std::printf("%-44s %8.0f profiles/s  %6.1f MB/s  lost %llu  CPU %6.1f us/frame\n", pName, run.nFrames / run.dSeconds,
              run.nFrames * double(FRAME_BYTES) / run.dSeconds / 1e6, static_cast<unsigned long long>(run.nLost),
              run.dCpuSeconds / run.nFrames * 1e6);
}

} // namespace

int main(int argc, char **argv) {
  const uint64_t nFrames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  std::printf("%llu PROFILE frames of 1024 points (%u bytes), PURE_PROFILE callback\n",
              static_cast<unsigned long long>(nFrames), FRAME_BYTES);
  const SRun reference = RunReference(nFrames);
  const SRun protocol = RunProtocolReference(nFrames);
  const SRun library = RunLibrary(nFrames, true, 1, 0);
  // A free-running scanner ten times as fast as the real bus allows.
  const SRun paced = RunLibrary(nFrames / 4, false, 10, 10);
  Print("reference: socket to a reader that only reads", reference);
  Print("reference: simulator to a plain protocol reader", protocol);
  Print("library: free-running scanner, waits for buffers", library);
  Print("library: scanner at 5000 profiles/s", paced);
  const auto ratios = [&](const char *pName, const SRun &base) {
    std::printf("library / %s: %.2f of the profiles per second, %.2f of the CPU time per frame\n", pName,
                (library.nFrames / library.dSeconds) / (base.nFrames / base.dSeconds),
                (library.dCpuSeconds / library.nFrames) / (base.dCpuSeconds / base.nFrames));
  };
  ratios("protocol reference", protocol);
  ratios("socket reference", reference);
  return 0;
}
