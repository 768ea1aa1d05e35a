#pragma once
// The events of one fake firewire descriptor, as read(2) hands them out:
// whole events, oldest first. An event can be put in for later (a response
// that comes only after the split time-out); it becomes readable once due.
// Not locked: the fake kernel's lock guards it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class CFakeEventQueue {
public:
  using Clock = std::chrono::steady_clock;

  void Push(std::vector<uint8_t> event) { m_Ready.push_back(std::move(event)); }
  void PushLater(Clock::time_point due, std::vector<uint8_t> event) { m_Later.emplace(due, std::move(event)); }
  // True when an event is readable at nNow (events due by then become so).
  bool Ready(Clock::time_point now);
  // How many events are readable at nNow.
  size_t ReadyCount(Clock::time_point now) {
    Ready(now);
    return m_Ready.size();
  }
  // When the next delayed event becomes due; false when none waits.
  bool NextDue(Clock::time_point *pDue) const;
  // Copies the oldest readable event into pBuffer, at most nSize bytes (the
  // rest of it is lost, as the kernel does), and removes it. The number of
  // bytes copied; -1 when none is readable.
  ssize_t Pop(void *pBuffer, size_t nSize, Clock::time_point now);

private:
  std::deque<std::vector<uint8_t>> m_Ready;
  std::multimap<Clock::time_point, std::vector<uint8_t>> m_Later;
};
