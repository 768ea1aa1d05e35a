#include "platform/MessageBox.h"

#include <mutex>

namespace vks {

namespace {
std::mutex g_HookMutex;
MessageBoxHook g_Hook;
} // namespace

void ShowMessageBox(const char *pText, const char *pCaption) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(g_HookMutex);
    hook = g_Hook;
  }
  // A box waits for its user: no lock is held meanwhile.
  if (hook)
    hook(pText, pCaption);
  else
    ShowSystemMessageBox(pText, pCaption);
}

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_HookMutex);
  g_Hook = std::move(hook);
}

} // namespace vks
