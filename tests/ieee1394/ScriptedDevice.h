#pragma once
// A device on a socket of its own that accepts one connection, reads one
// request record and writes a scripted answer in pieces, pausing between
// them; it stops as soon as the client hangs up, and every wait is bounded.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class CScriptedDevice {
public:
  // nPiece bytes a write (0: all at once), nPauseMs after each.
  CScriptedDevice(std::vector<uint8_t> answer, size_t nPiece, int nPauseMs) {
    char directory[] = "/tmp/vks-device-XXXXXX";
    if (::mkdtemp(directory) != nullptr)
      m_Directory = directory;
    m_Path = m_Directory + "/device";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_Path.c_str(), sizeof(address.sun_path) - 1);
    m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(0, ::bind(m_nListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    EXPECT_EQ(0, ::listen(m_nListen, 4));
    m_Thread = std::thread([this, answer, nPiece, nPauseMs] { Serve(answer, nPiece, nPauseMs); });
  }
  ~CScriptedDevice() {
    m_Thread.join();
    ::close(m_nListen);
    ::unlink(m_Path.c_str());
    ::rmdir(m_Directory.c_str());
  }
  CScriptedDevice(const CScriptedDevice &) = delete;
  CScriptedDevice &operator=(const CScriptedDevice &) = delete;
  const std::string &Path() const { return m_Path; }

private:
  static constexpr int WAIT_MS = 10000;

  void Serve(const std::vector<uint8_t> &answer, size_t nPiece, int nPauseMs) {
    pollfd listening = {m_nListen, POLLIN, 0};
    if (::poll(&listening, 1, WAIT_MS) != 1)
      return;
    const int nConnection = ::accept(m_nListen, nullptr, nullptr);
    if (nConnection < 0)
      return;
    uint8_t request[12];
    size_t nHave = 0;
    while (nHave < sizeof(request)) {
      pollfd fd = {nConnection, POLLIN, 0};
      if (::poll(&fd, 1, WAIT_MS) != 1)
        break;
      const ssize_t nRead = ::recv(nConnection, request + nHave, sizeof(request) - nHave, 0);
      if (nRead <= 0)
        break;
      nHave += static_cast<size_t>(nRead);
    }
    const size_t nStep = nPiece == 0 ? answer.size() : nPiece;
    bool bHungUp = false;
    for (size_t nSent = 0; nHave == sizeof(request) && nSent < answer.size() && !bHungUp;) {
      const ssize_t n =
          ::send(nConnection, answer.data() + nSent, std::min(nStep, answer.size() - nSent), MSG_NOSIGNAL);
      if (n <= 0)
        break;
      nSent += static_cast<size_t>(n);
      // Waiting for the client to hang up doubles as the pause between pieces.
      pollfd fd = {nConnection, POLLIN, 0};
      bHungUp = ::poll(&fd, 1, nPauseMs) != 0;
    }
    pollfd fd = {nConnection, POLLIN, 0};
    if (!bHungUp)
      ::poll(&fd, 1, WAIT_MS);
    ::close(nConnection);
  }

  std::string m_Directory;
  std::string m_Path;
  int m_nListen = -1;
  std::thread m_Thread;
};
