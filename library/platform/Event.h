#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vks {

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// An event that is set and reset; a manual-reset event stays set until Reset,
// an auto-reset event releases one waiter and clears itself.
class CEvent {
public:
  explicit CEvent(bool bManualReset, bool bInitialState = false)
      : m_bManualReset(bManualReset), m_bSignaled(bInitialState) {}
  CEvent(const CEvent &) = delete;
  CEvent &operator=(const CEvent &) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within nTimeoutMs (INFINITE_WAIT waits
  // for ever), false on time-out.
  bool Wait(uint32_t nTimeoutMs);
  bool IsSet();

private:
  std::mutex m_Mutex;
  std::condition_variable m_Condition;
  const bool m_bManualReset;
  bool m_bSignaled;
};

} // namespace vks
