// Isochronous resources that a client process holds are given back when the
// process ends, however it ends, and only then; a client in the simulator's
// own process keeps what it holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "PrivateBus.h"
#include "platform/DeviceRequest.h"

using namespace vkssim;

namespace {

constexpr uint32_t ALLOCATE_BANDWIDTH = 0x222014, ALLOCATE_CHANNEL = 0x222018, ALLOCATE_RESOURCES = 0x22201C;
constexpr uint32_t CHANNEL = 5;
constexpr uint64_t ALL_CHANNELS = ~0ull;

// One request on the wire, laid out before a fork: the child only writes it
// and reads the answer, with calls that are safe after a fork.
struct SWireRequest {
  uint8_t Bytes[12 + 32];
  size_t nSize;
  uint32_t nCapacity;
};

SWireRequest MakeRequest(uint32_t nCode, std::initializer_list<uint32_t> words, uint32_t nCapacity) {
  SWireRequest request{};
  uint32_t header[3] = {nCode, static_cast<uint32_t>(4 * words.size()), nCapacity};
  std::memcpy(request.Bytes, header, sizeof(header)); // the wire is little-endian, as this machine
  size_t nOffset = sizeof(header);
  for (uint32_t nWord : words) {
    std::memcpy(request.Bytes + nOffset, &nWord, 4);
    nOffset += 4;
  }
  request.nSize = nOffset;
  request.nCapacity = nCapacity;
  return request;
}

// In the child: true when the device answered the request with success.
bool Carry(const sockaddr_un &address, const SWireRequest &request) {
  const int nSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (nSocket < 0 || ::connect(nSocket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
    return false;
  uint8_t answer[8 + 32];
  bool bOk = ::send(nSocket, request.Bytes, request.nSize, MSG_NOSIGNAL) == static_cast<ssize_t>(request.nSize);
  size_t nHave = 0;
  while (bOk && nHave < 8 + request.nCapacity) {
    const ssize_t nRead = ::recv(nSocket, answer + nHave, sizeof(answer) - nHave, 0);
    bOk = nRead > 0;
    nHave += bOk ? static_cast<size_t>(nRead) : 0;
  }
  ::close(nSocket);
  uint32_t nError = 1;
  std::memcpy(&nError, answer, 4);
  return bOk && nError == 0;
}

enum class EEnd { Exit, Kill, Terminate, Abort };

class ClientEnd : public ::testing::Test {
protected:
  CPrivateBus m_Bus;
  CSimDevice &m_Scanner = m_Bus.AddScanner();
  CBusResources &Resources() { return m_Bus.Bus().Resources(); }

  // The requests of one client that then holds bandwidth, channel CHANNEL
  // and receive resources.
  std::vector<SWireRequest> AllocatingRequests() {
    return {MakeRequest(ALLOCATE_BANDWIDTH, {4096, 4, 0, 0, 0}, 20),
            MakeRequest(ALLOCATE_CHANNEL, {CHANNEL, 0, 0, 0}, 16),
            MakeRequest(ALLOCATE_RESOURCES, {4, 1, CHANNEL, 4096, 20, 8192, 1, 0}, 32)};
  }

  // A child process that carries out the requests, tells the test through
  // *pReady (1: all succeeded), waits until the test closes *pHold and then
  // ends as given. Returns its pid.
  pid_t StartClient(const std::vector<SWireRequest> &requests, EEnd end, int *pReady, int *pHold) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_Scanner.Path().c_str(), sizeof(address.sun_path) - 1);
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0)
      return -1;
    const pid_t nPid = ::fork();
    if (nPid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char nAllDone = 1;
      for (const SWireRequest &request : requests)
        if (!Carry(address, request))
          nAllDone = 0;
      [[maybe_unused]] ssize_t nWritten = ::write(ready[1], &nAllDone, 1);
      char nByte;
      [[maybe_unused]] ssize_t nRead = ::read(hold[0], &nByte, 1);
      switch (end) {
      case EEnd::Exit: ::_exit(0);
      case EEnd::Kill: ::kill(::getpid(), SIGKILL); break;
      case EEnd::Terminate: ::kill(::getpid(), SIGTERM); break;
      case EEnd::Abort: ::signal(SIGABRT, SIG_DFL); ::abort();
      }
      ::_exit(3);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    *pReady = ready[0];
    *pHold = hold[1];
    return nPid;
  }

  bool BusIsFree() {
    return Resources().BandwidthAllocations() == 0 && Resources().ChannelsAvailable() == ALL_CHANNELS &&
           Resources().ResourceAllocations() == 0;
  }
};

} // namespace

TEST_F(ClientEnd, WhatAnEndedProcessHeldIsGivenBackAndOnlyThen) {
  const struct {
    const char *pWhat;
    EEnd End;
    int nSignal; // what ended it; 0: an exit
  } cases[] = {
      {"exits without freeing", EEnd::Exit, 0},
      {"is killed", EEnd::Kill, SIGKILL},
      {"is terminated", EEnd::Terminate, SIGTERM},
      {"aborts", EEnd::Abort, SIGABRT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pWhat);
    ASSERT_TRUE(BusIsFree());
    int nReady = -1, nHold = -1;
    const pid_t nPid = StartClient(AllocatingRequests(), c.End, &nReady, &nHold);
    ASSERT_GT(nPid, 0);
    char nAllDone = 0;
    ASSERT_EQ(1, ::read(nReady, &nAllDone, 1));
    EXPECT_EQ(1, nAllDone);
    // Held while the client lives.
    EXPECT_EQ(1u, Resources().BandwidthAllocations());
    EXPECT_EQ(ALL_CHANNELS & ~(1ull << CHANNEL), Resources().ChannelsAvailable());
    EXPECT_EQ(1u, Resources().ResourceAllocations());
    ::close(nHold);
    int nStatus = 0;
    ASSERT_EQ(nPid, ::waitpid(nPid, &nStatus, 0));
    ::close(nReady);
    if (c.nSignal != 0) {
      ASSERT_TRUE(WIFSIGNALED(nStatus));
      EXPECT_EQ(c.nSignal, WTERMSIG(nStatus));
    } else {
      ASSERT_TRUE(WIFEXITED(nStatus));
    }
    EXPECT_TRUE(BusIsFree());
    // And the next client gets the same channel.
    uint32_t nGranted = 0;
    uint64_t nMask = 0;
    EXPECT_EQ(0u, Resources().AllocateChannel(CHANNEL, &nGranted, &nMask));
    EXPECT_EQ(0u, Resources().FreeChannel(CHANNEL));
  }
}

TEST_F(ClientEnd, AZombieThatNobodyReapedHoldsNothing) {
  int nReady = -1, nHold = -1;
  const pid_t nPid = StartClient(AllocatingRequests(), EEnd::Kill, &nReady, &nHold);
  ASSERT_GT(nPid, 0);
  char nAllDone = 0;
  ASSERT_EQ(1, ::read(nReady, &nAllDone, 1));
  ASSERT_EQ(1, nAllDone);
  ::close(nHold);
  // Ended, not reaped: waitid with WNOWAIT leaves it a zombie.
  siginfo_t info{};
  ASSERT_EQ(0, ::waitid(P_PID, static_cast<id_t>(nPid), &info, WEXITED | WNOWAIT));
  EXPECT_TRUE(BusIsFree());
  int nStatus = 0;
  ::waitpid(nPid, &nStatus, 0);
  ::close(nReady);
}

TEST_F(ClientEnd, AClientInTheSimulatorsOwnProcessKeepsWhatItHolds) {
  for (const SWireRequest &request : AllocatingRequests()) {
    std::vector<uint8_t> out(request.nCapacity);
    uint32_t nReturned = 0, nCode = 0;
    std::memcpy(&nCode, request.Bytes, 4);
    ASSERT_EQ(0, vks::SendDeviceRequest(m_Scanner.Path(), nCode, request.Bytes + 12,
                                        static_cast<uint32_t>(request.nSize - 12), out.data(), request.nCapacity,
                                        &nReturned));
  }
  EXPECT_EQ(1u, Resources().BandwidthAllocations());
  EXPECT_EQ(ALL_CHANNELS & ~(1ull << CHANNEL), Resources().ChannelsAvailable());
  EXPECT_EQ(1u, Resources().ResourceAllocations());
}
