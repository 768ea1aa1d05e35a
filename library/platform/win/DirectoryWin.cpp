/*
 * Lists the names in a directory. The attributes are checked first, so that a missing directory is
 * told apart from one that cannot be listed. Names are appended as UTF-8 to the caller's vector,
 * and those read before a failure stay in it.
 */
#include "platform/DirectoryEntries.h"

#include <windows.h>

#include "platform/win/WinText.h"

namespace vks {

// Windows has no Unix-domain sockets a program could list: every entry is
// reported as bSocket false.
EDirectoryResult ReadDirectoryEntries(const std::string &directory, std::vector<SDirectoryEntry> *pEntries) {
  const DWORD nAttributes = ::GetFileAttributesW(win::Widen(directory).c_str());
  if (nAttributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD nError = ::GetLastError();
    return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND ? EDirectoryResult::Missing
                                                                            : EDirectoryResult::Failed;
  }
  if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return EDirectoryResult::Failed;
  std::string pattern = directory;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/'))
    pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  const HANDLE hFind = ::FindFirstFileW(win::Widen(pattern).c_str(), &found);
  // ERROR_FILE_NOT_FOUND here means that nothing matched, so the listing is empty.
  if (hFind == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? EDirectoryResult::Ok : EDirectoryResult::Failed;
  do {
    const std::string name = win::Narrow(found.cFileName);
    if (name != "." && name != "..")
      pEntries->push_back(SDirectoryEntry{name, false});
  } while (::FindNextFileW(hFind, &found));
  // Read before FindClose can change it; only ERROR_NO_MORE_FILES marks a complete listing.
  const DWORD nError = ::GetLastError();
  ::FindClose(hFind);
  return nError != ERROR_NO_MORE_FILES ? EDirectoryResult::Failed : EDirectoryResult::Ok;
}

} // namespace vks
