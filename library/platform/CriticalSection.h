#pragma once
#include <mutex>

namespace vks {

// Re-entrant lock: the thread that holds it may enter it again.
class CCriticalSection {
public:
  void Enter() { m_Mutex.lock(); }
  void Leave() { m_Mutex.unlock(); }
  bool TryEnter() { return m_Mutex.try_lock(); }

  // Lockable interface, so std::lock_guard and std::unique_lock work.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::recursive_mutex m_Mutex;
};

using CLockGuard = std::lock_guard<CCriticalSection>;

} // namespace vks
