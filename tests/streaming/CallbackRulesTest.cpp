// What a profile callback may call: calls that would wait for a receive
// thread are refused at once, and two devices whose callbacks call each
// other keep streaming instead of hanging.
#include <thread>

#include "StreamingSupport.h"

namespace {

// Results of calls made from inside the first callback.
struct SInsideCalls {
  DeviceHandle hOwn = nullptr;
  std::atomic<int> nStop{1}, nVideoStop{1}, nDisconnect{1}, nDelete{1};
  std::atomic<bool> bDone{false};
};

void VKS_CDECL CallFromInside(const unsigned char *, unsigned int, void *pUser) {
  auto *pCalls = static_cast<SInsideCalls *>(pUser);
  if (pCalls->bDone)
    return;
  pCalls->nStop = s_TransferProfiles(pCalls->hOwn, CONTINUOUS_TRANSFER, 0);
  pCalls->nVideoStop = s_TransferVideoStream(pCalls->hOwn, 0, 0, nullptr, nullptr);
  pCalls->nDisconnect = s_Disconnect(pCalls->hOwn);
  pCalls->nDelete = s_DelDevice(pCalls->hOwn);
  pCalls->bDone = true;
}

TEST_F(StreamingHandle, CallsOnItsOwnDeviceThatWouldWaitForTheCallbackAreRefused) {
  SInsideCalls calls;
  calls.hOwn = m_Handle;
  ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_CDECL, &CallFromInside, &calls), 1);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return calls.bDone.load(); }));
  EXPECT_EQ(calls.nStop.load(), ERROR_GENERAL_TRANSFER_ACTIVE);
  EXPECT_EQ(calls.nVideoStop.load(), ERROR_GENERAL_TRANSFER_ACTIVE);
  EXPECT_EQ(calls.nDisconnect.load(), ERROR_GENERAL_TRANSFER_ACTIVE);
  EXPECT_EQ(calls.nDelete.load(), ERROR_GENERAL_TRANSFER_ACTIVE);
  // Nothing was stopped or deleted: the transfer still runs and stops normally.
  EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 1);
  EXPECT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0), 1);
}

// The first profile callback makes a call on its own handle that the
// scanner answers slowly.
struct SSlowCall {
  DeviceHandle hOwn = nullptr;
  vkssim::CSimDevice *pScanner = nullptr;
  std::atomic<uint64_t> nRequestsBefore{0};
  std::atomic<bool> bCalling{false}, bReturned{false};
  std::atomic<int> nResult{0};
};

void VKS_CDECL CallSlowly(const unsigned char *, unsigned int, void *pUser) {
  auto *pCall = static_cast<SSlowCall *>(pUser);
  if (pCall->bCalling.load())
    return;
  pCall->pScanner->SetAnswerDelay(300);
  pCall->nRequestsBefore = pCall->pScanner->RequestCount();
  pCall->bCalling = true;
  uint32_t nValue = 0;
  pCall->nResult = s_GetFeature(pCall->hOwn, FEATURE_FUNCTION_SHUTTERTIME, &nValue);
  pCall->pScanner->SetAnswerDelay(0);
  pCall->bReturned = true;
}

// Deleting the handle while its own callback is inside a call on it waits
// for the call to return; the process goes on and the handle is gone.
TEST_F(StreamingHandle, DeletionWaitsForTheCallOfItsCallbackInProgress) {
  SSlowCall call;
  call.hOwn = m_Handle;
  call.pScanner = &m_Scanner;
  ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_CDECL, &CallSlowly, &call), 1);
  ASSERT_GT(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), 1);
  // The callback's request has reached the scanner, which answers it late.
  ASSERT_TRUE(WaitFor([&] { return call.bCalling.load() && m_Scanner.RequestCount() > call.nRequestsBefore.load(); }));
  EXPECT_EQ(s_DelDevice(m_Handle), 1);
  EXPECT_TRUE(call.bReturned.load()) << "the deletion did not wait for the callback's call";
  EXPECT_EQ(call.nResult.load(), 1);
  EXPECT_EQ(s_IsFirewire(m_Handle), 0);
  m_Handle = s_CreateVKSFirewire(); // for TearDown
}

// Two scanners whose callbacks poll and re-register on each other.
struct SCrossCalls {
  DeviceHandle hOther = nullptr;
  std::atomic<uint64_t> nCalls{0};
  std::atomic<uint64_t> nBusy{0};
  std::atomic<bool> bStop{false};
};

void VKS_CDECL CallTheOther(const unsigned char *, unsigned int, void *pUser) {
  auto *pCalls = static_cast<SCrossCalls *>(pUser);
  pCalls->nCalls.fetch_add(1);
  if (pCalls->bStop)
    return;
  std::vector<unsigned char> buffer(64 * 1024);
  const int nPoll =
      s_GetActualProfile(pCalls->hOther, buffer.data(), static_cast<unsigned int>(buffer.size()), PROFILE, nullptr);
  if (nPoll == ERROR_GENERAL_DEVICE_BUSY)
    pCalls->nBusy.fetch_add(1);
  // An unknown callback type stores nothing but still takes the device's lock.
  const int nRegister = s_RegisterCallback(pCalls->hOther, 7, &CallTheOther, pCalls);
  if (nRegister == ERROR_GENERAL_DEVICE_BUSY)
    pCalls->nBusy.fetch_add(1);
}

class TwoScanners : public ::testing::Test {
protected:
  TwoScanners() : m_First(m_Bus.AddScanner()), m_Second(m_Bus.AddScanner()) {}
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      vkssim::CSimDevice &scanner = i == 0 ? m_First : m_Second;
      scanner.Stream().SetBusLimit(false);
      scanner.Stream().SetReceiveTimeout(100);
      m_Handles[i] = s_CreateVKSFirewire();
      ASSERT_NE(m_Handles[i], nullptr);
      ASSERT_EQ(s_SetDeviceInterface(m_Handles[i], static_cast<unsigned int>(i), 0), 1);
      ASSERT_EQ(s_Connect(m_Handles[i]), 1);
      ASSERT_EQ(s_SetFeature(m_Handles[i], FEATURE_FUNCTION_SHUTTERTIME, 1), 1);
      ASSERT_EQ(s_SetFeature(m_Handles[i], FEATURE_FUNCTION_IDLETIME, 1), 1);
      ASSERT_EQ(s_SetResolution(m_Handles[i], 256), 1);
    }
  }
  void TearDown() override {
    for (DeviceHandle hHandle : m_Handles) {
      s_TransferProfiles(hHandle, CONTINUOUS_TRANSFER, 0);
      s_Disconnect(hHandle);
      s_DelDevice(hHandle);
    }
  }

  CPrivateBus m_Bus;
  vkssim::CSimDevice &m_First;
  vkssim::CSimDevice &m_Second;
  DeviceHandle m_Handles[2] = {nullptr, nullptr};
};

TEST_F(TwoScanners, CallbacksCallingEachOthersDeviceKeepStreaming) {
  SCrossCalls calls[2];
  calls[0].hOther = m_Handles[1];
  calls[1].hOther = m_Handles[0];
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(s_RegisterCallback(m_Handles[i], CALLBACK_TYPE_CDECL, &CallTheOther, &calls[i]), 1);
  for (int i = 0; i < 2; ++i)
    ASSERT_GT(s_TransferProfiles(m_Handles[i], CONTINUOUS_TRANSFER, 1), 1);
  // Both keep receiving for a while: a lock cycle would stop both at once.
  for (int nRound = 0; nRound < 5; ++nRound) {
    const uint64_t n0 = calls[0].nCalls.load(), n1 = calls[1].nCalls.load();
    ASSERT_TRUE(WaitFor([&] { return calls[0].nCalls.load() > n0 + 50 && calls[1].nCalls.load() > n1 + 50; }, 10000))
        << "the receive threads stopped in round " << nRound;
  }
  calls[0].bStop = calls[1].bStop = true;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(s_TransferProfiles(m_Handles[i], CONTINUOUS_TRANSFER, 0), 1);
}

} // namespace
