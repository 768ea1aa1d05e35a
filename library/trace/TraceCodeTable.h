#pragma once
// The static Huffman code of the trace file: 257 symbols (bytes 0 to 255 and
// an end symbol 256 that shapes the code but is never written), built from a
// fixed table of weights. Writer and reader build it the same way.
#include <cstdint>

namespace vks {

class CTraceCodeTable {
public:
  static constexpr int SYMBOL_COUNT = 257;
  static constexpr int END_SYMBOL = 256;
  static constexpr int NODE_COUNT = 2 * SYMBOL_COUNT - 1;
  // 257 leaves give a tree at most 256 levels deep.
  static constexpr int MAX_CODE_LENGTH = SYMBOL_COUNT - 1;
  static constexpr int CODE_WORDS = MAX_CODE_LENGTH / 32;
  static constexpr int NO_NODE = -1;

  // A code as it goes into the file: bit i of the code (the step i below the
  // root, 0 left, 1 right) is bit i % 32 of word i / 32.
  struct SCode {
    uint32_t Bits[CODE_WORDS];
    uint16_t nLength;
  };

  struct SNode {
    uint32_t nWeight;
    int16_t nLeft;
    int16_t nRight;
    int16_t nParent;
    int16_t nSymbol; // byte value; -1 for inner nodes and the end symbol
    bool bEnd;       // the leaf of the end symbol
    SCode Code;      // leaves only
  };

  // Builds the code from SYMBOL_COUNT weights (zeros allowed). The weight of
  // byte 0, the block terminator, is replaced by the weight of byte 10 plus one.
  void Build(const uint32_t *pWeights);

  const SCode &CodeOf(int nSymbol) const { return m_Nodes[nSymbol].Code; }
  const SNode &Node(int nIndex) const { return m_Nodes[nIndex]; }
  int Root() const { return m_nRoot; }
  int MaxCodeLength() const;

private:
  void AssignCodes();

  SNode m_Nodes[NODE_COUNT];
  int m_nRoot = NO_NODE;
};

// The weights built into the library for the trace file code.
extern const uint32_t TRACE_CODE_WEIGHTS[CTraceCodeTable::SYMBOL_COUNT];

} // namespace vks
