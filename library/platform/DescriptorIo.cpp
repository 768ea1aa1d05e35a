/*
 * Moves bytes with POSIX calls: TransferOnce makes one transfer for the loops built on it, while
 * WriteAllWithin loops by itself, alternating write and poll until the block is out or time is up.
 */
#include "platform/DescriptorIo.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

#include "platform/DescriptorTransfer.h"
#include "platform/RetryOnSignal.h"

namespace vks {

int64_t TransferOnce(int nDescriptor, bool bWrite, void *pData, size_t nSize, bool bAt, uint64_t nOffset) {
  return RetryOnSignal([&]() -> ssize_t {
    if (bWrite)
      return bAt ? ::pwrite(nDescriptor, pData, nSize, static_cast<off_t>(nOffset))
                 : ::write(nDescriptor, pData, nSize);
    return bAt ? ::pread(nDescriptor, pData, nSize, static_cast<off_t>(nOffset)) : ::read(nDescriptor, pData, nSize);
  });
}

size_t WriteAllWithin(int nDescriptor, const void *pData, size_t nSize, int nTimeoutMs, int *pErrno) {
  // One deadline covers the whole block: of 500 ms, a first wait of 200 leaves 300 for the rest.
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
    // errno counts only after a negative result; a write of 0 bytes waits like a full descriptor.
    if (nWritten < 0 && errno != EAGAIN) {
      *pErrno = errno;
      break;
    }
    // Full: wait for room until the deadline; a signal just leads round again.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than 1 ms left truncates to 0 and ends the wait; a negative timeout would make poll
    // wait without limit.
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
