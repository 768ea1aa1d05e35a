#pragma once
#include <chrono>
#include <cstdint>

namespace vks {

// Milliseconds since an arbitrary start, as a 32-bit count that wraps.
uint32_t GetTickCount();
void Sleep(uint32_t nMilliseconds);
// The operating system's identifier of the calling thread.
uint32_t CurrentThreadId();
// Milliseconds left until a deadline, rounded up; 0 once it has passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

} // namespace vks
