#pragma once
// A modal message box: on Linux the text goes to standard error through one
// replaceable hook, so that tests can capture it.
#include <functional>

namespace vks {

using MessageBoxHook = std::function<void(const char *pText, const char *pCaption)>;

// Shows the text and returns once it has been "closed".
void ShowMessageBox(const char *pText, const char *pCaption);
// Replaces the hook; an empty hook restores the default (standard error).
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace vks
