#include "platform/RecordingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vks {

namespace {

constexpr size_t READ_AHEAD = 1u << 20;
std::atomic<RecordingWriteHook> g_WriteHook{nullptr};

// Opens a regular file without blocking on a FIFO, then makes the
// descriptor blocking again. -1 with errno set on failure.
int OpenRegular(const std::string &path, int nFlags) {
  int nDescriptor = ::open(path.c_str(), nFlags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (nDescriptor < 0)
    return -1;
  struct stat status;
  const int nStatusFlags = ::fcntl(nDescriptor, F_GETFL);
  if (::fstat(nDescriptor, &status) != 0 || nStatusFlags < 0) {
    const int nError = errno;
    ::close(nDescriptor);
    errno = nError;
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(nDescriptor);
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  ::fcntl(nDescriptor, F_SETFL, nStatusFlags & ~O_NONBLOCK);
  return nDescriptor;
}

} // namespace

void SetRecordingWriteHook(RecordingWriteHook pHook) { g_WriteHook.store(pHook); }

CRecordingFile::~CRecordingFile() { Close(); }

bool CRecordingFile::Create(const std::string &path, int *pErrno) {
  Close();
  // Not O_TRUNC at open: the type is checked first, so that opening a FIFO
  // or device of that name never empties or blocks on it.
  m_nDescriptor = OpenRegular(path, O_WRONLY | O_CREAT);
  // Only an existing file with content is emptied: truncating a new, empty
  // file would make some file systems flush the whole recording at close,
  // which would hold up the stop of a save.
  struct stat status;
  if (m_nDescriptor >= 0 && ::fstat(m_nDescriptor, &status) == 0 && status.st_size > 0 &&
      ::ftruncate(m_nDescriptor, 0) != 0) {
    const int nError = errno;
    Close();
    errno = nError;
  }
  if (m_nDescriptor < 0) {
    *pErrno = errno;
    return false;
  }
  return true;
}

bool CRecordingFile::OpenRead(const std::string &path, int *pErrno) {
  Close();
  m_nDescriptor = OpenRegular(path, O_RDONLY);
  if (m_nDescriptor < 0) {
    *pErrno = errno;
    return false;
  }
  return true;
}

void CRecordingFile::Close() {
  if (m_nDescriptor >= 0)
    ::close(m_nDescriptor);
  m_nDescriptor = -1;
  m_Position = m_BufferStart = 0;
  m_BufferFill = 0;
}

size_t CRecordingFile::Write(const void *pData, size_t nSize, int *pErrno) {
  *pErrno = 0;
  if (m_nDescriptor < 0) {
    *pErrno = EBADF;
    return 0;
  }
  size_t nAllowed = nSize;
  int nHookErrno = 0;
  if (RecordingWriteHook pHook = g_WriteHook.load())
    nAllowed = std::min(nSize, pHook(nSize, &nHookErrno));
  const char *pBytes = static_cast<const char *>(pData);
  size_t nDone = 0;
  while (nDone < nAllowed) {
    const ssize_t nWritten = ::write(m_nDescriptor, pBytes + nDone, nAllowed - nDone);
    if (nWritten < 0) {
      if (errno == EINTR)
        continue;
      *pErrno = errno;
      return nDone;
    }
    if (nWritten == 0) {
      *pErrno = ENOSPC;
      return nDone;
    }
    nDone += static_cast<size_t>(nWritten);
  }
  if (nDone < nSize)
    *pErrno = nHookErrno != 0 ? nHookErrno : ENOSPC;
  return nDone;
}

bool CRecordingFile::Truncate(uint64_t nSize) {
  return m_nDescriptor >= 0 && ::ftruncate(m_nDescriptor, static_cast<off_t>(nSize)) == 0;
}

size_t CRecordingFile::Read(void *pData, size_t nSize) {
  if (m_nDescriptor < 0)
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
    ssize_t nRead;
    do
      nRead = ::pread(m_nDescriptor, pTarget, nWant, static_cast<off_t>(m_Position));
    while (nRead < 0 && errno == EINTR);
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

void CRecordingFile::Seek(uint64_t nPosition) { m_Position = nPosition; }

uint64_t CRecordingFile::Size() const {
  struct stat status;
  if (m_nDescriptor < 0 || ::fstat(m_nDescriptor, &status) != 0)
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
