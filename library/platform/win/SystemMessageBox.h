#pragma once
// The seam of the Windows message box: the call that puts the box on the
// desktop can be replaced, so that tests see what would be shown (text,
// caption, buttons) and give the answer, without a desktop.
namespace vks {
namespace win {

// Shows a box and returns the button chosen; 0 when no box could be shown.
using SystemMessageBoxFunction = int (*)(const wchar_t *pText, const wchar_t *pCaption, unsigned int nType);

// Replaces the call (nullptr restores the system's); returns the one replaced.
SystemMessageBoxFunction SetSystemMessageBoxFunction(SystemMessageBoxFunction pFunction);

} // namespace win
} // namespace vks
