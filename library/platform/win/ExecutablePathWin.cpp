#include "platform/ExecutablePath.h"

#include <vector>

#include <windows.h>

#include "platform/win/WinText.h"

namespace vks {

bool ExecutableDirectory(std::string *pDirectory) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // Null: the program's own module, not this library's.
    const DWORD nLength = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (nLength == 0)
      return false;
    if (nLength < buffer.size()) {
      const std::wstring path(buffer.data(), nLength);
      const size_t nSlash = path.find_last_of(L"\\/");
      if (nSlash == std::wstring::npos)
        return false;
      *pDirectory = win::Narrow(path.substr(0, nSlash + 1));
      return true;
    }
    // Cut to the buffer; try again with more room.
    if (buffer.size() >= 32768)
      return false;
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace vks
