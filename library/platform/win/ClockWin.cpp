/*
 * Provides time, sleeping and thread ids on Windows.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

#include <windows.h>

namespace vks {

uint32_t GetTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast wraps after about 49.7 days, so compare ticks by unsigned difference.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(uint32_t nMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds)); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  // Rounds up: 0.4 ms left gives 1, so 0 means the deadline has passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace vks
