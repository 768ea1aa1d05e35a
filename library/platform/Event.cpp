/*
 * Implements a waitable flag with a mutex and a condition variable. Wait tests the flag itself
 * under the lock, so a Set that comes before the Wait is not lost.
 */
#include "platform/Event.h"

#include <chrono>

namespace vks {

void CEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bSignaled = true;
  }
  if (m_bManualReset)
    m_Condition.notify_all();
  else
    m_Condition.notify_one();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_bSignaled = false;
}

bool CEvent::IsSet() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_bSignaled;
}

bool CEvent::Wait(uint32_t nTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  auto signaled = [this] { return m_bSignaled; };
  if (nTimeoutMs == INFINITE_WAIT)
    m_Condition.wait(lock, signaled);
  else if (!m_Condition.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), signaled))
    return false;
  // Cleared under the same lock that saw it set, so one Set lets a single waiter through.
  if (!m_bManualReset)
    m_bSignaled = false;
  return true;
}

} // namespace vks
