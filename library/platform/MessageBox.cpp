#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace vks {

namespace {
std::mutex g_HookMutex;
MessageBoxHook g_Hook;
} // namespace

void ShowMessageBox(const char *pText, const char *pCaption) {
  std::lock_guard<std::mutex> lock(g_HookMutex);
  if (g_Hook) {
    g_Hook(pText, pCaption);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", pCaption ? pCaption : "", pText ? pText : "");
}

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_HookMutex);
  g_Hook = std::move(hook);
}

} // namespace vks
