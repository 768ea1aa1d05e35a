#pragma once
// Opening a path that may name anything (a FIFO, a device, a directory) as a
// regular file: the open never waits on a FIFO, and a file of another kind is
// refused. For the file classes of this folder; they take open(2) flags.
#include <string>

#include "platform/UniqueFd.h"

namespace vks {

enum class EOpenRegular {
  Opened,
  Failed,     // the open or the look at the file failed; *pErrno says why
  NotRegular, // a file of another kind; *pErrno is EISDIR or EINVAL
};

// Opens path with nFlags (O_CLOEXEC is added) and keeps it only when it is a
// regular file, or with bCharacterDevice also a character device (such as
// /dev/null). The descriptor is blocking once open.
EOpenRegular OpenRegular(const std::string &path, int nFlags, bool bCharacterDevice, CUniqueFd *pFile, int *pErrno);

} // namespace vks
