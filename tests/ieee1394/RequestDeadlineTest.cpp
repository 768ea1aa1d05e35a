// A device that answers, but so slowly that every single read would keep
// within its wait: a request and a transfer frame must still end at their
// one deadline instead of lasting as long as the device dribbles.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "WireWords.h"
#include "platform/DeviceRequest.h"
#include "platform/TransferConnection.h"

using namespace vks;

namespace {

using Clock = std::chrono::steady_clock;

// Far more than the 2 s deadline, far less than the time the dribbling
// device needs for its answer.
constexpr long BOUND_MS = 6000;
constexpr int BYTE_INTERVAL_MS = 1500;

// Accepts one connection, reads one request record and sends the given
// answer one byte at a time, BYTE_INTERVAL_MS apart. Stops as soon as the
// client hangs up; every wait is bounded.
class CDribblingDevice {
public:
  explicit CDribblingDevice(std::vector<uint8_t> answer) {
    char directory[] = "/tmp/vks-deadline-XXXXXX";
    if (::mkdtemp(directory) != nullptr)
      m_Directory = directory;
    m_Path = m_Directory + "/device";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_Path.c_str(), sizeof(address.sun_path) - 1);
    m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(0, ::bind(m_nListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    EXPECT_EQ(0, ::listen(m_nListen, 4));
    m_Thread = std::thread([this, answer] { Serve(answer); });
  }
  ~CDribblingDevice() {
    m_Thread.join();
    ::close(m_nListen);
    ::unlink(m_Path.c_str());
    ::rmdir(m_Directory.c_str());
  }
  const std::string &Path() const { return m_Path; }

private:
  void Serve(const std::vector<uint8_t> &answer) {
    pollfd listening = {m_nListen, POLLIN, 0};
    if (::poll(&listening, 1, 10000) != 1)
      return;
    const int nConnection = ::accept(m_nListen, nullptr, nullptr);
    if (nConnection < 0)
      return;
    uint8_t request[12];
    size_t nHave = 0;
    while (nHave < sizeof(request)) {
      pollfd fd = {nConnection, POLLIN, 0};
      if (::poll(&fd, 1, 10000) != 1)
        break;
      const ssize_t nRead = ::recv(nConnection, request + nHave, sizeof(request) - nHave, 0);
      if (nRead <= 0)
        break;
      nHave += static_cast<size_t>(nRead);
    }
    for (size_t i = 0; nHave == sizeof(request) && i < answer.size(); ++i) {
      if (::send(nConnection, &answer[i], 1, MSG_NOSIGNAL) != 1)
        break;
      // Waiting for the client to hang up doubles as the pause between bytes.
      pollfd fd = {nConnection, POLLIN, 0};
      if (::poll(&fd, 1, BYTE_INTERVAL_MS) != 0)
        break;
    }
    ::close(nConnection);
  }

  std::string m_Directory;
  std::string m_Path;
  int m_nListen = -1;
  std::thread m_Thread;
};

} // namespace

TEST(RequestDeadline, DribbledAnswerFailsWithTimeOutAtTheRequestDeadline) {
  CDribblingDevice device(Words({0, 4}, 4));
  uint32_t nValue = 7;
  uint32_t nReturned = 99;
  const Clock::time_point start = Clock::now();
  const int nResult = SendDeviceRequest(device.Path(), 0x220004, nullptr, 0, &nValue, sizeof(nValue), &nReturned);
  const long nElapsedMs =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  EXPECT_EQ(SYSTEM_ERROR_SEM_TIMEOUT, nResult);
  EXPECT_LT(nElapsedMs, BOUND_MS);
  EXPECT_EQ(0u, nValue);
  EXPECT_EQ(0u, nReturned);
}

TEST(RequestDeadline, DribbledFrameOnTheTransferConnectionEndsAtItsDeadline) {
  CDribblingDevice device(Words({0, 8}, 8));
  CTransferConnection connection;
  ASSERT_TRUE(connection.Open(device.Path()));
  ASSERT_EQ(SYSTEM_ERROR_IO_PENDING, connection.Send(0x220004, nullptr, 0, 8));
  uint8_t output[8] = {};
  uint32_t nError = 77;
  const Clock::time_point start = Clock::now();
  const int nResult = connection.Receive(1000, output, sizeof(output), &nError);
  const long nElapsedMs =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  EXPECT_EQ(SYSTEM_ERROR_DEVICE_NOT_CONNECTED, nResult);
  EXPECT_LT(nElapsedMs, BOUND_MS);
  EXPECT_EQ(77u, nError);
  connection.Close();
}
