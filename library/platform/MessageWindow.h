#pragma once
// A message window stands for the window that receives the library's error
// notifications: posting never waits, the owner reads messages in order.
#include <cstdint>
#include <deque>
#include <mutex>

#include "VKS.h"
#include "platform/Event.h"

// Owned by the table of live windows and, for the length of their call, by
// the threads inside VKS_GetMessage; the last owner frees it.
struct VKSMessageWindow {
  std::mutex m_Mutex;
  std::deque<VKSMessage> m_Messages;
  vks::CEvent m_NotEmpty{true};
  bool m_bDeleted = false; // set once, by VKS_DeleteMessageWindow
  int m_nWaiters = 0;      // threads inside VKS_GetMessage on this window
};

namespace vks {

// Posts (Msg, wParam, lParam) to hWnd without waiting. False when hWnd is no
// live message window (null, or already deleted).
bool PostMessageTo(VKSWindow hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam);

// The number of threads inside VKS_GetMessage on hWnd; -1 when hWnd is no
// live message window.
int MessageWindowWaiters(VKSWindow hWnd);

} // namespace vks
