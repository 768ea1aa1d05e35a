// Answers that queue up on a transfer connection: the read that ends one
// answer may take the head of the next, and every answer must still come
// whole, in order, with its own error and size, whatever the sizes and
// wherever the device's writes split the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptedDevice.h"
#include "WireWords.h"
#include "platform/DeviceRequest.h"
#include "platform/TransferConnection.h"

using namespace vks;

namespace {

constexpr int WAIT_MS = 10000;

// One answer as the device writes it: error, output size, the output bytes
// (a pattern that tells answers and offsets apart).
struct SAnswer {
  uint32_t nError;
  uint32_t nSize;
};

uint8_t PatternByte(size_t nAnswer, size_t nOffset) { return static_cast<uint8_t>(nAnswer * 37 + nOffset * 7 + 1); }

std::vector<uint8_t> Wire(const std::vector<SAnswer> &answers) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::vector<uint8_t> header = Words({answers[i].nError, answers[i].nSize});
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (uint32_t j = 0; j < answers[i].nSize; ++j)
      bytes.push_back(PatternByte(i, j));
  }
  return bytes;
}

} // namespace

TEST(TransferChannel, QueuedAnswersComeWholeAndInOrderWhereverTheWritesSplitThem) {
  constexpr uint32_t CAPACITY = 64;
  // Frames that fill the buffer, answers without output (a time-out, an
  // abort), a frame cut short, one longer than the buffer (its rest dropped),
  // and single-byte frames whose next header follows at once.
  const std::vector<SAnswer> answers = {{0, CAPACITY}, {0, CAPACITY}, {121, 0}, {0, 10}, {0, CAPACITY + 40},
                                        {995, 0},      {0, 1},        {0, 1},   {0, 0},  {0, CAPACITY}};
  const std::vector<uint8_t> wire = Wire(answers);
  // All at once, header-sized and odd pieces, byte by byte.
  for (size_t nPiece : {size_t(0), size_t(8), size_t(13), size_t(1)}) {
    SCOPED_TRACE("pieces of " + std::to_string(nPiece));
    // A short pause lets the client read each piece on its own.
    CScriptedDevice device(wire, nPiece, nPiece == 0 ? 0 : 2);
    CTransferConnection connection;
    ASSERT_TRUE(connection.Open(device.Path()));
    ASSERT_EQ(SYSTEM_ERROR_IO_PENDING, connection.Send(0x2220F5, nullptr, 0, CAPACITY));
    for (size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE("answer " + std::to_string(i));
      std::vector<uint8_t> output(CAPACITY + 8, 0xEE);
      uint32_t nError = 77;
      uint32_t nStored = 99;
      ASSERT_EQ(0, connection.Receive(WAIT_MS, output.data(), CAPACITY, &nError, &nStored));
      EXPECT_EQ(answers[i].nError, nError);
      const uint32_t nKept = std::min(answers[i].nSize, CAPACITY);
      ASSERT_EQ(nKept, nStored);
      for (uint32_t j = 0; j < nKept; ++j)
        ASSERT_EQ(PatternByte(i, j), output[j]) << "at " << j;
      // Nothing beyond the capacity is written.
      for (size_t j = CAPACITY; j < output.size(); ++j)
        ASSERT_EQ(0xEE, output[j]);
    }
    // Every answer was taken: nothing more is there.
    uint32_t nError = 0;
    EXPECT_EQ(SYSTEM_ERROR_IO_INCOMPLETE, connection.Receive(0, nullptr, 0, &nError));
    connection.Close();
  }
}

TEST(TransferChannel, AnswersWithoutOutputBufferAreDroppedWholeAndTheNextStaysIntact) {
  // Requests that wait for an answer without output read frames they do not
  // keep: the next answer must still begin at its own header.
  const std::vector<SAnswer> answers = {{0, 300}, {0, 0}, {5, 7}, {0, 16}};
  CScriptedDevice device(Wire(answers), 0, 0);
  CTransferConnection connection;
  ASSERT_TRUE(connection.Open(device.Path()));
  ASSERT_EQ(SYSTEM_ERROR_IO_PENDING, connection.Send(0x2220F5, nullptr, 0, 16));
  for (size_t i = 0; i + 1 < answers.size(); ++i) {
    uint32_t nError = 77;
    ASSERT_EQ(0, connection.Receive(WAIT_MS, nullptr, 0, &nError));
    EXPECT_EQ(answers[i].nError, nError);
  }
  uint8_t output[16] = {};
  uint32_t nError = 77;
  uint32_t nStored = 0;
  ASSERT_EQ(0, connection.Receive(WAIT_MS, output, sizeof(output), &nError, &nStored));
  EXPECT_EQ(0u, nError);
  ASSERT_EQ(16u, nStored);
  for (uint32_t j = 0; j < nStored; ++j)
    EXPECT_EQ(PatternByte(answers.size() - 1, j), output[j]);
  connection.Close();
}
