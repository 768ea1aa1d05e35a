#include "platform/OpenRegular.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win/WinText.h"

namespace vks {

// Files are opened with every sharing right, so that a recording can be read
// while another handle still writes it, as on Linux. The handle becomes a C
// runtime descriptor in binary mode, which CUniqueFd closes.
EOpenRegular OpenRegular(const std::string &path, int nFlags, bool bCharacterDevice, CUniqueFd *pFile, int *pErrno) {
  pFile->Reset();
  *pErrno = 0;
  const std::wstring widePath = win::Widen(path);
  const DWORD nAttributes = ::GetFileAttributesW(widePath.c_str());
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *pErrno = EISDIR;
    return EOpenRegular::NotRegular;
  }
  const int nAccessMode = nFlags & (O_RDONLY | O_WRONLY | O_RDWR);
  const DWORD nAccess = nAccessMode == O_WRONLY ? GENERIC_WRITE
                        : nAccessMode == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                                : GENERIC_READ;
  const DWORD nDisposition = (nFlags & O_CREAT) != 0 ? OPEN_ALWAYS : OPEN_EXISTING;
  const HANDLE hFile = ::CreateFileW(widePath.c_str(), nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, nDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    *pErrno = win::ErrnoOf(::GetLastError());
    return EOpenRegular::Failed;
  }
  const DWORD nType = ::GetFileType(hFile);
  if (nType != FILE_TYPE_DISK && !(bCharacterDevice && nType == FILE_TYPE_CHAR)) {
    ::CloseHandle(hFile);
    *pErrno = EINVAL;
    return EOpenRegular::NotRegular;
  }
  const int nRuntimeFlags = (nAccessMode == O_RDONLY ? _O_RDONLY : 0) | _O_BINARY;
  const int nDescriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(hFile), nRuntimeFlags);
  if (nDescriptor < 0) {
    ::CloseHandle(hFile);
    *pErrno = EMFILE;
    return EOpenRegular::Failed;
  }
  pFile->Reset(nDescriptor);
  return EOpenRegular::Opened;
}

} // namespace vks
