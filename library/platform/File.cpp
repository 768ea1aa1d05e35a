#include "platform/File.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OpenRegular.h"

namespace vks {

// Exclusive use is an advisory whole-file lock (flock): every opener in this
// library takes it, so a second writer, in this process or another, is
// refused instead of writing into the same file.

bool CFile::CreateExclusive(const std::string &path, bool bWriteThrough) {
  Close();
  // Not O_TRUNC: a file held by another opener must stay as it is.
  CUniqueFd file;
  int nErrno = 0;
  if (OpenRegular(path, O_WRONLY | O_CREAT | (bWriteThrough ? O_DSYNC : 0), false, &file, &nErrno) !=
          EOpenRegular::Opened ||
      ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(file.Get(), 0) != 0)
    return false;
  m_nDescriptor.store(file.Release());
  return true;
}

bool QueryReadableFileSize(const std::string &path, uint64_t *pSize) {
  CUniqueFd file;
  int nErrno = 0;
  struct stat status {};
  const bool bReadable = OpenRegular(path, O_RDONLY, false, &file, &nErrno) == EOpenRegular::Opened &&
                         ::fstat(file.Get(), &status) == 0 && ::flock(file.Get(), LOCK_SH | LOCK_NB) == 0;
  if (bReadable && pSize != nullptr)
    *pSize = static_cast<uint64_t>(status.st_size);
  return bReadable;
}

bool FileExists(const std::string &path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool DeleteFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool MoveFile(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }

} // namespace vks
