#pragma once
// A COM port for the port tests of both systems that records what its reader
// thread saw: the queued counts, the bytes, a close tried from the reader
// and the loss of the line.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ComPort.h"

class CRecordingPort : public vks::CComPort {
public:
  ~CRecordingPort() override { Close(); }
  void OnReceive() override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Asking twice shows that asking consumes nothing.
    const unsigned int nFirst = ReadCommBlock(nullptr, 0);
    m_Queued.emplace_back(nFirst, ReadCommBlock(nullptr, 0));
    unsigned char buffer[256];
    const unsigned int nRead = ReadCommBlock(buffer, sizeof(buffer));
    m_Received.append(reinterpret_cast<char *>(buffer), nRead);
    if (m_bCloseFromReader) {
      m_bCloseResult = Close();
      m_nCloseError = LastError();
      m_bCloseFromReader = false;
    }
  }
  void OnLineLost() override { m_bLost = true; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Received;
  }
  // The two counts each OnReceive asked for, in order.
  std::vector<std::pair<unsigned int, unsigned int>> Queued() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Queued;
  }
  // A Close that OnReceive tried (m_bCloseFromReader) was refused, since the
  // reader cannot wait for its own end, and left the port open.
  void ExpectCloseFromReaderRefused() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    EXPECT_FALSE(m_bCloseResult);
    EXPECT_EQ(m_nCloseError, EDEADLK);
    EXPECT_TRUE(IsOpen());
  }
  bool Send(const std::string &text) {
    return WriteCommBlock(reinterpret_cast<const unsigned char *>(text.data()),
                          static_cast<unsigned int>(text.size())) == text.size();
  }

  std::mutex m_Mutex;
  std::string m_Received;
  std::vector<std::pair<unsigned int, unsigned int>> m_Queued;
  bool m_bCloseFromReader = false;
  bool m_bCloseResult = true;
  int m_nCloseError = 0;
  std::atomic<bool> m_bLost{false};
};
