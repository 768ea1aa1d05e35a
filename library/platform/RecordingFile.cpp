#include "platform/RecordingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DescriptorIo.h"
#include "platform/OpenRegular.h"

namespace vks {

namespace {

constexpr size_t READ_AHEAD = 1u << 20;
std::atomic<RecordingWriteHook> g_WriteHook{nullptr};

} // namespace

void SetRecordingWriteHook(RecordingWriteHook pHook) { g_WriteHook.store(pHook); }

CRecordingFile::~CRecordingFile() { Close(); }

bool CRecordingFile::Create(const std::string &path, int *pErrno, bool bCharacterDevice) {
  Close();
  // Not O_TRUNC at open: the type is checked first, so that opening a FIFO
  // or device of that name never empties or blocks on it.
  if (OpenRegular(path, O_WRONLY | O_CREAT, bCharacterDevice, &m_File, pErrno) != EOpenRegular::Opened)
    return false;
  // Only an existing file with content is emptied: truncating a new, empty
  // file would make some file systems flush the whole recording at close,
  // which would hold up the stop of a save.
  struct stat status;
  if (::fstat(m_File.Get(), &status) == 0 && status.st_size > 0 && ::ftruncate(m_File.Get(), 0) != 0) {
    *pErrno = errno;
    Close();
    return false;
  }
  return true;
}

bool CRecordingFile::OpenRead(const std::string &path, int *pErrno) {
  Close();
  return OpenRegular(path, O_RDONLY, false, &m_File, pErrno) == EOpenRegular::Opened;
}

void CRecordingFile::Close() {
  m_File.Reset();
  m_Position = m_BufferStart = 0;
  m_BufferFill = 0;
}

size_t CRecordingFile::Write(const void *pData, size_t nSize, int *pErrno) {
  *pErrno = 0;
  if (!m_File) {
    *pErrno = EBADF;
    return 0;
  }
  size_t nAllowed = nSize;
  int nHookErrno = 0;
  if (RecordingWriteHook pHook = g_WriteHook.load())
    nAllowed = std::min(nSize, pHook(nSize, &nHookErrno));
  const size_t nDone = WriteCounted(m_File.Get(), pData, nAllowed, pErrno);
  if (nDone < nAllowed) {
    if (*pErrno == 0)
      *pErrno = ENOSPC;
    return nDone;
  }
  if (nDone < nSize)
    *pErrno = nHookErrno != 0 ? nHookErrno : ENOSPC;
  return nDone;
}

bool CRecordingFile::WriteAt(uint64_t nOffset, const void *pData, size_t nSize) {
  return m_File && WriteAllAt(m_File.Get(), pData, nSize, nOffset);
}

bool CRecordingFile::Truncate(uint64_t nSize) {
  return m_File && ::ftruncate(m_File.Get(), static_cast<off_t>(nSize)) == 0;
}

size_t CRecordingFile::Read(void *pData, size_t nSize) {
  if (!m_File)
    return 0;
  unsigned char *pOut = static_cast<unsigned char *>(pData);
  size_t nDone = 0;
  while (nDone < nSize) {
    // What the read-ahead window already holds at the position.
    if (m_Position >= m_BufferStart && m_Position < m_BufferStart + m_BufferFill) {
      const size_t nOffset = static_cast<size_t>(m_Position - m_BufferStart);
      const size_t nTake = std::min(nSize - nDone, m_BufferFill - nOffset);
      std::memcpy(pOut + nDone, m_Buffer.data() + nOffset, nTake);
      nDone += nTake;
      m_Position += nTake;
      continue;
    }
    // Large reads go straight to the caller; small ones refill the window.
    const bool bDirect = nSize - nDone >= READ_AHEAD;
    if (!bDirect && m_Buffer.empty())
      m_Buffer.assign(READ_AHEAD, 0); // once per file object
    unsigned char *pTarget = bDirect ? pOut + nDone : m_Buffer.data();
    const size_t nWant = bDirect ? nSize - nDone : READ_AHEAD;
    const int64_t nRead = ReadSomeAt(m_File.Get(), pTarget, nWant, m_Position);
    if (nRead <= 0)
      break;
    if (bDirect) {
      nDone += static_cast<size_t>(nRead);
      m_Position += static_cast<uint64_t>(nRead);
    } else {
      m_BufferStart = m_Position;
      m_BufferFill = static_cast<size_t>(nRead);
    }
  }
  return nDone;
}

bool CRecordingFile::ReadAt(uint64_t nOffset, void *pData, size_t nSize) const {
  return m_File && ReadAllAt(m_File.Get(), pData, nSize, nOffset);
}

void CRecordingFile::Seek(uint64_t nPosition) { m_Position = nPosition; }

uint64_t CRecordingFile::Size() const {
  struct stat status;
  if (!m_File || ::fstat(m_File.Get(), &status) != 0)
    return 0;
  return static_cast<uint64_t>(status.st_size);
}

size_t ReadFileStart(const std::string &path, void *pData, size_t nSize) {
  CRecordingFile file;
  int nErrno = 0;
  if (!file.OpenRead(path, &nErrno))
    return 0;
  return file.Read(pData, nSize);
}

} // namespace vks
