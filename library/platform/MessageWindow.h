#pragma once
// A message window stands for the window that receives the library's error
// notifications: posting never waits, the owner reads messages in order.
#include <cstdint>
#include <deque>
#include <mutex>

#include "VKS.h"
#include "platform/Event.h"

struct VKSMessageWindow {
  std::mutex m_Mutex;
  std::deque<VKSMessage> m_Messages;
  vks::CEvent m_NotEmpty{true};
};

namespace vks {

// Posts (Msg, wParam, lParam) to hWnd without waiting. False when hWnd is no
// live message window (null, or already deleted).
bool PostMessageTo(VKSWindow hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam);

} // namespace vks
