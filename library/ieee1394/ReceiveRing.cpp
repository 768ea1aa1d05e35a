/*
 * Builds the page-aligned receive buffers of a transfer and tracks which of them are queued, using
 * a circular array with a head and a count. Build must come before Queue, which needs a free slot.
 * No lock is taken here.
 */
#include "ieee1394/ReceiveRing.h"

#include <new>

namespace vks {

bool CReceiveRing::Build(uint32_t nCount, uint32_t nBufferSize, const driver::SAttachRequest &request) {
  Clear();
  std::vector<BufferNode> nodes;
  std::vector<BufferNode *> queue;
  try {
    nodes.resize(nCount);
    queue.assign(nCount, nullptr);
    for (uint32_t i = 0; i < nCount; ++i) {
      BufferNode &node = nodes[i];
      node.Request = request;
      node.pAllocation.reset(new unsigned char[static_cast<size_t>(nBufferSize) + PAGE_SIZE]());
      // An allocation that starts on a boundary still skips a whole page.
      const uintptr_t nStart = reinterpret_cast<uintptr_t>(node.pAllocation.get());
      // Start 0x1010 skips 4080 bytes to 0x2000; the skip is at most 4096, so nBufferSize bytes
      // always remain.
      node.pData = node.pAllocation.get() + (PAGE_SIZE - nStart % PAGE_SIZE);
      node.nIndex = i;
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (uint32_t i = 0; i < nCount; ++i)
    nodes[i].pNext = &nodes[(i + 1) % nCount];
  // Swapping vectors keeps element addresses, so the pNext links stay valid.
  m_Nodes.swap(nodes);
  m_Queue.swap(queue);
  return true;
}

void CReceiveRing::Clear() {
  m_Nodes.clear();
  m_Queue.clear();
  m_nHead = 0;
  m_nQueued = 0;
  m_pHeld = nullptr;
}

void CReceiveRing::Queue(BufferNode *pNode) {
  // With 4 slots, head 3 and 2 queued, the node goes to slot 1.
  m_Queue[(m_nHead + m_nQueued) % m_Queue.size()] = pNode;
  ++m_nQueued;
  pNode->bAttached = true;
}

BufferNode *CReceiveRing::TakeOldest() {
  BufferNode *pNode = Oldest();
  if (pNode != nullptr) {
    m_nHead = (m_nHead + 1) % static_cast<uint32_t>(m_Queue.size());
    --m_nQueued;
    pNode->bAttached = false;
  }
  return pNode;
}

} // namespace vks
