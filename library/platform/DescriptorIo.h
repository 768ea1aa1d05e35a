#pragma once
// Whole reads and writes on a blocking descriptor: they go on after a signal
// and after a short transfer until every byte has moved.
#include <cstddef>
#include <cstdint>

namespace vks {

// Writes all nSize bytes; false when a write fails.
bool WriteAll(int nDescriptor, const void *pData, size_t nSize);
// Reads exactly nSize bytes; false when a read fails or the end comes first.
bool ReadAll(int nDescriptor, void *pData, size_t nSize);
// As above at a file offset, leaving the file position as it is.
bool WriteAllAt(int nDescriptor, const void *pData, size_t nSize, uint64_t nOffset);
bool ReadAllAt(int nDescriptor, void *pData, size_t nSize, uint64_t nOffset);

} // namespace vks
