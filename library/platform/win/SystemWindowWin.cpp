/*
 * Queues a message to a window without waiting for it to be handled; a null or stale handle gives
 * false.
 */
#include "platform/SystemWindow.h"

#include <windows.h>

namespace vks {

bool PostToSystemWindow(const void *hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam) {
  const HWND hWindow = static_cast<HWND>(const_cast<void *>(hWnd));
  if (hWindow == nullptr || !::IsWindow(hWindow))
    return false;
  return ::PostMessageW(hWindow, Msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != FALSE;
}

} // namespace vks
