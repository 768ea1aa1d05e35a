#pragma once
// The locks of the library and their scope guard, annotated so that clang
// checks which fields each one guards (base/ThreadAnnotations.h).
#include <mutex>

#include "base/ThreadAnnotations.h"

namespace vks {

// Re-entrant lock: the thread that holds it may enter it again.
class VKS_CAPABILITY("critical section") CCriticalSection {
public:
  void Enter() VKS_ACQUIRE() { m_Mutex.lock(); }
  void Leave() VKS_RELEASE() { m_Mutex.unlock(); }
  bool TryEnter() VKS_TRY_ACQUIRE(true) { return m_Mutex.try_lock(); }

  // Lockable interface, so std::unique_lock works.
  void lock() VKS_ACQUIRE() { Enter(); }
  void unlock() VKS_RELEASE() { Leave(); }
  bool try_lock() VKS_TRY_ACQUIRE(true) { return TryEnter(); }

  // Tells the analysis that the caller holds the lock, where it was taken
  // through an object clang cannot follow (a std::unique_lock).
  void AssertHeld() const VKS_ASSERT_CAPABILITY(this) {}

private:
  std::recursive_mutex m_Mutex;
};

// Lock that its holder may not enter again.
class VKS_CAPABILITY("mutex") CMutex {
public:
  void lock() VKS_ACQUIRE() { m_Mutex.lock(); }
  void unlock() VKS_RELEASE() { m_Mutex.unlock(); }

private:
  std::mutex m_Mutex;
};

// Holds a lock from construction to the end of the scope.
template <typename Lock> class VKS_SCOPED_CAPABILITY TLockGuard {
public:
  explicit TLockGuard(Lock &lock) VKS_ACQUIRE(lock) : m_Lock(lock) { m_Lock.lock(); }
  ~TLockGuard() VKS_RELEASE() { m_Lock.unlock(); }
  TLockGuard(const TLockGuard &) = delete;
  TLockGuard &operator=(const TLockGuard &) = delete;

private:
  Lock &m_Lock;
};

using CLockGuard = TLockGuard<CCriticalSection>;
using CMutexGuard = TLockGuard<CMutex>;

} // namespace vks
