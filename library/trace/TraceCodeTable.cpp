#include "trace/TraceCodeTable.h"

#include <cstring>

namespace vks {

void CTraceCodeTable::Build(const uint32_t *pWeights) {
  std::memset(m_Nodes, 0, sizeof(m_Nodes));
  int list[SYMBOL_COUNT];
  for (int i = 0; i < SYMBOL_COUNT; ++i) {
    SNode &leaf = m_Nodes[i];
    leaf.nWeight = pWeights[i];
    leaf.nLeft = leaf.nRight = leaf.nParent = NO_NODE;
    leaf.bEnd = i == END_SYMBOL;
    leaf.nSymbol = static_cast<int16_t>(leaf.bEnd ? -1 : i);
    list[i] = i;
  }
  m_Nodes[0].nWeight = pWeights[10] + 1u;

  int nCount = SYMBOL_COUNT;
  int nNext = SYMBOL_COUNT;
  while (nCount >= 2) {
    // S: position of the lightest node, F: of the second lightest. Ties keep
    // the earlier choice, so the order of the list decides between equals.
    int nS = 1, nF = 0;
    if (m_Nodes[list[0]].nWeight < m_Nodes[list[1]].nWeight) {
      nS = 0;
      nF = 1;
    }
    for (int i = 2; i < nCount; ++i) {
      uint32_t nWeight = m_Nodes[list[i]].nWeight;
      if (nWeight < m_Nodes[list[nS]].nWeight) {
        nF = nS;
        nS = i;
      } else if (nWeight < m_Nodes[list[nF]].nWeight) {
        nF = i;
      }
    }
    SNode &inner = m_Nodes[nNext];
    inner.nLeft = static_cast<int16_t>(list[nF]);
    inner.nRight = static_cast<int16_t>(list[nS]);
    inner.nParent = NO_NODE;
    inner.nSymbol = -1;
    inner.bEnd = false;
    inner.nWeight = m_Nodes[list[nF]].nWeight + m_Nodes[list[nS]].nWeight; // wraps at 32 bits
    m_Nodes[list[nF]].nParent = static_cast<int16_t>(nNext);
    m_Nodes[list[nS]].nParent = static_cast<int16_t>(nNext);
    list[nF] = nNext++;
    for (int i = nS; i + 1 < nCount; ++i)
      list[i] = list[i + 1];
    --nCount;
  }
  m_nRoot = list[0];
  AssignCodes();
}

void CTraceCodeTable::AssignCodes() {
  // Depth-first walk without recursion; a child's code is its parent's code
  // with one more bit. 257 leaves cannot nest deeper than MAX_CODE_LENGTH.
  int stack[NODE_COUNT];
  int nDepth = 0;
  stack[nDepth++] = m_nRoot;
  while (nDepth > 0) {
    SNode &node = m_Nodes[stack[--nDepth]];
    if (node.nLeft == NO_NODE)
      continue;
    for (int nBit = 0; nBit < 2; ++nBit) {
      SNode &child = m_Nodes[nBit == 0 ? node.nLeft : node.nRight];
      child.Code = node.Code;
      uint16_t nLength = node.Code.nLength;
      if (nBit == 1)
        child.Code.Bits[nLength / 32] |= 1u << (nLength % 32);
      child.Code.nLength = static_cast<uint16_t>(nLength + 1);
      stack[nDepth++] = nBit == 0 ? node.nLeft : node.nRight;
    }
  }
}

int CTraceCodeTable::MaxCodeLength() const {
  int nMax = 0;
  for (int i = 0; i < SYMBOL_COUNT; ++i)
    if (m_Nodes[i].Code.nLength > nMax)
      nMax = m_Nodes[i].Code.nLength;
  return nMax;
}

} // namespace vks
