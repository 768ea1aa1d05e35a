// Streaming throughput: PROFILE frames of 1024 points from the simulated
// scanner (bus limit lifted) through the transfer connection, the receive
// thread and a PURE_PROFILE conversion to a registered callback, against a
// reference measured in the same run: the same frames pushed through the same
// kind of socket to a reader that does nothing with them.
//
// Usage: stream_bench [frames]   (default 20000)
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FrameSource.h"
#include "SimStream.h"
#include "VKS.h"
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

// nShutter, nIdle: 10 us units; bWait: the scanner runs free and waits for
// queued buffers.
SRun RunLibrary(uint64_t nFrames, bool bWait, unsigned int nShutter, unsigned int nIdle) {
  SRun run;
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  scanner.Stream().SetWaitForBuffers(bWait);
  scanner.Stream().SetRateLimit(!bWait);
  DeviceHandle h = s_CreateVKSFirewire();
  bench::SCounted counted;
  if (s_Connect(h) != 1 || s_SetResolution(h, 1024) != 1 || s_SetProfileConfig(h, PURE_PROFILE) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, nShutter) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, nIdle) != 1 ||
      s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &bench::CountProfile, &counted) != 1) {
    std::fprintf(stderr, "set-up failed\n");
    std::exit(1);
  }
  const double dCpu = bench::CpuSeconds();
  const double dStart = Now();
  if (s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1) != static_cast<int>(FRAME_BYTES)) {
    std::fprintf(stderr, "transfer failed\n");
    std::exit(1);
  }
  while (counted.nFrames.load() < nFrames)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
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
  const SRun library = RunLibrary(nFrames, true, 1, 0);
  // A free-running scanner ten times as fast as the real bus allows.
  const SRun paced = RunLibrary(nFrames / 4, false, 10, 10);
  Print("reference: socket to a reader that only reads", reference);
  Print("library: free-running scanner, waits for buffers", library);
  Print("library: scanner at 5000 profiles/s", paced);
  std::printf("library / reference: %.2f of the profiles per second, %.2f of the CPU time per frame\n",
              (library.nFrames / library.dSeconds) / (reference.nFrames / reference.dSeconds),
              (library.dCpuSeconds / library.nFrames) / (reference.dCpuSeconds / reference.nFrames));
  return 0;
}
