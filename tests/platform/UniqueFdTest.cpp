// The owned descriptor and the whole-transfer helpers, on pipes and files:
// a descriptor is closed exactly once, moves carry ownership, and reads and
// writes move every byte or say they did not.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/DescriptorIo.h"
#include "platform/UniqueFd.h"

namespace vks {
namespace {

bool IsOpenDescriptor(int nDescriptor) { return ::fcntl(nDescriptor, F_GETFD) != -1; }

struct SPipe {
  CUniqueFd Read, Write;
  SPipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Read.Reset(fds[0]);
    Write.Reset(fds[1]);
  }
};

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  SPipe pipe;
  const int nWrite = pipe.Write.Get();
  {
    CUniqueFd moved(std::move(pipe.Write));
    EXPECT_FALSE(pipe.Write.IsValid());
    EXPECT_EQ(moved.Get(), nWrite);
    CUniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsValid());
    EXPECT_TRUE(IsOpenDescriptor(nWrite));
  }
  // The last owner closed the write end: the reader sees the end.
  char c;
  EXPECT_EQ(::read(pipe.Read.Get(), &c, 1), 0);
  EXPECT_FALSE(IsOpenDescriptor(nWrite));
}

TEST(UniqueFd, ReleaseGivesUpAndResetClosesTheOld) {
  SPipe pipe;
  const int nRead = pipe.Read.Release();
  EXPECT_FALSE(pipe.Read.IsValid());
  EXPECT_TRUE(IsOpenDescriptor(nRead));
  pipe.Read.Reset(nRead); // owned again
  const int nWrite = pipe.Write.Get();
  pipe.Write.Reset();
  EXPECT_FALSE(IsOpenDescriptor(nWrite));
  pipe.Write.Reset(); // nothing held: no second close
  EXPECT_TRUE(IsOpenDescriptor(nRead));
}

TEST(DescriptorIo, WholeTransfersAndTheirFailures) {
  char name[] = "/tmp/vks-descriptor-io-XXXXXX";
  CUniqueFd file(::mkstemp(name));
  ASSERT_TRUE(file.IsValid());
  ::unlink(name);
  const std::string text = "0123456789";
  ASSERT_TRUE(WriteAll(file.Get(), text.data(), text.size()));
  ASSERT_TRUE(WriteAllAt(file.Get(), "AB", 2, 4));
  char back[10];
  ASSERT_TRUE(ReadAllAt(file.Get(), back, sizeof(back), 0));
  EXPECT_EQ(std::string(back, sizeof(back)), "0123AB6789");
  // Past the end is a failure, not a short success.
  EXPECT_FALSE(ReadAllAt(file.Get(), back, sizeof(back), 5));
  ASSERT_EQ(::lseek(file.Get(), 8, SEEK_SET), 8);
  EXPECT_FALSE(ReadAll(file.Get(), back, 3));
  // A closed descriptor fails both ways.
  file.Reset();
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  EXPECT_FALSE(ReadAll(-1, back, 1));
}

} // namespace
} // namespace vks
