#include "platform/DescriptorIo.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

#include "platform/RetryOnSignal.h"

namespace vks {

namespace {

// Runs one transfer call until nSize bytes have moved; the bytes moved. A
// call that moves nothing (end of file, or a write that cannot progress)
// stops it: *pErrno is then the call's error, or 0 when it moved nothing.
template <typename Bytes, typename Call>
size_t TransferAll(Bytes *pData, size_t nSize, uint64_t nOffset, int *pErrno, Call call) {
  size_t nDone = 0;
  *pErrno = 0;
  while (nDone < nSize) {
    const ssize_t n = RetryOnSignal([&] { return call(pData + nDone, nSize - nDone, nOffset + nDone); });
    if (n <= 0) {
      *pErrno = n < 0 ? errno : 0;
      break;
    }
    nDone += static_cast<size_t>(n);
  }
  return nDone;
}

} // namespace

size_t WriteCounted(int nDescriptor, const void *pData, size_t nSize, int *pErrno) {
  return TransferAll(static_cast<const char *>(pData), nSize, 0, pErrno,
                     [nDescriptor](const char *p, size_t n, uint64_t) { return ::write(nDescriptor, p, n); });
}

bool WriteAll(int nDescriptor, const void *pData, size_t nSize) {
  int nErrno;
  return WriteCounted(nDescriptor, pData, nSize, &nErrno) == nSize;
}

bool ReadAll(int nDescriptor, void *pData, size_t nSize) {
  int nErrno;
  return TransferAll(static_cast<char *>(pData), nSize, 0, &nErrno,
                     [nDescriptor](char *p, size_t n, uint64_t) { return ::read(nDescriptor, p, n); }) == nSize;
}

bool WriteAllAt(int nDescriptor, const void *pData, size_t nSize, uint64_t nOffset) {
  int nErrno;
  return TransferAll(static_cast<const char *>(pData), nSize, nOffset, &nErrno,
                     [nDescriptor](const char *p, size_t n, uint64_t o) {
                       return ::pwrite(nDescriptor, p, n, static_cast<off_t>(o));
                     }) == nSize;
}

bool ReadAllAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset) {
  int nErrno;
  return TransferAll(static_cast<char *>(pData), nSize, nOffset, &nErrno, [nDescriptor](char *p, size_t n, uint64_t o) {
           return ::pread(nDescriptor, p, n, static_cast<off_t>(o));
         }) == nSize;
}

int64_t ReadSome(int nDescriptor, void *pData, size_t nSize) {
  return RetryOnSignal([&] { return ::read(nDescriptor, pData, nSize); });
}

int64_t ReadSomeAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset) {
  return RetryOnSignal([&] { return ::pread(nDescriptor, pData, nSize, static_cast<off_t>(nOffset)); });
}

size_t WriteAllWithin(int nDescriptor, const void *pData, size_t nSize, int nTimeoutMs, int *pErrno) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  const char *pBytes = static_cast<const char *>(pData);
  size_t nDone = 0;
  *pErrno = 0;
  while (nDone < nSize) {
    const ssize_t nWritten = RetryOnSignal([&] { return ::write(nDescriptor, pBytes + nDone, nSize - nDone); });
    if (nWritten > 0) {
      nDone += static_cast<size_t>(nWritten);
      continue;
    }
    if (nWritten < 0 && errno != EAGAIN) {
      *pErrno = errno;
      break;
    }
    // Full: wait for room until the deadline; a signal just leads round again.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *pErrno = ETIMEDOUT;
      break;
    }
    pollfd writable = {nDescriptor, POLLOUT, 0};
    ::poll(&writable, 1, static_cast<int>(left.count()));
  }
  return nDone;
}

} // namespace vks
