#include "platform/OpenRegular.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vks {

EOpenRegular OpenRegular(const std::string &path, int nFlags, bool bCharacterDevice, CUniqueFd *pFile, int *pErrno) {
  pFile->Reset();
  *pErrno = 0;
  // O_NONBLOCK so that opening a FIFO does not wait for its other end; it is
  // cleared again once the file is known to be one that is kept.
  CUniqueFd file(::open(path.c_str(), nFlags | O_CLOEXEC | O_NONBLOCK, 0666));
  struct stat status;
  const int nStatusFlags = file ? ::fcntl(file.Get(), F_GETFL) : -1;
  if (!file || ::fstat(file.Get(), &status) != 0 || nStatusFlags < 0) {
    *pErrno = errno;
    return EOpenRegular::Failed;
  }
  if (!S_ISREG(status.st_mode) && !(bCharacterDevice && S_ISCHR(status.st_mode))) {
    *pErrno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return EOpenRegular::NotRegular;
  }
  if (::fcntl(file.Get(), F_SETFL, nStatusFlags & ~O_NONBLOCK) != 0) {
    *pErrno = errno;
    return EOpenRegular::Failed;
  }
  *pFile = std::move(file);
  return EOpenRegular::Opened;
}

} // namespace vks
