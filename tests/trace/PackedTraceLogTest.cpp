/*
 * Drives CPackedTraceLog through TraceMessage and checks what a decoder reads back from the
 * finished file. A typical test opens a writer in the fixture's temporary directory, sends lines,
 * destroys the writer and only then reads the blocks, because the closing separator is expected as
 * the last block. LineBodies reduces the blocks to the text after the thread id; tests of block
 * sizes, cut lines or unusual code tables look at the blocks directly. The backlog tests rely on
 * the threshold given to OpenWriter, which decides whether a line is written at once or held.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocationCounter.h"
#include "TraceTestSupport.h"
#include "VKS.h"
#include "platform/Clock.h"
#include "trace/PackedTraceLog.h"
#include "trace/Trace.h"

namespace vks {
namespace {

// Far above what a test here writes: the largest makes 102 blocks of at most 1024 bytes, so the
// limit plays no part in the results.
constexpr uint32_t SIZE_LIMIT = 10000000;

// A line block: date prefix, time, thread id, then the rest of the line.
const std::regex LINE_PATTERN(R"(^(\d\d\.\d\d\.\d{4}) (\d\d:\d\d:\d\d) ([0-9a-f]{4,}) ([^\r\n]*)\r\n$)");

class PackedTraceLogTest : public ::testing::Test {
protected:
  // Opens under the configured name trace.log, while the data is read back from trace_scr.log.
  // Tests that call this repeatedly in one directory count on each opening starting the file anew.
  // A table passed as pWeights must also be given to the decoder, or the codes do not match.
  std::unique_ptr<CPackedTraceLog> OpenWriter(int nThreshold, const uint32_t *pWeights = TRACE_CODE_WEIGHTS) {
    auto pWriter = std::make_unique<CPackedTraceLog>(pWeights);
    EXPECT_TRUE(pWriter->OpenFile(m_Directory.File("trace.log").c_str(), SIZE_LIMIT));
    pWriter->SetThreshold(nThreshold);
    return pWriter;
  }

  std::string TracePath() const { return m_Directory.File("trace_scr.log"); }

  // What follows the thread id in every line block, checking the line layout;
  // the separators must enclose the lines.
  std::vector<std::string> LineBodies() {
    std::vector<std::string> blocks = test::ReadBlocks(TracePath());
    std::vector<std::string> bodies;
    // front() and back() are undefined on an empty vector, and a single block cannot be both
    // separators, so the check has to leave before them.
    if (blocks.size() < 2) {
      ADD_FAILURE() << "no separators, " << blocks.size() << " blocks";
      return bodies;
    }
    EXPECT_EQ(blocks.front(), test::OPENING_SEPARATOR);
    EXPECT_EQ(blocks.back(), test::CLOSING_SEPARATOR);
    // Starts after the opening separator and stops before the closing one; a malformed line is
    // reported and skipped, so the bodies can be fewer than the blocks between.
    for (size_t i = 1; i + 1 < blocks.size(); ++i) {
      std::smatch match;
      if (!std::regex_match(blocks[i], match, LINE_PATTERN)) {
        ADD_FAILURE() << "not a trace line: " << blocks[i];
        continue;
      }
      bodies.push_back(match[4]);
    }
    return bodies;
  }

  CTempDirectory m_Directory;
};

TEST_F(PackedTraceLogTest, LineLayout) {
  auto pWriter = OpenWriter(0);
  TraceMessage(pWriter.get(), TRACE_CMD, "VKS.dll", "End IFV::GetDeviceName, OK");
  TraceMessage(pWriter.get(), TRACE_CMD, "VKS.dll", "Start IFV::SetFeature, Function: 0x%08x, Value: 0x%08x",
               0xf0f00800u, 0x10u);
  pWriter.reset();

  std::string raw = ReadFileBytes(TracePath());
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw[0], '\0');
  // Blocks are whole 32-bit words after the first byte.
  EXPECT_EQ((raw.size() - 1) % 4, 0u);

  std::vector<std::string> blocks = test::ReadBlocks(TracePath());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], test::OPENING_SEPARATOR);
  EXPECT_EQ(blocks[3], test::CLOSING_SEPARATOR);
  char threadId[16];
  // Padded to at least four hex digits but longer for large ids, which is why LINE_PATTERN takes
  // four or more.
  std::snprintf(threadId, sizeof(threadId), "%04x", CurrentThreadId());
  const char *expected[] = {"TRACE_CMD VKS.dll: End IFV::GetDeviceName, OK",
                            "TRACE_CMD VKS.dll: Start IFV::SetFeature, Function: 0xf0f00800, Value: 0x00000010"};
  std::string date;
  for (int i = 0; i < 2; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(blocks[1 + i], match, LINE_PATTERN)) << blocks[1 + i];
    EXPECT_EQ(match[3], threadId);
    EXPECT_EQ(match[4], expected[i]);
    if (i == 0)
      date = match[1];
    // The first line supplies the reference date, so the test does not depend on today's date; the
    // comparison only has force for the second line.
    EXPECT_EQ(match[1], date) << "every line carries the date the file was opened on";
  }
}

// A named level fills ten columns, so TRACE is followed by five spaces and TRACE_CMD by one. The
// unnamed levels 15 and -1 get neither word nor padding, and a null module leaves just the colon.
TEST_F(PackedTraceLogTest, LevelWordsAndModule) {
  struct SCase {
    int nLevel;
    const char *pModule;
    const char *pBody;
  } cases[] = {
      {TRACE, "VKS.dll", "TRACE     VKS.dll: m"},
      {TRACE_CMD, "VKS.dll", "TRACE_CMD VKS.dll: m"},
      {WARNING, "VKS.dll", "WARNING   VKS.dll: m"},
      {NOTE, "VKS.dll", "NOTE      VKS.dll: m"},
      {ERROR, "VKS.dll", "ERROR     VKS.dll: m"},
      {FATAL, "VKS.dll", "FATAL     VKS.dll: m"},
      {15, "VKS.dll", "VKS.dll: m"},
      {-1, "VKS.dll", "VKS.dll: m"},
      {TRACE, nullptr, "TRACE     : m"},
  };
  // The lowest possible threshold, since -1 is among the levels and would be held back under a
  // threshold of 0.
  auto pWriter = OpenWriter(INT32_MIN);
  for (const SCase &c : cases)
    TraceMessage(pWriter.get(), c.nLevel, c.pModule, "m");
  pWriter.reset();
  std::vector<std::string> bodies = LineBodies();
  ASSERT_EQ(bodies.size(), std::size(cases));
  for (size_t i = 0; i < bodies.size(); ++i)
    EXPECT_EQ(bodies[i], cases[i].pBody);
}

// The limit is 1023 characters plus the terminating zero. One character more and the format is
// written with its placeholders unfilled, even for arguments that would have fitted, such as the
// 512.
TEST_F(PackedTraceLogTest, MessagesThatDoNotFitAreReplacedByTheirFormat) {
  auto pWriter = OpenWriter(0);
  std::string fits(1023, 'a');
  std::string tooLong(1024, 'a');
  TraceMessage(pWriter.get(), TRACE, "VKS.dll", "%s", fits.c_str());
  TraceMessage(pWriter.get(), TRACE, "VKS.dll", "%s", tooLong.c_str());
  TraceMessage(pWriter.get(), TRACE, "VKS.dll", "Width: %i, %s", 512, tooLong.c_str());
  // A zero byte from the arguments ends the message.
  TraceMessage(pWriter.get(), TRACE, "VKS.dll", "a%cb", 0);
  pWriter.reset();
  std::vector<std::string> bodies = LineBodies();
  const std::string word = "TRACE     VKS.dll: ";
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[0], word + fits);
  EXPECT_EQ(bodies[1], word + "%s");
  EXPECT_EQ(bodies[2], word + "Width: %i, %s");
  EXPECT_EQ(bodies[3], word + "a");
}

TEST_F(PackedTraceLogTest, LongBlockIsCutButTheNextLineIsIntact) {
  // '~' is rare in trace text and has a long code, so 1000 of them exceed
  // the block limit: the rest of the line is dropped, the block still ends.
  auto pWriter = OpenWriter(0);
  std::string rare(1000, '~');
  TraceMessage(pWriter.get(), ERROR, "VKS.dll", "%s", rare.c_str());
  TraceMessage(pWriter.get(), ERROR, "VKS.dll", "after");
  pWriter.reset();
  std::vector<size_t> sizes;
  // sizes runs parallel to blocks and gives the coded bytes of each, so sizes[1] belongs to the
  // line of tildes.
  std::vector<std::string> blocks = test::ReadBlocks(TracePath(), CTraceFileDecoder(), &sizes);
  ASSERT_EQ(blocks.size(), 4u);
  // Coding stops once 992 bytes are full; the last code and the terminator
  // still fit the 1024 bytes of a block.
  EXPECT_GE(sizes[1], CPackedTraceLog::BLOCK_LIMIT);
  EXPECT_LE(sizes[1], CPackedTraceLog::BLOCK_SIZE);
  size_t nStart = blocks[1].find("VKS.dll: ");
  ASSERT_NE(nStart, std::string::npos);
  // The 9 is the length of "VKS.dll: ".
  std::string kept = blocks[1].substr(nStart + 9);
  EXPECT_GT(kept.size(), 100u);
  EXPECT_LT(kept.size(), rare.size());
  // Nothing but tildes also means that the carriage return and line feed were dropped with the
  // rest of the line.
  EXPECT_EQ(kept, std::string(kept.size(), '~'));
  std::smatch match;
  ASSERT_TRUE(std::regex_match(blocks[2], match, LINE_PATTERN));
  EXPECT_EQ(match[4], "ERROR     VKS.dll: after");
}

// One run of the writer: lines are sent in order as level and text, and written lists the texts
// expected in file order after closing.
struct SBacklogCase {
  const char *pName;
  int nThreshold;
  std::vector<std::pair<int, std::string>> lines;
  std::vector<std::string> written;
};

std::vector<std::pair<int, std::string>> TraceLines(int nCount) {
  std::vector<std::pair<int, std::string>> lines;
  for (int i = 0; i < nCount; ++i)
    lines.emplace_back(TRACE, "T" + std::to_string(i));
  return lines;
}

// The end is exclusive: Names(5, 25) gives T5 to T24, the 20 lines left of TraceLines(25).
std::vector<std::string> Names(int nFirst, int nEnd) {
  std::vector<std::string> names;
  for (int i = nFirst; i < nEnd; ++i)
    names.push_back("T" + std::to_string(i));
  return names;
}

template <typename T> std::vector<T> Join(std::vector<T> first, const std::vector<T> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Lines below the threshold wait in a backlog of 20 in which a new line pushes out the oldest; a
// severe enough line writes the backlog first, then itself. That empties it, so E2 directly after
// E1 adds only itself. W goes out without touching the backlog and so stands before the older T0.
// What is still held on closing is lost, like the last E2 under threshold 50.
TEST_F(PackedTraceLogTest, LevelFilterAndBacklog) {
  using Lines = std::vector<std::pair<int, std::string>>;
  using Texts = std::vector<std::string>;
  const SBacklogCase cases[] = {
      {"25 held lines keep the last 20; a second error is alone", 20,
       Join(TraceLines(25), Lines{{ERROR, "E1"}, {ERROR, "E2"}}), Join(Names(5, 25), Texts{"E1", "E2"})},
      {"exactly 20 held lines", 20, Join(TraceLines(20), Lines{{ERROR, "E"}}), Join(Names(0, 20), Texts{"E"})},
      {"21 held lines", 20, Join(TraceLines(21), Lines{{ERROR, "E"}}), Join(Names(1, 21), Texts{"E"})},
      {"3 held lines", 20, Join(TraceLines(3), Lines{{ERROR, "E"}}), Join(Names(0, 3), Texts{"E"})},
      {"held lines without an error are never written", 20, TraceLines(3), {}},
      {"a warning is written at once and replays nothing",
       20,
       {{TRACE, "T0"}, {WARNING, "W"}, {TRACE, "T1"}, {ERROR, "E"}},
       {"W", "T0", "T1", "E"}},
      {"threshold 0 writes everything in order", 0, {{TRACE, "T0"}, {ERROR, "E"}, {TRACE_CMD, "C"}}, {"T0", "E", "C"}},
      {"above 40 errors are held too",
       50,
       {{TRACE, "T0"}, {ERROR, "E"}, {FATAL, "F"}, {ERROR, "E2"}},
       {"T0", "E", "F"}},
      {"an unnamed level at the threshold replays", 45, {{ERROR, "E"}, {45, "X"}}, {"E", "X"}},
  };
  for (const SBacklogCase &c : cases) {
    SCOPED_TRACE(c.pName);
    auto pWriter = OpenWriter(c.nThreshold);
    for (const auto &line : c.lines)
      TraceMessage(pWriter.get(), line.first, "VKS.dll", "%s", line.second.c_str());
    pWriter.reset();
    std::vector<std::string> written;
    // Cuts the level word and module off at the first ": ", leaving the text that was sent.
    for (const std::string &body : LineBodies())
      written.push_back(body.substr(body.find(": ") + 2));
    EXPECT_EQ(written, c.written);
  }
}

TEST_F(PackedTraceLogTest, HeldLineKeeps1023Characters) {
  auto pWriter = OpenWriter(20);
  // Fits as a message, but not with its head: with a four-digit thread id, time, id, level and
  // module take 33 characters, so 990 of the 1010 letters remain and the line end is lost.
  std::string message(1010, 'a');
  TraceMessage(pWriter.get(), TRACE, "VKS.dll", "%s", message.c_str());
  TraceMessage(pWriter.get(), ERROR, "VKS.dll", "E");
  pWriter.reset();
  std::vector<std::string> blocks = test::ReadBlocks(TracePath());
  ASSERT_EQ(blocks.size(), 4u);
  const size_t nDatePrefix = 11; // "dd.mm.yyyy "
  std::string held = blocks[1].substr(nDatePrefix);
  EXPECT_EQ(held.size(), 1023u);
  std::string head = held.substr(0, held.find("VKS.dll: ") + 9);
  EXPECT_TRUE(std::regex_match(head, std::regex(R"(\d\d:\d\d:\d\d [0-9a-f]{4,} TRACE     VKS\.dll: )"))) << head;
  EXPECT_EQ(held.substr(head.size()), message.substr(0, 1023 - head.size()));
}

TEST_F(PackedTraceLogTest, ZeroWeightTablesRoundTrip) {
  // All zeros give 256-bit codes; with the line feed at 0xFFFFFFFF byte 0
  // weighs 0 as well, so the terminator itself is 256 bits long.
  std::vector<uint32_t> allZero(CTraceCodeTable::SYMBOL_COUNT, 0);
  std::vector<uint32_t> longTerminator(CTraceCodeTable::SYMBOL_COUNT, 0);
  // Byte 10 is the line feed. Byte 0 gets its weight plus one, which wraps from 0xFFFFFFFF to 0.
  longTerminator[10] = 0xFFFFFFFFu;
  std::string everyByte;
  // Leaves out byte 0, which would end the %s argument.
  for (int i = 255; i >= 1; --i)
    everyByte.push_back(static_cast<char>(i));

  for (const auto *pWeights : {&allZero, &longTerminator}) {
    auto pWriter = OpenWriter(0, pWeights->data());
    TraceMessage(pWriter.get(), TRACE, "VKS.dll", "%s", everyByte.c_str());
    TraceMessage(pWriter.get(), TRACE, "VKS.dll", "x");
    pWriter.reset();

    CTraceFileDecoder decoder(pWeights->data());
    std::vector<std::string> blocks = test::ReadBlocks(TracePath(), decoder);
    ASSERT_EQ(blocks.size(), 4u);
    // Long codes fill blocks early: every block holds the start of its text.
    EXPECT_EQ(test::OPENING_SEPARATOR.compare(0, blocks[0].size(), blocks[0]), 0) << blocks[0];
    EXPECT_EQ(test::CLOSING_SEPARATOR.compare(0, blocks[3].size(), blocks[3]), 0) << blocks[3];
    EXPECT_FALSE(blocks[0].empty());
    // At 256 bits a character, the 992 bytes at which coding stops hold 31 characters, so only the
    // date at the start of a line can be relied on.
    EXPECT_TRUE(std::regex_match(blocks[1].substr(0, 10), std::regex(R"(\d\d\.\d\d\.\d{4})"))) << blocks[1];
    EXPECT_EQ(blocks[1].substr(0, 11), blocks[2].substr(0, 11));
  }
}

TEST_F(PackedTraceLogTest, ConcurrentLinesStayWhole) {
  constexpr int THREADS = 4;
  constexpr int LINES = 25;
  auto pWriter = OpenWriter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&pWriter, t] {
      for (int i = 0; i < LINES; ++i)
        TraceMessage(pWriter.get(), TRACE, "VKS.dll", "thread %d line %d of a longer text", t, i);
    });
  for (auto &thread : threads)
    thread.join();
  // The threads use the writer through a plain pointer, so it may be destroyed only after all of
  // them are joined.
  pWriter.reset();

  // Holds the line number expected next from each thread. Threads may interleave freely, but a
  // lost, repeated or swapped line within one thread breaks its count.
  int next[THREADS] = {};
  std::regex body(R"(TRACE     VKS\.dll: thread (\d) line (\d+) of a longer text)");
  std::vector<std::string> bodies = LineBodies();
  EXPECT_EQ(bodies.size(), static_cast<size_t>(THREADS * LINES));
  for (const std::string &text : bodies) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, body)) << text;
    int t = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), next[t]++) << "lines of one thread keep their order";
  }
}

TEST_F(PackedTraceLogTest, ZeroBytesInTextAreSkipped) {
  // Byte 0 codes the end of a block, so it must never be coded as text.
  auto pWriter = OpenWriter(0);
  // The length is passed explicitly because the zero byte would end a C string; the 5 covers a,
  // the zero, b and the line end.
  pWriter->WriteText("a\0b\r\n", 5);
  pWriter.reset();
  std::vector<std::string> blocks = test::ReadBlocks(TracePath());
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].substr(11), "ab\r\n");
}

TEST_F(PackedTraceLogTest, LinesAllocateNothing) {
  auto pWriter = OpenWriter(20);
  // The counter covers the whole process, so opening and closing the writer stay outside the
  // counted span, while holding, pushing out and replaying lines fall inside it.
  test::StartCountingAllocations();
  for (int i = 0; i < 30; ++i)
    TraceMessage(pWriter.get(), TRACE, "VKS.dll", "Start VF::ReadQuadlet, Address: 0x%08x", i);
  TraceMessage(pWriter.get(), ERROR, "VKS.dll", "End VF::ReadQuadlet, time-out, return: %i", -1);
  EXPECT_EQ(test::StopCountingAllocations(), 0u);
  pWriter.reset();
  // Two separators, the last 20 of the 30 held lines and the error itself make 23 blocks.
  EXPECT_EQ(test::ReadBlocks(TracePath()).size(), 2u + 20u + 1u);
}

// A null log and a writer that was never opened both accept a line, and neither leaves a file
// behind.
TEST_F(PackedTraceLogTest, NoWriterOrNoFileTracesNothing) {
  TraceMessage(nullptr, ERROR, "VKS.dll", "nothing");
  CPackedTraceLog closed;
  EXPECT_FALSE(closed.IsOpen());
  TraceMessage(&closed, ERROR, "VKS.dll", "nothing");
  EXPECT_TRUE(test::Entries(m_Directory).empty());
}

} // namespace
} // namespace vks
