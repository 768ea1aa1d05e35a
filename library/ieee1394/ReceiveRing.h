#pragma once
// The ring of receive buffers of one transfer: one page-aligned frame buffer
// per node, the nodes queued in the driver in the order in which the driver
// fills them, and the one node held back as the published frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "ieee1394/TransferRequests.h"

namespace vks {

struct BufferNode {
  driver::SAttachRequest Request;
  std::unique_ptr<unsigned char[]> pAllocation; // frame size + one page, zeroed
  unsigned char *pData = nullptr;               // first page boundary above the allocation's start
  uint32_t nIndex = 0;
  BufferNode *pNext = nullptr;
  bool bAttached = false;
};

class CReceiveRing {
public:
  static constexpr uintptr_t PAGE_SIZE = 4096;

  // nCount nodes of nBufferSize bytes; false (and nothing kept) when memory
  // is short.
  bool Build(uint32_t nCount, uint32_t nBufferSize, const driver::SAttachRequest &request);
  void Clear();
  bool Empty() const { return m_Nodes.empty(); }
  uint32_t Count() const { return static_cast<uint32_t>(m_Nodes.size()); }
  BufferNode &Node(uint32_t nIndex) { return m_Nodes[nIndex]; }
  BufferNode &Last() { return m_Nodes.back(); }

  // The driver's queue, oldest first.
  void Queue(BufferNode *pNode);
  BufferNode *Oldest() const { return m_nQueued == 0 ? nullptr : m_Queue[m_nHead]; }
  BufferNode *TakeOldest();
  uint32_t QueuedCount() const { return m_nQueued; }

  // The node held out of the driver: the read position.
  BufferNode *Held() const { return m_pHeld; }
  void Hold(BufferNode *pNode) { m_pHeld = pNode; }

private:
  std::vector<BufferNode> m_Nodes;
  std::vector<BufferNode *> m_Queue; // circular, one slot per node
  uint32_t m_nHead = 0;
  uint32_t m_nQueued = 0;
  BufferNode *m_pHeld = nullptr;
};

} // namespace vks
