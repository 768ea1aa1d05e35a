#include "platform/File.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vks {

// Exclusive use is an advisory whole-file lock (flock): every opener in this
// library takes it, so a second writer, in this process or another, is
// refused instead of writing into the same file.

CFile::~CFile() { Close(); }

bool CFile::CreateExclusive(const std::string &path, bool bWriteThrough) {
  Close();
  // Not O_TRUNC: a file held by another opener must stay as it is.
  // O_NONBLOCK keeps a FIFO of that name from blocking; it is cleared again.
  int nFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (bWriteThrough ? O_DSYNC : 0);
  int nDescriptor = ::open(path.c_str(), nFlags, 0666);
  if (nDescriptor < 0)
    return false;
  struct stat status;
  int nStatusFlags = ::fcntl(nDescriptor, F_GETFL);
  if (::fstat(nDescriptor, &status) != 0 || !S_ISREG(status.st_mode) || nStatusFlags < 0 ||
      ::fcntl(nDescriptor, F_SETFL, nStatusFlags & ~O_NONBLOCK) != 0 ||
      ::flock(nDescriptor, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(nDescriptor, 0) != 0) {
    ::close(nDescriptor);
    return false;
  }
  m_nDescriptor.store(nDescriptor);
  return true;
}

bool CFile::Write(const void *pData, size_t nSize) {
  int nDescriptor = m_nDescriptor.load();
  if (nDescriptor < 0)
    return false;
  const char *pBytes = static_cast<const char *>(pData);
  while (nSize > 0) {
    ssize_t nWritten = ::write(nDescriptor, pBytes, nSize);
    if (nWritten < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    pBytes += nWritten;
    nSize -= static_cast<size_t>(nWritten);
  }
  return true;
}

void CFile::Close() {
  int nDescriptor = m_nDescriptor.exchange(-1);
  if (nDescriptor >= 0)
    ::close(nDescriptor);
}

bool CFile::IsOpen() const { return m_nDescriptor.load() >= 0; }

bool QueryReadableFileSize(const std::string &path, uint64_t *pSize) {
  int nDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (nDescriptor < 0)
    return false;
  struct stat status;
  bool bReadable = ::fstat(nDescriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                   ::flock(nDescriptor, LOCK_SH | LOCK_NB) == 0;
  ::close(nDescriptor);
  if (bReadable && pSize != nullptr)
    *pSize = static_cast<uint64_t>(status.st_size);
  return bReadable;
}

bool FileExists(const std::string &path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool DeleteFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool MoveFile(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace vks
