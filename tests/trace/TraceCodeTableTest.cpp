#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trace/TraceCodeTable.h"

namespace vks {
namespace {

using Weights = std::vector<uint32_t>;

std::string CodeText(const CTraceCodeTable::SCode &code) {
  std::string text;
  for (int i = 0; i < code.nLength; ++i)
    text += ((code.Bits[i / 32] >> (i % 32)) & 1u) != 0 ? '1' : '0';
  return text;
}

// Following each leaf's code from the root must end at that leaf; this ties
// the codes the writer packs to the tree the reader walks.
void ExpectCodesMatchTree(const CTraceCodeTable &table) {
  for (int nSymbol = 0; nSymbol < CTraceCodeTable::SYMBOL_COUNT; ++nSymbol) {
    const CTraceCodeTable::SCode &code = table.CodeOf(nSymbol);
    ASSERT_GE(code.nLength, 1) << "symbol " << nSymbol;
    ASSERT_LE(code.nLength, CTraceCodeTable::MAX_CODE_LENGTH) << "symbol " << nSymbol;
    int nNode = table.Root();
    for (int i = 0; i < code.nLength; ++i) {
      const CTraceCodeTable::SNode &node = table.Node(nNode);
      ASSERT_NE(node.nLeft, CTraceCodeTable::NO_NODE) << "symbol " << nSymbol << " bit " << i;
      nNode = ((code.Bits[i / 32] >> (i % 32)) & 1u) != 0 ? node.nRight : node.nLeft;
    }
    EXPECT_EQ(nNode, nSymbol);
    EXPECT_EQ(table.Node(nNode).nLeft, CTraceCodeTable::NO_NODE);
  }
}

TEST(TraceCodeTable, AllZeroWeightsGiveTheChainTheTieRulesDictate) {
  // Only byte 0 weighs anything (the line feed's 0 plus one). Equal weights
  // always pair the two front entries of the list, so the zero symbols chain
  // up in symbol order: 0 -> "0", 256 -> "10", k -> k' ones and a zero
  // (k' = 257 - k) down to 2 -> 255 ones and a zero, 1 -> 256 ones.
  Weights weights(CTraceCodeTable::SYMBOL_COUNT, 0);
  CTraceCodeTable table;
  table.Build(weights.data());

  EXPECT_EQ(CodeText(table.CodeOf(0)), "0");
  for (int k = 2; k <= 256; ++k)
    ASSERT_EQ(CodeText(table.CodeOf(k)), std::string(257 - k, '1') + "0") << "symbol " << k;
  EXPECT_EQ(CodeText(table.CodeOf(1)), std::string(256, '1'));
  EXPECT_EQ(table.MaxCodeLength(), 256);
  ExpectCodesMatchTree(table);
  EXPECT_TRUE(table.Node(256).bEnd);
  EXPECT_EQ(table.Node(256).nSymbol, -1);
  EXPECT_EQ(table.Node(65).nSymbol, 65);
}

TEST(TraceCodeTable, FirstEntryStrictlyLighterIsTakenAsTheLightest) {
  // Byte 0 weighs 0 (line feed 0xFFFFFFFF plus one wraps), all others 5: the
  // first pass finds the front entry strictly lighter, so byte 0 is the
  // lightest (right child) and byte 1 the second lightest (left child).
  Weights weights(CTraceCodeTable::SYMBOL_COUNT, 5);
  weights[10] = 0xFFFFFFFFu;
  CTraceCodeTable table;
  table.Build(weights.data());
  ExpectCodesMatchTree(table);
  const CTraceCodeTable::SNode &first = table.Node(CTraceCodeTable::SYMBOL_COUNT);
  EXPECT_EQ(first.nLeft, 1);
  EXPECT_EQ(first.nRight, 0);
  EXPECT_EQ(first.nWeight, 5u);
  EXPECT_EQ(table.Node(0).nParent, CTraceCodeTable::SYMBOL_COUNT);

  // Equal front entries: the second is the lightest and goes right.
  std::fill(weights.begin(), weights.end(), 0);
  weights[10] = 0xFFFFFFFFu;
  table.Build(weights.data());
  ExpectCodesMatchTree(table);
  EXPECT_EQ(table.Node(CTraceCodeTable::SYMBOL_COUNT).nLeft, 0);
  EXPECT_EQ(table.Node(CTraceCodeTable::SYMBOL_COUNT).nRight, 1);
}

TEST(TraceCodeTable, HeavierSymbolsNeverGetLongerCodes) {
  CTraceCodeTable table;
  table.Build(TRACE_CODE_WEIGHTS);
  ExpectCodesMatchTree(table);
  Weights weights(TRACE_CODE_WEIGHTS, TRACE_CODE_WEIGHTS + CTraceCodeTable::SYMBOL_COUNT);
  weights[0] = weights[10] + 1;
  for (int i = 0; i < CTraceCodeTable::SYMBOL_COUNT; ++i)
    for (int j = 0; j < CTraceCodeTable::SYMBOL_COUNT; ++j)
      if (weights[i] > weights[j]) {
        ASSERT_LE(table.CodeOf(i).nLength, table.CodeOf(j).nLength) << i << " vs " << j;
      }
  // The built-in table keeps every byte's code short enough for long lines.
  EXPECT_LE(table.MaxCodeLength(), 32);
}

TEST(TraceCodeTable, WeightSumsThatWrapStillGiveAValidCode) {
  Weights weights(CTraceCodeTable::SYMBOL_COUNT, 0xFFFFFFF0u);
  weights[10] = 0xFFFFFFFFu; // byte 0 then weighs 0
  for (int i = 100; i < 140; ++i)
    weights[i] = static_cast<uint32_t>(i);
  CTraceCodeTable table;
  table.Build(weights.data());
  ExpectCodesMatchTree(table);
}

} // namespace
} // namespace vks
