#pragma once
// Files as the trace writer needs them: created for one writer alone, with
// write-through, plus the size, move and delete operations of rotation; and
// the whole read of a regular file that the trace reader and the INI reader
// share.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vks {

class CFile {
public:
  CFile() = default;
  CFile(const CFile &) = delete;
  CFile &operator=(const CFile &) = delete;
  ~CFile();

  // Creates the file anew (an existing file is emptied) for writing only.
  // Fails while another opener holds the file exclusively or when the name
  // cannot be created (missing directory, a directory of that name, no
  // permission). With bWriteThrough every write reaches the disk before it
  // returns. Closes a file opened before.
  bool CreateExclusive(const std::string &path, bool bWriteThrough);
  // Writes all nSize bytes; false when the file is not open or a write fails.
  bool Write(const void *pData, size_t nSize);
  void Close();
  // Safe to call while another thread closes the file.
  bool IsOpen() const;

private:
  std::atomic<int> m_nDescriptor{-1};
};

// The size of a regular file that exists and can be opened for reading; false
// when it does not exist, cannot be opened or is held exclusively by another
// opener (such as a CFile created with CreateExclusive).
bool QueryReadableFileSize(const std::string &path, uint64_t *pSize);
bool FileExists(const std::string &path);
// True when the file was removed.
bool DeleteFile(const std::string &path);
// Moves (renames) a file, replacing a file of the new name.
bool MoveFile(const std::string &from, const std::string &to);

enum class EReadRegularFile {
  Read,       // to the end
  Stopped,    // the handler asked to stop
  CannotOpen, // missing, no permission, or the file could not be looked at
  NotRegular, // a directory, device or FIFO: refused unread, never waited on
  ReadFailed, // a read failed part way
};
// Reads a regular file from its start to its end in pieces of up to 64 KiB,
// handing each to onPiece, which returns false to stop reading.
using FilePieceHandler = std::function<bool(const uint8_t *pData, size_t nSize)>;
EReadRegularFile ReadRegularFile(const std::string &path, const FilePieceHandler &onPiece);

} // namespace vks
