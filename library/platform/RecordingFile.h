#pragma once
// Files of recordings: created replacing an existing file and opened for
// reading while another handle may still write them (no locks, shared read
// and write). Written at the end, or at any offset for formats that patch
// their headers; read through a read-ahead buffer, so that playing a
// recording back record by record costs one system call per megabyte, or at
// any offset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace vks {

// Test seam for writes: called before each write of nRequested bytes with
// the bytes it may write; returns how many bytes the write is allowed to
// store (at most nRequested). Fewer than requested makes the write store that
// many and then fail with *pErrno. It may also sleep, to stand for a slow
// disk. Null (the default) leaves writes alone.
using RecordingWriteHook = size_t (*)(size_t nRequested, int *pErrno);
void SetRecordingWriteHook(RecordingWriteHook pHook);

class CRecordingFile {
public:
  CRecordingFile() = default;
  CRecordingFile(const CRecordingFile &) = delete;
  CRecordingFile &operator=(const CRecordingFile &) = delete;
  ~CRecordingFile();

  // Creates the file for writing, replacing an existing one. Only regular
  // files: a FIFO or a device of that name is refused, never waited on;
  // with bCharacterDevice a character device (such as /dev/null) is written
  // too. False with the system error code in *pErrno.
  bool Create(const std::string &path, int *pErrno, bool bCharacterDevice = false);
  // Opens an existing regular file for reading. False with *pErrno set.
  bool OpenRead(const std::string &path, int *pErrno);
  bool IsOpen() const { return m_File.IsValid(); }
  void Close();

  // Writes nSize bytes after what Write wrote before (WriteAt does not move
  // that place); returns the bytes stored. Fewer than nSize means the write
  // failed, *pErrno says why.
  size_t Write(const void *pData, size_t nSize, int *pErrno);
  // Writes all nSize bytes at nOffset, whatever was written before; false
  // when a write fails. The write seam does not apply.
  bool WriteAt(uint64_t nOffset, const void *pData, size_t nSize);
  // Cuts the file to nSize bytes (to drop a partly written record).
  bool Truncate(uint64_t nSize);

  // Reads up to nSize bytes from the read position and advances it; fewer
  // bytes at the end of the file (or on a read error).
  size_t Read(void *pData, size_t nSize);
  // Reads exactly nSize bytes at nOffset, past the read-ahead buffer and
  // leaving the read position; false when a read fails or the file ends first.
  bool ReadAt(uint64_t nOffset, void *pData, size_t nSize) const;
  // Moves the read position; the next Read starts there.
  void Seek(uint64_t nPosition);
  uint64_t Position() const { return m_Position; }
  // The current length of the file (it may grow while another handle writes
  // it); 0 when it cannot be read.
  uint64_t Size() const;

private:
  CUniqueFd m_File;
  // Read position, and the read-ahead window [m_BufferStart, + m_BufferFill).
  uint64_t m_Position = 0;
  uint64_t m_BufferStart = 0;
  size_t m_BufferFill = 0;
  std::vector<unsigned char> m_Buffer;
};

// Reads the first nSize bytes of a file into pData; the bytes read, 0 when
// the file cannot be opened.
size_t ReadFileStart(const std::string &path, void *pData, size_t nSize);

} // namespace vks
