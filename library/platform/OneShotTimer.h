#pragma once
// Runs an action once, a given time after it was started, unless it is
// cancelled first. One worker thread, started on the first Start and ended
// by the destructor, waits for the deadline and runs the action.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vks {

class COneShotTimer {
public:
  explicit COneShotTimer(std::function<void()> action) : m_Action(std::move(action)) {}
  // Cancels the timer and waits for an action that is running to return.
  // Not from the action itself.
  ~COneShotTimer();
  COneShotTimer(const COneShotTimer &) = delete;
  COneShotTimer &operator=(const COneShotTimer &) = delete;

  // Arms the timer for nDelayMs from now, replacing an earlier deadline.
  // False when the worker thread cannot be started.
  bool Start(uint32_t nDelayMs);
  // Disarms the timer without waiting; the action may call it.
  void Cancel();
  bool IsArmed();

private:
  void Run();

  std::function<void()> m_Action;
  std::mutex m_Mutex;
  std::condition_variable m_Condition;
  bool m_bArmed = false;
  bool m_bQuit = false;
  std::chrono::steady_clock::time_point m_Deadline;
  std::thread m_Thread;
};

} // namespace vks
