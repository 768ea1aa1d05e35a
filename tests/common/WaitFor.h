#pragma once
#include <chrono>
#include <functional>
#include <thread>

// Waits up to nMs for bDone() to hold.
inline bool WaitFor(const std::function<bool()> &bDone, int nMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  while (!bDone()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
