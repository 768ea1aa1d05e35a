#include "platform/MessageWindow.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/SystemWindow.h"

namespace {

// Windows that exist now. A call on a deleted or unknown window is refused
// instead of touching freed memory, as with device handles. A thread inside
// VKS_GetMessage holds its own reference, so a window deleted meanwhile is
// freed only when that call has returned.
std::mutex g_WindowsMutex;
std::vector<std::shared_ptr<VKSMessageWindow>> g_Windows;

// The entry of hWnd; g_WindowsMutex must be held.
std::vector<std::shared_ptr<VKSMessageWindow>>::iterator Find(VKSWindow hWnd) {
  return std::find_if(g_Windows.begin(), g_Windows.end(),
                      [hWnd](const std::shared_ptr<VKSMessageWindow> &pWindow) { return pWindow.get() == hWnd; });
}

// A reference to the live window hWnd; empty for null or unknown windows.
std::shared_ptr<VKSMessageWindow> Acquire(VKSWindow hWnd) {
  if (hWnd == nullptr)
    return nullptr;
  std::lock_guard<std::mutex> windows(g_WindowsMutex);
  auto it = Find(hWnd);
  return it == g_Windows.end() ? nullptr : *it;
}

} // namespace

namespace vks {

bool PostMessageTo(VKSWindow hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<VKSMessageWindow> pWindow = Acquire(hWnd);
  // Not a window of the library: a caller's own window of the system (on
  // Windows, where a window handle may be registered).
  if (!pWindow)
    return hWnd != nullptr && PostToSystemWindow(hWnd, Msg, wParam, lParam);
  std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
  if (pWindow->m_bDeleted)
    return false;
  // A full window keeps the oldest messages, which tell how a flood began.
  if (pWindow->m_Messages.size() >= VKS_MESSAGE_WINDOW_CAPACITY) {
    ++pWindow->m_nDropped;
    return false;
  }
  pWindow->m_Messages.push_back(VKSMessage{Msg, wParam, lParam});
  pWindow->m_NotEmpty.Set();
  return true;
}

int MessageWindowWaiters(VKSWindow hWnd) {
  std::shared_ptr<VKSMessageWindow> pWindow = Acquire(hWnd);
  if (!pWindow)
    return -1;
  std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
  return pWindow->m_nWaiters;
}

} // namespace vks

extern "C" {

VKS_API VKSWindow VKS_CreateMessageWindow(void) {
  try {
    auto pWindow = std::make_shared<VKSMessageWindow>();
    std::lock_guard<std::mutex> windows(g_WindowsMutex);
    g_Windows.push_back(pWindow);
    return pWindow.get();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

VKS_API void VKS_DeleteMessageWindow(VKSWindow hWnd) {
  std::shared_ptr<VKSMessageWindow> pWindow;
  {
    std::lock_guard<std::mutex> windows(g_WindowsMutex);
    auto it = Find(hWnd);
    if (it == g_Windows.end())
      return;
    pWindow = std::move(*it);
    g_Windows.erase(it);
  }
  // Waiters wake (the event is manual-reset, so all of them) and see the
  // window deleted; the last reference frees it.
  std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
  pWindow->m_bDeleted = true;
  pWindow->m_Messages.clear();
  pWindow->m_NotEmpty.Set();
}

VKS_API int VKS_GetMessage(VKSWindow hWnd, VKSMessage *pMessage, unsigned int nTimeoutMs) {
  if (pMessage == nullptr)
    return ERROR_GENERAL_POINTER_MISSING;
  std::shared_ptr<VKSMessageWindow> pWindow = Acquire(hWnd);
  if (!pWindow)
    return ERROR_GENERAL_POINTER_MISSING;
  {
    std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
    ++pWindow->m_nWaiters;
  }
  bool bSignalled = pWindow->m_NotEmpty.Wait(nTimeoutMs);
  std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
  --pWindow->m_nWaiters;
  if (pWindow->m_bDeleted)
    return ERROR_GENERAL_POINTER_MISSING;
  if (!bSignalled || pWindow->m_Messages.empty())
    return 0;
  *pMessage = pWindow->m_Messages.front();
  pWindow->m_Messages.pop_front();
  if (pWindow->m_Messages.empty())
    pWindow->m_NotEmpty.Reset();
  return 1;
}

VKS_API int VKS_GetDroppedMessageCount(VKSWindow hWnd, uint64_t *pDropped) {
  if (pDropped == nullptr)
    return ERROR_GENERAL_POINTER_MISSING;
  std::shared_ptr<VKSMessageWindow> pWindow = Acquire(hWnd);
  if (!pWindow)
    return ERROR_GENERAL_POINTER_MISSING;
  std::lock_guard<std::mutex> lock(pWindow->m_Mutex);
  if (pWindow->m_bDeleted)
    return ERROR_GENERAL_POINTER_MISSING;
  *pDropped = pWindow->m_nDropped;
  return GENERAL_FUNCTION_OK;
}

} // extern "C"
