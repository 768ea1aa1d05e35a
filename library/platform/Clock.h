#pragma once
#include <cstdint>

namespace vks {

// Milliseconds since an arbitrary start, as a 32-bit count that wraps.
uint32_t GetTickCount();
void Sleep(uint32_t nMilliseconds);
// The operating system's identifier of the calling thread.
uint32_t CurrentThreadId();

} // namespace vks
