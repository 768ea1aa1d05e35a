#include "platform/SystemWindow.h"

namespace vks {

// Linux has no system windows: only the library's message windows receive.
bool PostToSystemWindow(const void *, unsigned int, uintptr_t, intptr_t) { return false; }

} // namespace vks
