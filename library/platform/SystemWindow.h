#pragma once
// Windows of the operating system as targets of the library's
// notifications: a caller may register its own window instead of a message
// window of the library.
#include <cstdint>

namespace vks {

// Posts (Msg, wParam, lParam) to the system's window hWnd without waiting.
// False when hWnd is no window of the system (always on systems without
// windows) or the post failed.
bool PostToSystemWindow(const void *hWnd, unsigned int Msg, uintptr_t wParam, intptr_t lParam);

} // namespace vks
