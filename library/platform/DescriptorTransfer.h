#pragma once
// The one transfer call under the whole reads and writes of DescriptorIo.h,
// which each system gives in its own file (DescriptorIo.cpp,
// win/DescriptorIoWin.cpp).
#include <cstddef>
#include <cstdint>

namespace vks {

// One read (bWrite false) or write of up to nSize bytes at the file position
// (bAt false) or at nOffset, leaving the file position as it is, repeated only
// after a signal: the bytes moved, 0 at the end, -1 on an error with errno
// set.
int64_t TransferOnce(int nDescriptor, bool bWrite, void *pData, size_t nSize, bool bAt, uint64_t nOffset);

} // namespace vks
