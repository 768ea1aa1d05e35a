// The whole reads and writes of DescriptorIo.h, the same on every system:
// they repeat the system's one transfer call (DescriptorTransfer.h) until
// every byte has moved.
#include <cerrno>

#include "platform/DescriptorIo.h"
#include "platform/DescriptorTransfer.h"

namespace vks {

namespace {

// Moves all nSize bytes; the bytes moved. A call that moves nothing (end of
// file, or a write that cannot progress) stops it: *pErrno is then the
// call's error, or 0 when it moved nothing.
size_t TransferAll(int nDescriptor, bool bWrite, void *pData, size_t nSize, bool bAt, uint64_t nOffset, int *pErrno) {
  unsigned char *pBytes = static_cast<unsigned char *>(pData);
  size_t nDone = 0;
  *pErrno = 0;
  while (nDone < nSize) {
    const int64_t n = TransferOnce(nDescriptor, bWrite, pBytes + nDone, nSize - nDone, bAt, nOffset + nDone);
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
  return TransferAll(nDescriptor, true, const_cast<void *>(pData), nSize, false, 0, pErrno);
}

bool WriteAll(int nDescriptor, const void *pData, size_t nSize) {
  int nErrno;
  return WriteCounted(nDescriptor, pData, nSize, &nErrno) == nSize;
}

bool ReadAll(int nDescriptor, void *pData, size_t nSize) {
  int nErrno;
  return TransferAll(nDescriptor, false, pData, nSize, false, 0, &nErrno) == nSize;
}

bool WriteAllAt(int nDescriptor, const void *pData, size_t nSize, uint64_t nOffset) {
  int nErrno;
  return TransferAll(nDescriptor, true, const_cast<void *>(pData), nSize, true, nOffset, &nErrno) == nSize;
}

bool ReadAllAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset) {
  int nErrno;
  return TransferAll(nDescriptor, false, pData, nSize, true, nOffset, &nErrno) == nSize;
}

int64_t ReadSome(int nDescriptor, void *pData, size_t nSize) {
  return TransferOnce(nDescriptor, false, pData, nSize, false, 0);
}

int64_t ReadSomeAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset) {
  return TransferOnce(nDescriptor, false, pData, nSize, true, nOffset);
}

} // namespace vks
