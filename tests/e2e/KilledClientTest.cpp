// Clients killed at any point of connect, stream and record leave the
// simulated bus usable: the next client connects, streams and records, and
// afterwards the bus holds nothing. Benchgrab stopped by SIGINT or SIGTERM
// stops its transfer and closes its output file first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchgrab/ProgramRun.h"
#include "common/TempDirectory.h"
#include "simulator/PrivateBus.h"

namespace {

constexpr uint32_t READ_DWORD = 0x2220DC, GET_MAX_SPEED = 0x222058, ALLOCATE_CHANNEL = 0x222018,
                   ALLOCATE_RESOURCES = 0x22201C, ATTACH_BUFFER = 0x2220F5;
constexpr auto PROGRAM_DEADLINE = std::chrono::seconds(60);
constexpr auto FRAMES_DEADLINE = std::chrono::seconds(30);
const char *const BENCHGRAB_ARGUMENTS[] = {"-np", "10000000", "-ch", "16", "-rate", "2000"};

enum class EClient { Record, Benchgrab };

// A program run in a directory of its own with its output in files; it
// starts only when Go is called, so that the test knows its pid first.
class CClient {
public:
  CClient(EClient client, const CTempDirectory &directory, const char *pProfiles) {
    if (client == EClient::Record) {
      m_Arguments = {VKS_RECORD_PATH, directory.File("killed.vks"), pProfiles};
    } else {
      directory.Write("settings.txt", "automatic: 0\n");
      m_Arguments.assign(std::begin(BENCHGRAB_ARGUMENTS), std::end(BENCHGRAB_ARGUMENTS));
      m_Arguments.insert(m_Arguments.begin(), BENCHGRAB_PATH);
    }
    Start(directory);
  }
  // The next client: records 50 profiles into file.
  CClient(const CTempDirectory &directory, const std::string &file) {
    m_Arguments = {VKS_RECORD_PATH, directory.File(file), "50"};
    Start(directory);
    Go();
  }
  ~CClient() {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGKILL);
      Wait();
    }
    if (m_nGo >= 0)
      ::close(m_nGo);
  }
  pid_t Pid() const { return m_Pid; }
  void Go() {
    ::close(m_nGo);
    m_nGo = -1;
  }
  // The wait status; -1 when the program did not end by the deadline (it is
  // killed then).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + PROGRAM_DEADLINE;
    int nStatus = 0;
    pid_t nDone = 0;
    while ((nDone = ::waitpid(m_Pid, &nStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (nDone != m_Pid) {
      ::kill(m_Pid, SIGKILL);
      ::waitpid(m_Pid, &nStatus, 0);
      nStatus = -1;
    }
    m_Pid = -1;
    return nStatus;
  }

private:
  void Start(const CTempDirectory &directory) {
    const std::string where = directory.Path().string(), out = directory.File("stdout.txt"),
                      err = directory.File("stderr.txt");
    std::vector<char *> argv;
    for (std::string &argument : m_Arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A sanitizer's own SIGSEGV handler would turn the signal sent into an
    // exit with a report; the client must end by the signal as built.
    std::vector<std::string> environment;
    for (char **pEntry = environ; *pEntry != nullptr; ++pEntry)
      if (std::strncmp(*pEntry, "ASAN_OPTIONS=", 13) != 0)
        environment.emplace_back(*pEntry);
    const char *pAsan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (pAsan != nullptr ? pAsan : "") + ":handle_segv=0");
    std::vector<char *> envp;
    for (std::string &entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0)
      return;
    m_Pid = ::fork();
    if (m_Pid == 0) {
      // Only calls that are safe after a fork, up to the exec.
      ::close(go[1]);
      char nByte;
      while (::read(go[0], &nByte, 1) < 0 && errno == EINTR) {
      }
      const rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const int nOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int nErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (::chdir(where.c_str()) != 0 || nOut < 0 || nErr < 0 || ::dup2(nOut, 1) < 0 || ::dup2(nErr, 2) < 0)
        ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(go[0]);
    m_nGo = go[1];
  }

  std::vector<std::string> m_Arguments;
  pid_t m_Pid = -1;
  int m_nGo = -1;
};

// Where a client is killed: at its nth request of a code (0: of any code),
// before the device answers it, or once nFrames frames have been sent to it.
struct SKillPoint {
  const char *pWhat;
  EClient Client;
  uint32_t nCode;
  uint32_t nNth;
  uint64_t nFrames;
  int nSignal;
};

void PrintTo(const SKillPoint &point, std::ostream *pStream) { *pStream << point.pWhat; }

std::string SignalName(int nSignal) {
  const char *pName = sigabbrev_np(nSignal);
  return pName != nullptr ? pName : std::to_string(nSignal);
}

class KilledClient : public ::testing::Test {
protected:
  KilledClient() : m_Scanner(m_Bus.AddScanner()) {}
  ~KilledClient() override { m_Scanner.SetRequestObserver(nullptr); }

  bool BusIsFree() {
    vkssim::CBusResources &resources = m_Bus.Bus().Resources();
    return resources.BandwidthAllocations() == 0 && resources.ChannelsAvailable() == ~0ull &&
           resources.ResourceAllocations() == 0;
  }

  // Requests that a whole recording of 50 profiles makes.
  uint32_t RequestsOfARecording() {
    std::atomic<uint32_t> nCount{0};
    m_Scanner.SetRequestObserver([&nCount](uint32_t) { nCount.fetch_add(1); });
    RecordNext("count.vks");
    m_Scanner.SetRequestObserver(nullptr);
    return nCount.load();
  }

  // Runs the client in directory and kills it at the point.
  void KillAt(const SKillPoint &point, const CTempDirectory &directory = CTempDirectory()) {
    // Killed at a request, it makes the requests of the counted recording;
    // killed at a frame, it would go on for long.
    CClient client(point.Client, directory, point.nFrames == 0 ? "50" : "100000");
    ASSERT_GT(client.Pid(), 0);
    const pid_t nPid = client.Pid();
    std::atomic<uint32_t> nSeen{0};
    std::atomic<bool> bKilled{false};
    if (point.nFrames == 0) {
      m_Scanner.SetRequestObserver([&, nPid](uint32_t nCode) {
        if ((point.nCode == 0 || nCode == point.nCode) && nSeen.fetch_add(1) + 1 == point.nNth) {
          ::kill(nPid, point.nSignal);
          bKilled.store(true);
        }
      });
    }
    const uint64_t nFramesBefore = m_Scanner.Stream().FramesSent();
    client.Go();
    if (point.nFrames > 0) {
      const auto deadline = std::chrono::steady_clock::now() + FRAMES_DEADLINE;
      while (m_Scanner.Stream().FramesSent() - nFramesBefore < point.nFrames &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(nPid, point.nSignal);
      bKilled.store(true);
    }
    const int nStatus = client.Wait();
    m_Scanner.SetRequestObserver(nullptr);
    ASSERT_TRUE(bKilled.load()) << "the client never came to the point";
    // It ended by the signal there, not by finishing or failing first.
    ASSERT_TRUE(nStatus != -1 && WIFSIGNALED(nStatus)) << "status " << nStatus;
    EXPECT_EQ(point.nSignal, WTERMSIG(nStatus));
  }

  // The next client records 50 profiles; afterwards the bus holds nothing.
  void RecordNext(const std::string &file) {
    CTempDirectory directory;
    CClient next(directory, file);
    const int nStatus = next.Wait();
    EXPECT_TRUE(nStatus != -1 && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        << "status " << nStatus << ": " << ReadFileBytes(directory.File("stdout.txt"))
        << ReadFileBytes(directory.File("stderr.txt"));
    EXPECT_NE(ReadFileBytes(directory.File("stdout.txt")).find("recorded "), std::string::npos);
    EXPECT_TRUE(BusIsFree());
  }

  CPrivateBus m_Bus;
  vkssim::CSimDevice &m_Scanner;
};

class KilledAtAPoint : public KilledClient, public ::testing::WithParamInterface<SKillPoint> {};

const SKillPoint KILL_POINTS[] = {
    {"record_connect_speed", EClient::Record, GET_MAX_SPEED, 1, 0, SIGKILL},
    {"record_connect_registers", EClient::Record, READ_DWORD, 3, 0, SIGTERM},
    {"record_bandwidth_held", EClient::Record, ALLOCATE_CHANNEL, 1, 0, SIGKILL},
    {"record_channel_held", EClient::Record, ALLOCATE_RESOURCES, 1, 0, SIGINT},
    {"record_transfer_opening", EClient::Record, ATTACH_BUFFER, 1, 0, SIGHUP},
    {"record_streaming", EClient::Record, 0, 0, 5, SIGKILL},
    {"record_recording", EClient::Record, 0, 0, 40, SIGTERM},
    {"record_recording_quit", EClient::Record, 0, 0, 40, SIGQUIT},
    {"benchgrab_channel_held", EClient::Benchgrab, ALLOCATE_RESOURCES, 1, 0, SIGKILL},
    {"benchgrab_streaming", EClient::Benchgrab, 0, 0, 8, SIGKILL},
    {"benchgrab_interrupted", EClient::Benchgrab, 0, 0, 8, SIGINT},
    {"benchgrab_terminated", EClient::Benchgrab, 0, 0, 8, SIGTERM},
};

TEST_P(KilledAtAPoint, LeavesTheBusUsable) {
  KillAt(GetParam());
  RecordNext("next.vks");
}

INSTANTIATE_TEST_SUITE_P(Points, KilledAtAPoint, ::testing::ValuesIn(KILL_POINTS),
                         [](const ::testing::TestParamInfo<SKillPoint> &info) {
                           return std::string(info.param.pWhat) + "_" + SignalName(info.param.nSignal);
                         });

const uint32_t SEEDS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Points drawn from fixed seeds over every request of a whole recording,
// from the first register read to the release after the stop.
TEST_F(KilledClient, AtRequestsDrawnFromFixedSeeds) {
  // How many requests a recording makes varies a little from run to run
  // (under a sanitizer one client made fewer than the count), so the points
  // are drawn from the first three quarters of the fewest that three
  // recordings made: every client comes to its point.
  uint32_t nFewest = RequestsOfARecording();
  for (int i = 0; i < 2; ++i)
    nFewest = std::min(nFewest, RequestsOfARecording());
  ASSERT_GT(nFewest, 20u);
  const uint32_t nRequests = nFewest * 3 / 4;
  const int SIGNALS[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGPIPE};
  for (uint32_t nSeed : SEEDS) {
    std::mt19937 random(nSeed);
    const uint32_t nNth = std::uniform_int_distribution<uint32_t>(1, nRequests)(random);
    const int nSignal = SIGNALS[std::uniform_int_distribution<size_t>(0, std::size(SIGNALS) - 1)(random)];
    SCOPED_TRACE("seed " + std::to_string(nSeed) + ": request " + std::to_string(nNth) + " of " +
                 std::to_string(nRequests) + ", " + SignalName(nSignal));
    KillAt(SKillPoint{"drawn", EClient::Record, 0, nNth, 0, nSignal});
    RecordNext("next.vks");
  }
}

// Benchgrab asked to stop by SIGINT or SIGTERM stops its transfer, gives the
// bus resources back, disconnects and closes its file with whole containers,
// then ends by that signal.
TEST_F(KilledClient, BenchgrabStopsCleanlyOnAStopSignal) {
  constexpr size_t kHeaderBytes = 36, kContainerBytes = 16 * 6 * 256;
  constexpr uint32_t FREE_RESOURCES = 0x222030, FREE_CHANNEL = 0x22202C, FREE_BANDWIDTH = 0x222028;
  for (int nSignal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(SignalName(nSignal));
    CTempDirectory directory;
    m_Scanner.Driver().ClearRequestLog();
    KillAt(SKillPoint{"stopped", EClient::Benchgrab, 0, 0, 8, nSignal}, directory);
    const std::string out = ReadFileBytes(directory.File("stdout.txt"));
    EXPECT_NE(out.find("Stopped by a signal"), std::string::npos) << out;
    EXPECT_NE(out.find("Disconnect the VKS"), std::string::npos) << out;
    std::vector<uint32_t> freed;
    for (const vkssim::SRequestRecord &request : m_Scanner.Driver().RequestLog())
      if (request.nCode == FREE_RESOURCES || request.nCode == FREE_CHANNEL || request.nCode == FREE_BANDWIDTH)
        freed.push_back(request.nCode);
    EXPECT_EQ(freed, (std::vector<uint32_t>{FREE_RESOURCES, FREE_CHANNEL, FREE_BANDWIDTH}));
    const std::vector<std::filesystem::path> files = OutputFiles(directory);
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = ReadFileBytes(files[0].string());
    ASSERT_GT(bytes.size(), kHeaderBytes);
    EXPECT_EQ(bytes.substr(0, 8), "VK03PROF");
    EXPECT_EQ((bytes.size() - kHeaderBytes) % kContainerBytes, 0u) << bytes.size();
    EXPECT_TRUE(BusIsFree());
  }
}

} // namespace
