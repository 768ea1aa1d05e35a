#include "recording/WriteRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vks {

void CWriteRing::Allocate(size_t nBufferBytes, uint64_t nBudgetBytes) {
  const uint64_t nFit = nBufferBytes == 0 ? MAX_BUFFERS : nBudgetBytes / nBufferBytes;
  const uint32_t nWanted = static_cast<uint32_t>(std::clamp<uint64_t>(nFit, MIN_BUFFERS, MAX_BUFFERS));
  Release();
  try {
    m_Buffers.reserve(nWanted);
    m_Bytes.assign(nWanted, 0);
    while (m_Buffers.size() < nWanted) {
      // Not initialised: the system provides each page when it is first
      // written, except for the first buffers, filled at once.
      std::unique_ptr<unsigned char[]> pBuffer(new unsigned char[nBufferBytes]);
      if (m_Buffers.size() < MIN_BUFFERS)
        std::memset(pBuffer.get(), 0, nBufferBytes);
      m_Buffers.push_back(std::move(pBuffer));
    }
  } catch (const std::bad_alloc &) {
    if (m_Buffers.size() < MIN_BUFFERS) {
      Release();
      throw;
    }
    m_Bytes.resize(m_Buffers.size());
  }
  m_nWrite = 0;
}

void CWriteRing::Release() {
  std::vector<std::unique_ptr<unsigned char[]>>().swap(m_Buffers);
  std::vector<size_t>().swap(m_Bytes);
  m_nHead = 0;
  m_nQueued = 0;
  m_nWrite = -1;
}

void CWriteRing::HandOver(size_t nBytes, bool bLast) {
  m_Bytes[static_cast<size_t>(m_nWrite)] = nBytes;
  ++m_nQueued;
  m_nWrite = bLast ? -1 : static_cast<int>((m_nHead + m_nQueued) % Count());
}

void CWriteRing::Written() {
  m_nHead = (m_nHead + 1) % Count();
  --m_nQueued;
}

uint64_t CWriteRing::DropQueued() {
  uint64_t nBytes = 0;
  for (uint32_t i = 0; i < m_nQueued; ++i)
    nBytes += m_Bytes[(m_nHead + i) % Count()];
  m_nQueued = 0;
  // The write buffer, if any, is the next one to be handed over.
  if (m_nWrite != -1)
    m_nHead = static_cast<uint32_t>(m_nWrite);
  return nBytes;
}

} // namespace vks
