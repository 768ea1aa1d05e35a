#include "platform/DescriptorIo.h"

#include <cerrno>
#include <climits>

#include <io.h>
#include <windows.h>

#include "platform/DescriptorTransfer.h"
#include "platform/win/WinText.h"

namespace vks {

namespace {

// The largest piece one call moves.
constexpr size_t MAX_PIECE = 1u << 30;

HANDLE HandleOf(int nDescriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(nDescriptor)); }

} // namespace

int64_t TransferOnce(int nDescriptor, bool bWrite, void *pData, size_t nSize, bool bAt, uint64_t nOffset) {
  const HANDLE hFile = HandleOf(nDescriptor);
  if (hFile == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const DWORD nPiece = static_cast<DWORD>(nSize < MAX_PIECE ? nSize : MAX_PIECE);
  LARGE_INTEGER position{};
  const LARGE_INTEGER zero{};
  // On a handle opened for synchronous I/O, an offset in the OVERLAPPED
  // record moves the file position too: it is put back afterwards.
  if (bAt && !::SetFilePointerEx(hFile, zero, &position, FILE_CURRENT)) {
    errno = win::ErrnoOf(::GetLastError());
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(nOffset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
  DWORD nMoved = 0;
  const BOOL bOk = bWrite ? ::WriteFile(hFile, pData, nPiece, &nMoved, bAt ? &at : nullptr)
                          : ::ReadFile(hFile, pData, nPiece, &nMoved, bAt ? &at : nullptr);
  const DWORD nError = bOk ? 0 : ::GetLastError();
  if (bAt)
    ::SetFilePointerEx(hFile, position, nullptr, FILE_BEGIN);
  if (!bOk) {
    // Reading at or past the end is the end, not an error.
    if (!bWrite && (nError == ERROR_HANDLE_EOF || nError == ERROR_BROKEN_PIPE))
      return 0;
    errno = win::ErrnoOf(nError);
    return -1;
  }
  return static_cast<int64_t>(nMoved);
}

// The descriptors of this build block (there is no non-blocking file
// descriptor on Windows): a plain whole write.
size_t WriteAllWithin(int nDescriptor, const void *pData, size_t nSize, int, int *pErrno) {
  return WriteCounted(nDescriptor, pData, nSize, pErrno);
}

} // namespace vks
