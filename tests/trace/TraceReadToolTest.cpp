#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TraceTestSupport.h"
#include "VKS.h"
#include "common/RunCommand.h"
#include "trace/PackedTraceLog.h"
#include "trace/Trace.h"

namespace vks {
namespace {

// Runs vks-trace-read on path, bounded to ten seconds, with standard error
// after standard output; returns the exit status (124 when it was stopped).
int RunTraceRead(const std::string &path, std::string *pOutput) {
  int nExit = -1;
  RunCommand("timeout 10 '" TRACE_READ_PROGRAM "' '" + path + "' 2>&1", pOutput, &nExit);
  return nExit;
}

// Writes a closed trace file with one ERROR line per message; returns its name.
std::string WriteTrace(const CTempDirectory &directory, const std::vector<std::string> &messages) {
  {
    CPackedTraceLog writer;
    EXPECT_TRUE(writer.OpenFile(directory.File("trace.log").c_str(), 100000000));
    for (const std::string &message : messages)
      TraceMessage(&writer, ERROR, "VKS.dll", "%s", message.c_str());
  }
  return directory.File("trace_scr.log");
}

TEST(TraceReadTool, PrintsATraceFile) {
  CTempDirectory directory;
  std::string path = WriteTrace(directory, {"first message", "second message"});
  std::string output;
  EXPECT_EQ(RunTraceRead(path, &output), 0) << output;
  EXPECT_NE(output.find(test::OPENING_SEPARATOR), std::string::npos) << output;
  EXPECT_NE(output.find("VKS.dll: first message\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("VKS.dll: second message\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find(test::CLOSING_SEPARATOR), std::string::npos) << output;
}

// What is not a readable regular trace file ends the tool with status 1 and
// a message naming the file, at once: a device is not read to its end
// (which /dev/zero has not), a FIFO is not waited on.
TEST(TraceReadTool, RefusesWhatIsNoTraceFile) {
  CTempDirectory directory;
  const std::string fifo = directory.File("fifo_scr.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  directory.Write("text.log", "plain text\n");
  struct SCase {
    std::string path;
    const char *pReason;
  } cases[] = {
      {directory.File("missing_scr.log"), "cannot be read"},
      {directory.Path().string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {directory.File("text.log"), "not a coded trace file"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.path);
    std::string output;
    EXPECT_EQ(RunTraceRead(c.path, &output), 1) << output;
    EXPECT_NE(output.find(c.path + ": "), std::string::npos) << output;
    EXPECT_NE(output.find(c.pReason), std::string::npos) << output;
  }
}

// A file far larger than one read of the file decodes as it does in memory,
// whichever way its words fall on the reads.
TEST(TraceReadTool, LargeFileDecodesAsInMemory) {
  CTempDirectory directory;
  std::vector<std::string> messages;
  for (int i = 0; i < 300; ++i) // each line is written through to the disk
    messages.push_back("message " + std::to_string(i) + std::string(500 + i % 37, 'x'));
  std::string path = WriteTrace(directory, messages);
  std::string bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 100000u); // some reads of the file
  CTraceFileDecoder decoder;
  std::vector<std::string> fromMemory;
  std::vector<size_t> memorySizes;
  ASSERT_EQ(decoder.Decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &fromMemory, &memorySizes),
            TraceDecodeResult::OK);
  ASSERT_EQ(fromMemory.size(), messages.size() + 2);
  std::vector<size_t> fileSizes;
  EXPECT_EQ(test::ReadBlocks(path, decoder, &fileSizes), fromMemory);
  EXPECT_EQ(fileSizes, memorySizes);

  // Cut inside the last block, and after some bytes of a next one.
  struct SCase {
    const char *pName;
    std::string data;
  } cases[] = {
      {"inside the last block", bytes.substr(0, bytes.size() - 4)},
      {"bytes after the last block", bytes + std::string(3, '\0')},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    directory.Write("cut_scr.log", c.data);
    std::vector<std::string> blocks;
    EXPECT_EQ(decoder.DecodeFile(directory.File("cut_scr.log"), &blocks), TraceDecodeResult::TRUNCATED);
    std::string output;
    EXPECT_EQ(RunTraceRead(directory.File("cut_scr.log"), &output), 1);
    EXPECT_NE(output.find("the file ends inside a block"), std::string::npos);
  }
}

} // namespace
} // namespace vks
