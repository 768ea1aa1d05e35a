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
  // At most VKS_MESSAGE_WINDOW_CAPACITY; posts beyond are counted instead.
  std::deque<VKSMessage> m_Messages;
  uint64_t m_nDropped = 0;
  vks::CEvent m_NotEmpty{true};
  bool m_bDeleted = false; // set once, by VKS_DeleteMessageWindow
  int m_nWaiters = 0;      // threads inside VKS_GetMessage on this window
};

namespace vks {

// Posts (Msg, wParam, lParam) to hWnd without waiting. False when hWnd is no
// live message window (null, or already deleted), or when it is full: the
// message is then dropped and counted. On Windows hWnd may also be a window
// of the system (a handle the caller registered), which gets the message
// through the system's message queue.
bool PostMessageTo(VKSWindow hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam);

// The number of threads inside VKS_GetMessage on hWnd; -1 when hWnd is no
// live message window.
int MessageWindowWaiters(VKSWindow hWnd);

} // namespace vks
