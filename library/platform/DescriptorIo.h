#pragma once
// Whole reads and writes on a blocking descriptor: they go on after a signal
// and after a short transfer until every byte has moved.
#include <cstddef>
#include <cstdint>

namespace vks {

// Writes all nSize bytes; false when a write fails.
bool WriteAll(int nDescriptor, const void *pData, size_t nSize);
// As WriteAll, telling how far it got: the bytes written, fewer than nSize
// when a write failed, with its error in *pErrno (0 for a write that stored
// nothing without an error).
size_t WriteCounted(int nDescriptor, const void *pData, size_t nSize, int *pErrno);
// Reads exactly nSize bytes; false when a read fails or the end comes first.
bool ReadAll(int nDescriptor, void *pData, size_t nSize);
// As above at a file offset, leaving the file position as it is.
bool WriteAllAt(int nDescriptor, const void *pData, size_t nSize, uint64_t nOffset);
bool ReadAllAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset);

// One read of up to nSize bytes, repeated only after a signal: the bytes
// read, 0 at the end, -1 on an error with errno set.
int64_t ReadSome(int nDescriptor, void *pData, size_t nSize);
// As above at a file offset, leaving the file position as it is.
int64_t ReadSomeAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset);

// Writes all nSize bytes to a non-blocking descriptor, waiting for room while
// it is full, for at most nTimeoutMs in all: the bytes written, fewer when a
// write fails or the time is up, with the error in *pErrno (ETIMEDOUT).
size_t WriteAllWithin(int nDescriptor, const void *pData, size_t nSize, int nTimeoutMs, int *pErrno);

} // namespace vks
