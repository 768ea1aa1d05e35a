/*
 * Moves delayed events to the readable queue once their time has come and hands events out one by
 * one, cut to the reader's buffer.
 */
#include "FakeEventQueue.h"

#include <algorithm>
#include <cstring>

bool CFakeEventQueue::Ready(Clock::time_point now) {
  // The map is sorted by due time, so the loop can stop at the first event still ahead.
  while (!m_Later.empty() && m_Later.begin()->first <= now) {
    m_Ready.push_back(std::move(m_Later.begin()->second));
    m_Later.erase(m_Later.begin());
  }
  return !m_Ready.empty();
}

bool CFakeEventQueue::NextDue(Clock::time_point *pDue) const {
  if (m_Later.empty())
    return false;
  *pDue = m_Later.begin()->first;
  return true;
}

ssize_t CFakeEventQueue::Pop(void *pBuffer, size_t nSize, Clock::time_point now) {
  if (!Ready(now))
    return -1;
  const std::vector<uint8_t> &event = m_Ready.front();
  const size_t nCopied = std::min(nSize, event.size());
  if (nCopied > 0)
    std::memcpy(pBuffer, event.data(), nCopied);
  m_Ready.pop_front();
  return static_cast<ssize_t>(nCopied);
}
