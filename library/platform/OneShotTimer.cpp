/*
 * Keeps an armed flag and a deadline that one worker thread waits on. Start and Cancel change them
 * under the mutex and wake the worker, which checks both afresh after every wake-up.
 */
#include "platform/OneShotTimer.h"

#include <system_error>

namespace vks {

namespace {

// The idle worker looks at the quit flag at least this often.
constexpr std::chrono::milliseconds IDLE_SLICE(1000);

} // namespace

COneShotTimer::~COneShotTimer() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bArmed = false;
    m_bQuit = true;
  }
  m_Condition.notify_all();
  // Joined without the mutex, which Run needs in order to see m_bQuit and return.
  if (m_Thread.joinable())
    m_Thread.join();
}

bool COneShotTimer::Start(uint32_t nDelayMs) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_bQuit)
    return false;
  if (!m_Thread.joinable()) {
    try {
      m_Thread = std::thread(&COneShotTimer::Run, this);
    } catch (const std::system_error &) {
      return false;
    }
  }
  m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nDelayMs);
  m_bArmed = true;
  m_Condition.notify_all();
  return true;
}

void COneShotTimer::Cancel() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_bArmed = false;
  m_Condition.notify_all();
}

bool COneShotTimer::IsArmed() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_bArmed;
}

void COneShotTimer::Run() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  while (!m_bQuit) {
    if (!m_bArmed) {
      m_Condition.wait_for(lock, IDLE_SLICE);
      continue;
    }
    if (std::chrono::steady_clock::now() < m_Deadline) {
      m_Condition.wait_until(lock, m_Deadline);
      continue;
    }
    // Disarmed before the action and run without the lock, so the action can call Start or Cancel
    // itself, and a Start made meanwhile stays armed for another run.
    m_bArmed = false;
    lock.unlock();
    m_Action();
    lock.lock();
  }
}

} // namespace vks
