#pragma once
// A modal message box with a single OK button: on Windows the system's box,
// on Linux the text on standard error. One replaceable hook takes the place
// of both, so that tests can capture the text.
#include <functional>

namespace vks {

using MessageBoxHook = std::function<void(const char *pText, const char *pCaption)>;

// Shows the text and returns once it has been "closed".
void ShowMessageBox(const char *pText, const char *pCaption);
// Replaces the hook; an empty hook restores the system's form.
void SetMessageBoxHook(MessageBoxHook hook);

// The system's form of ShowMessageBox (no hook).
void ShowSystemMessageBox(const char *pText, const char *pCaption);

} // namespace vks
