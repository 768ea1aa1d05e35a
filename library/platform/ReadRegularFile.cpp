// The whole read of a regular file, on the descriptor operations of both
// systems.
#include <fcntl.h>

#include "platform/DescriptorIo.h"
#include "platform/File.h"
#include "platform/OpenRegular.h"

namespace vks {

EReadRegularFile ReadRegularFile(const std::string &path, const FilePieceHandler &onPiece) {
  CUniqueFd file;
  int nErrno = 0;
  switch (OpenRegular(path, O_RDONLY, false, &file, &nErrno)) {
  case EOpenRegular::Opened: break;
  case EOpenRegular::NotRegular: return EReadRegularFile::NotRegular;
  case EOpenRegular::Failed: return EReadRegularFile::CannotOpen;
  }
  uint8_t buffer[65536];
  for (;;) {
    const int64_t nRead = ReadSome(file.Get(), buffer, sizeof(buffer));
    // An empty file ends here at once, as Read, without a call to onPiece.
    if (nRead == 0)
      return EReadRegularFile::Read;
    // Pieces already handed over are not taken back, so the handler may hold a partial file.
    if (nRead < 0)
      return EReadRegularFile::ReadFailed;
    // The next read overwrites buffer, so the handler must copy what it wants to keep.
    if (!onPiece(buffer, static_cast<size_t>(nRead)))
      return EReadRegularFile::Stopped;
  }
}

} // namespace vks
