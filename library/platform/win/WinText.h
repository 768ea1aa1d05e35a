#pragma once
// Text and error helpers shared by the Windows forms of the platform layer:
// the library's paths are UTF-8, the system's wide; system error codes map
// to the errno values the layer's callers read.
#include <string>

namespace vks {
namespace win {

// The UTF-16 form of a UTF-8 text; empty when the text is not valid UTF-8.
std::wstring Widen(const std::string &text);
// The UTF-8 form of a UTF-16 text.
std::string Narrow(const std::wstring &text);
// The errno value that stands for a system error code (EIO for the rest).
int ErrnoOf(unsigned long nSystemError);

} // namespace win
} // namespace vks
