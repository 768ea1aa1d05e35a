#include "platform/DescriptorIo.h"

#include <cerrno>

#include <unistd.h>

namespace vks {

namespace {

// Runs one transfer call until nSize bytes have moved. A call that moves
// nothing (end of file, or a write that cannot progress) fails.
template <typename Bytes, typename Call>
bool TransferAll(Bytes *pData, size_t nSize, uint64_t nOffset, Call call) {
  while (nSize > 0) {
    const ssize_t n = call(pData, nSize, nOffset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    pData += n;
    nSize -= static_cast<size_t>(n);
    nOffset += static_cast<uint64_t>(n);
  }
  return true;
}

} // namespace

bool WriteAll(int nDescriptor, const void *pData, size_t nSize) {
  return TransferAll(static_cast<const char *>(pData), nSize, 0,
                     [nDescriptor](const char *p, size_t n, uint64_t) { return ::write(nDescriptor, p, n); });
}

bool ReadAll(int nDescriptor, void *pData, size_t nSize) {
  return TransferAll(static_cast<char *>(pData), nSize, 0,
                     [nDescriptor](char *p, size_t n, uint64_t) { return ::read(nDescriptor, p, n); });
}

bool WriteAllAt(int nDescriptor, const void *pData, size_t nSize, uint64_t nOffset) {
  return TransferAll(static_cast<const char *>(pData), nSize, nOffset, [nDescriptor](const char *p, size_t n, uint64_t o) {
    return ::pwrite(nDescriptor, p, n, static_cast<off_t>(o));
  });
}

bool ReadAllAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset) {
  return TransferAll(static_cast<char *>(pData), nSize, nOffset, [nDescriptor](char *p, size_t n, uint64_t o) {
    return ::pread(nDescriptor, p, n, static_cast<off_t>(o));
  });
}

} // namespace vks
