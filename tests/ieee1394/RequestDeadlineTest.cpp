// A device that answers, but so slowly that every single read would keep
// within its wait: a request and a transfer frame must still end at their
// one deadline instead of lasting as long as the device dribbles.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ScriptedDevice.h"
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

} // namespace

TEST(RequestDeadline, DribbledAnswerFailsWithTimeOutAtTheRequestDeadline) {
  // The answer comes one byte at a time, BYTE_INTERVAL_MS apart.
  CScriptedDevice device(Words({0, 4}, 4), 1, BYTE_INTERVAL_MS);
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
  CScriptedDevice device(Words({0, 8}, 8), 1, BYTE_INTERVAL_MS);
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
