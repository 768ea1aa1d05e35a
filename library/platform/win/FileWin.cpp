#include "platform/File.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win/WinText.h"

// windows.h names its own DeleteFile and MoveFile as macros.
#undef DeleteFile
#undef MoveFile

namespace vks {

// Exclusive use is the file's sharing mode: the writer's handle shares
// reading only, so a second writer, in this process or another, is refused
// instead of writing into the same file, while plain readers still read.

bool CFile::CreateExclusive(const std::string &path, bool bWriteThrough) {
  Close();
  const std::wstring widePath = win::Widen(path);
  const DWORD nAttributes = ::GetFileAttributesW(widePath.c_str());
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // OPEN_ALWAYS and an explicit truncation afterwards: a file held by another
  // opener must stay as it is.
  const HANDLE hFile = ::CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | (bWriteThrough ? FILE_FLAG_WRITE_THROUGH : 0), nullptr);
  if (hFile == INVALID_HANDLE_VALUE)
    return false;
  if (::GetFileType(hFile) != FILE_TYPE_DISK || !::SetEndOfFile(hFile)) {
    ::CloseHandle(hFile);
    return false;
  }
  const int nDescriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_BINARY);
  if (nDescriptor < 0) {
    ::CloseHandle(hFile);
    return false;
  }
  m_nDescriptor.store(nDescriptor);
  return true;
}

bool QueryReadableFileSize(const std::string &path, uint64_t *pSize) {
  // Sharing reading only: refused while a writer holds the file, as a shared
  // lock would be.
  const HANDLE hFile = ::CreateFileW(win::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size{};
  const bool bReadable = ::GetFileType(hFile) == FILE_TYPE_DISK && ::GetFileSizeEx(hFile, &size);
  ::CloseHandle(hFile);
  if (bReadable && pSize != nullptr)
    *pSize = static_cast<uint64_t>(size.QuadPart);
  return bReadable;
}

bool FileExists(const std::string &path) {
  return ::GetFileAttributesW(win::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFile(const std::string &path) { return ::DeleteFileW(win::Widen(path).c_str()) != 0; }

bool MoveFile(const std::string &from, const std::string &to) {
  return ::MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace vks
