// The parts of CFile that work on its descriptor alone, the same on every
// system; creating the file is the system's own (File.cpp, win/FileWin.cpp).
#include "platform/DescriptorIo.h"
#include "platform/File.h"
#include "platform/UniqueFd.h"

namespace vks {

CFile::~CFile() { Close(); }

bool CFile::Write(const void *pData, size_t nSize) {
  const int nDescriptor = m_nDescriptor.load();
  return nDescriptor >= 0 && WriteAll(nDescriptor, pData, nSize);
}

void CFile::Close() {
  // Taken out atomically, so that of two threads closing at once only one
  // gets the descriptor; it is closed when this goes out of scope.
  CUniqueFd closing(m_nDescriptor.exchange(-1));
}

bool CFile::IsOpen() const { return m_nDescriptor.load() >= 0; }

} // namespace vks
