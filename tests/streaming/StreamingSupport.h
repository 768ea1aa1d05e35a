#pragma once
// What the streaming tests share: a connected IEEE 1394 handle on a private
// simulated bus, a fast scanner, and a callback that records what it gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VKS.h"
#include "common/WaitFor.h"
#include "simulator/PrivateBus.h"

// Profile counter of the TimestampBlock that ends a block of nSize bytes.
inline uint32_t CounterAt(const unsigned char *pData, unsigned int nSize) {
  const unsigned char *p = pData + nSize - 16;
  return (static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Everything a cdecl callback received: sizes and profile counters.
struct CReceived {
  std::mutex Mutex;
  std::vector<unsigned int> Sizes;
  std::vector<uint32_t> Counters;
  std::atomic<size_t> Count{0};
  // Called after recording, on the receive thread.
  std::function<void(const unsigned char *, unsigned int)> OnFrame;

  static void VKS_CDECL Callback(const unsigned char *pData, unsigned int nSize, void *pUser) {
    auto *pThis = static_cast<CReceived *>(pUser);
    {
      std::lock_guard<std::mutex> lock(pThis->Mutex);
      pThis->Sizes.push_back(nSize);
      pThis->Counters.push_back(nSize >= 16 ? CounterAt(pData, nSize) : 0xFFFFFFFFu);
    }
    if (pThis->OnFrame)
      pThis->OnFrame(pData, nSize);
    pThis->Count.fetch_add(1);
  }
  std::vector<unsigned int> SizesCopy() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Sizes;
  }
  std::vector<uint32_t> CountersCopy() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Counters;
  }
};

// A connected handle to a scanner that sends a profile every 20 us once its
// stream is on, without the bus's bandwidth limit.
class StreamingHandle : public ::testing::Test {
protected:
  explicit StreamingHandle(vkssim::SScannerSettings settings = vkssim::SScannerSettings())
      : m_Scanner(m_Bus.AddScanner(settings)) {}

  void SetUp() override {
    m_Scanner.Stream().SetBusLimit(false);
    m_Scanner.Stream().SetReceiveTimeout(100);
    m_Handle = s_CreateVKSFirewire();
    ASSERT_NE(m_Handle, nullptr);
    ASSERT_EQ(s_Connect(m_Handle), 1);
    SetProfileRate(1, 1);
  }
  void TearDown() override {
    s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0);
    s_Disconnect(m_Handle);
    s_DelDevice(m_Handle);
  }
  // Shutter and idle time in 10 us units.
  void SetProfileRate(unsigned int nShutter, unsigned int nIdle) {
    ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_SHUTTERTIME, nShutter), 1);
    ASSERT_EQ(s_SetFeature(m_Handle, FEATURE_FUNCTION_IDLETIME, nIdle), 1);
  }
  // A receiver that lives until the transfer is stopped in TearDown, even
  // when a test ends early.
  CReceived &NewReceiver() {
    m_Receivers.push_back(std::make_unique<CReceived>());
    return *m_Receivers.back();
  }
  void RegisterReceiver(CReceived &received) {
    ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_CDECL, &CReceived::Callback, &received), 1);
  }
  // A registered receiver that also keeps a copy of every block; copy i
  // belongs to the receiver's counter i.
  CReceived &CopyingReceiver() {
    CReceived &received = NewReceiver();
    received.OnFrame = [this](const unsigned char *pData, unsigned int nSize) {
      std::lock_guard<std::mutex> lock(m_CopyMutex);
      m_Copies.emplace_back(pData, pData + nSize);
    };
    RegisterReceiver(received);
    return received;
  }
  std::vector<std::vector<unsigned char>> Copies() {
    std::lock_guard<std::mutex> lock(m_CopyMutex);
    return m_Copies;
  }
  uint32_t Register(uint32_t nAddress) {
    uint32_t nValue = 0;
    EXPECT_EQ(0u, m_Scanner.Registers().Read(nAddress, &nValue));
    return nValue;
  }

  CPrivateBus m_Bus;
  CPrivateBus::CDevice &m_Scanner;
  DeviceHandle m_Handle = nullptr;
  std::vector<std::unique_ptr<CReceived>> m_Receivers;
  std::mutex m_CopyMutex;
  std::vector<std::vector<unsigned char>> m_Copies;
};
