// Reading files whose name may stand for anything: the whole read of a
// regular file that the trace and INI readers share, and the positional reads
// and writes of recording files. A FIFO or device of the name must be refused
// without waiting on it, and a file must arrive whole and in order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDirectory.h"
#include "platform/DescriptorIo.h"
#include "platform/File.h"
#include "platform/RecordingFile.h"
#include "platform/UniqueFd.h"

namespace vks {
namespace {

// Bytes that differ from piece to piece, so that a lost, doubled or reordered
// piece shows.
std::string Pattern(size_t nSize) {
  std::string text(nSize, '\0');
  for (size_t i = 0; i < nSize; ++i)
    text[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
  return text;
}

class FileReadTest : public ::testing::Test {
protected:
  FileReadTest() {
    m_Directory.Write("large", Pattern(200000));
    m_Directory.Write("empty", "");
    EXPECT_EQ(::mkfifo(m_Directory.File("fifo").c_str(), 0600), 0);
  }
  CTempDirectory m_Directory;
};

TEST_F(FileReadTest, ReadsRegularFilesWholeAndRefusesOtherKinds) {
  struct SCase {
    std::string Path;
    EReadRegularFile Expected;
    std::string Content;
  };
  const SCase cases[] = {
      {m_Directory.File("large"), EReadRegularFile::Read, Pattern(200000)},
      {m_Directory.File("empty"), EReadRegularFile::Read, ""},
      {m_Directory.File("missing"), EReadRegularFile::CannotOpen, ""},
      {m_Directory.Path().string(), EReadRegularFile::NotRegular, ""},
      // No writer: a blocking open would wait for ever.
      {m_Directory.File("fifo"), EReadRegularFile::NotRegular, ""},
      {"/dev/zero", EReadRegularFile::NotRegular, ""}, // would never end
  };
  for (const SCase &c : cases) {
    std::string content;
    size_t nLargest = 0;
    const EReadRegularFile result = ReadRegularFile(c.Path, [&](const uint8_t *pData, size_t nSize) {
      content.append(reinterpret_cast<const char *>(pData), nSize);
      nLargest = std::max(nLargest, nSize);
      return true;
    });
    EXPECT_EQ(result, c.Expected) << c.Path;
    EXPECT_EQ(content, c.Content) << c.Path;
    EXPECT_LE(nLargest, size_t(65536)) << c.Path;
  }
}

TEST_F(FileReadTest, HandlerStopsTheRead) {
  size_t nPieces = 0, nBytes = 0;
  EXPECT_EQ(ReadRegularFile(m_Directory.File("large"),
                            [&](const uint8_t *, size_t nSize) {
                              ++nPieces;
                              nBytes += nSize;
                              return false;
                            }),
            EReadRegularFile::Stopped);
  EXPECT_EQ(nPieces, 1u);
  EXPECT_LT(nBytes, size_t(200000));
}

TEST_F(FileReadTest, RecordingFileRefusesFifoAndDeviceUnlessAskedFor) {
  CRecordingFile file;
  int nErrno = 0;
  // Without a reader the open itself is refused (it never waits for one).
  EXPECT_FALSE(file.Create(m_Directory.File("fifo"), &nErrno, true));
  EXPECT_NE(nErrno, 0);
  EXPECT_FALSE(file.Create(m_Directory.Path().string(), &nErrno, true));
  EXPECT_EQ(nErrno, EISDIR);
  EXPECT_FALSE(file.Create("/dev/null", &nErrno));
  EXPECT_EQ(nErrno, EINVAL);
  ASSERT_TRUE(file.Create("/dev/null", &nErrno, true));
  EXPECT_TRUE(file.WriteAt(12, "x", 1));
}

// Positional writes patch what is there, reads at an offset leave the read
// position alone, and a read past the end fails instead of coming back short.
TEST_F(FileReadTest, RecordingFilePositionalWritesAndReads) {
  const std::string path = m_Directory.File("positional");
  CRecordingFile file;
  int nErrno = 0;
  ASSERT_TRUE(file.Create(path, &nErrno));
  ASSERT_TRUE(file.WriteAt(0, "0123456789", 10));
  ASSERT_TRUE(file.WriteAt(4, "AB", 2));
  ASSERT_TRUE(file.WriteAt(10, "tail", 4));
  file.Close();

  ASSERT_TRUE(file.OpenRead(path, &nErrno));
  EXPECT_EQ(file.Size(), 14u);
  char first[3] = {};
  ASSERT_EQ(file.Read(first, 3), 3u);
  char at[6] = {};
  ASSERT_TRUE(file.ReadAt(8, at, 6));
  EXPECT_EQ(std::string(at, 6), "89tail");
  char next[3] = {};
  ASSERT_EQ(file.Read(next, 3), 3u);
  EXPECT_EQ(std::string(first, 3) + std::string(next, 3), "0123AB");
  EXPECT_FALSE(file.ReadAt(10, at, 6));
  EXPECT_FALSE(file.WriteAt(0, "x", 1)) << "opened for reading only";
}

// A full pipe that nobody drains: the write gives up at its deadline and says
// how much went through.
TEST(DescriptorIo, WriteWithinGivesUpOnAFullDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  CUniqueFd read(fds[0]), write(fds[1]);
  const std::string block(1 << 20, 'v'); // more than a pipe holds
  int nErrno = 0;
  const size_t nDone = WriteAllWithin(write.Get(), block.data(), block.size(), 20, &nErrno);
  EXPECT_EQ(nErrno, ETIMEDOUT);
  EXPECT_GT(nDone, 0u);
  EXPECT_LT(nDone, block.size());
  // What it reports as written is what the reader gets.
  std::string got(nDone + 1, '\0');
  EXPECT_EQ(ReadSome(read.Get(), &got[0], got.size()), static_cast<int64_t>(nDone));
  // Once the reader is gone a write fails at once with its own error.
  read.Reset();
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  EXPECT_EQ(WriteAllWithin(write.Get(), "x", 1, 60000, &nErrno), 0u);
  EXPECT_EQ(nErrno, EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
} // namespace vks
