#include "platform/MessageWindow.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Windows that exist now. A post to a deleted window is dropped instead of
// touching freed memory, as posting to a destroyed window does nothing.
std::mutex g_WindowsMutex;
std::vector<VKSMessageWindow *> g_Windows;

bool IsLive(VKSWindow hWnd) {
  return std::find(g_Windows.begin(), g_Windows.end(), hWnd) != g_Windows.end();
}

} // namespace

namespace vks {

bool PostMessageTo(VKSWindow hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> windows(g_WindowsMutex);
  if (hWnd == nullptr || !IsLive(hWnd))
    return false;
  std::lock_guard<std::mutex> lock(hWnd->m_Mutex);
  hWnd->m_Messages.push_back(VKSMessage{Msg, wParam, lParam});
  hWnd->m_NotEmpty.Set();
  return true;
}

} // namespace vks

extern "C" {

VKS_API VKSWindow VKS_CreateMessageWindow(void) {
  auto *pWindow = new (std::nothrow) VKSMessageWindow;
  if (pWindow == nullptr)
    return nullptr;
  std::lock_guard<std::mutex> windows(g_WindowsMutex);
  g_Windows.push_back(pWindow);
  return pWindow;
}

VKS_API void VKS_DeleteMessageWindow(VKSWindow hWnd) {
  {
    std::lock_guard<std::mutex> windows(g_WindowsMutex);
    auto it = std::find(g_Windows.begin(), g_Windows.end(), hWnd);
    if (it == g_Windows.end())
      return;
    g_Windows.erase(it);
  }
  delete hWnd;
}

VKS_API int VKS_GetMessage(VKSWindow hWnd, VKSMessage *pMessage, unsigned int nTimeoutMs) {
  if (hWnd == nullptr || pMessage == nullptr)
    return ERROR_GENERAL_POINTER_MISSING;
  if (!hWnd->m_NotEmpty.Wait(nTimeoutMs))
    return 0;
  std::lock_guard<std::mutex> lock(hWnd->m_Mutex);
  if (hWnd->m_Messages.empty())
    return 0;
  *pMessage = hWnd->m_Messages.front();
  hWnd->m_Messages.pop_front();
  if (hWnd->m_Messages.empty())
    hWnd->m_NotEmpty.Reset();
  return 1;
}

} // extern "C"
