/*
 * Converts text between UTF-8 and UTF-16 and maps system error codes to errno values. Each
 * conversion calls the system twice, first to learn the length and then to fill a string of that
 * size; the input length is passed, so no terminator is counted. An empty result stands for empty
 * input as well as for a failed conversion.
 */
#include "platform/win/WinText.h"

#include <cerrno>

#include <windows.h>

namespace vks {
namespace win {

std::wstring Widen(const std::string &text) {
  if (text.empty())
    return std::wstring();
  const int nLength =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (nLength <= 0)
    return std::wstring();
  std::wstring wide(static_cast<size_t>(nLength), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], nLength);
  return wide;
}

std::string Narrow(const std::wstring &text) {
  if (text.empty())
    return std::string();
  // Without an error flag, an unpaired surrogate becomes U+FFFD instead of failing the whole text,
  // unlike in Widen.
  const int nLength =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (nLength <= 0)
    return std::string();
  std::string narrow(static_cast<size_t>(nLength), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], nLength, nullptr, nullptr);
  return narrow;
}

int ErrnoOf(unsigned long nSystemError) {
  switch (nSystemError) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME: return ENOENT;
  case ERROR_ACCESS_DENIED: return EACCES;
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION: return EBUSY;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_INVALID_HANDLE: return EBADF;
  case ERROR_INVALID_PARAMETER: return EINVAL;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  default: return EIO;
  }
}

} // namespace win
} // namespace vks
