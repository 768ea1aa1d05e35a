// The file and claim operations whose forms differ between the systems, held
// to the same rules on both (the suite runs on Linux and under Wine): patches
// at an offset do not move the place of the next appended write, a file being
// written by its exclusive writer refuses a second writer but not a reader,
// and a device claim is held once per name.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/TempDirectory.h"
#include "platform/DeviceClaim.h"
#include "platform/File.h"
#include "platform/RecordingFile.h"

namespace vks {
namespace {

std::string ReadWhole(const std::string &path) {
  std::string text;
  const EReadRegularFile result = ReadRegularFile(path, [&](const uint8_t *pData, size_t nSize) {
    text.append(reinterpret_cast<const char *>(pData), nSize);
    return true;
  });
  return result == EReadRegularFile::Read ? text : "<unread>";
}

// A header patched while records are appended, as the recorders do.
TEST(FileForms, PatchAtAnOffsetLeavesTheAppendPosition) {
  CTempDirectory directory;
  const std::string path = directory.File("patched.bin");
  CRecordingFile file;
  int nErrno = 0;
  ASSERT_TRUE(file.Create(path, &nErrno)) << nErrno;
  ASSERT_EQ(file.Write("HEAD", 4, &nErrno), 4u);
  ASSERT_EQ(file.Write("rec1", 4, &nErrno), 4u);
  ASSERT_TRUE(file.WriteAt(0, "head", 4));
  ASSERT_EQ(file.Write("rec2", 4, &nErrno), 4u);
  ASSERT_TRUE(file.WriteAt(13, "!", 1)) << "a patch past the end extends the file";
  file.Close();
  EXPECT_EQ(ReadWhole(path), std::string("headrec1rec2") + '\0' + "!");

  // Created again: the old content is gone.
  ASSERT_TRUE(file.Create(path, &nErrno));
  ASSERT_EQ(file.Write("new", 3, &nErrno), 3u);
  file.Close();
  EXPECT_EQ(ReadWhole(path), "new");
}

TEST(FileForms, ExclusiveWriterRefusesASecondWriterButNotAReader) {
  CTempDirectory directory;
  const std::string path = directory.File("trace.log");
  directory.Write("trace.log", "old content");
  CFile writer;
  ASSERT_TRUE(writer.CreateExclusive(path, true));
  ASSERT_TRUE(writer.Write("line\r\n", 6));

  CFile second;
  EXPECT_FALSE(second.CreateExclusive(path, false));
  EXPECT_FALSE(QueryReadableFileSize(path, nullptr)) << "held exclusively";
  EXPECT_EQ(ReadWhole(path), "line\r\n") << "emptied on creation, written through";

  writer.Close();
  uint64_t nSize = 0;
  ASSERT_TRUE(QueryReadableFileSize(path, &nSize));
  EXPECT_EQ(nSize, 6u);
  EXPECT_TRUE(second.CreateExclusive(path, false)) << "free again once closed";
}

TEST(FileForms, MoveReplacesAndDeleteRemoves) {
  CTempDirectory directory;
  directory.Write("a.log", "A");
  directory.Write("b.log", "B");
  ASSERT_TRUE(MoveFile(directory.File("a.log"), directory.File("b.log")));
  EXPECT_FALSE(FileExists(directory.File("a.log")));
  EXPECT_EQ(ReadWhole(directory.File("b.log")), "A");
  EXPECT_TRUE(DeleteFile(directory.File("b.log")));
  EXPECT_FALSE(FileExists(directory.File("b.log")));
  EXPECT_FALSE(DeleteFile(directory.File("b.log")));
}

// Device paths of both systems' forms, with the separators and drive colons
// they carry, and one longer than a socket name may be.
TEST(FileForms, ADeviceIsClaimedOncePerName) {
  const std::string paths[] = {
      "/tmp/vks-bus/node00-kestrel-photon-vks4100-00c0ffee",
      "Z:\\tmp\\vks-bus\\node01-kestrel-photon-vks4100-00c0ffef",
      "/tmp/" + std::string(200, 'd') + "/node02-kestrel",
  };
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    CDeviceClaim first;
    CDeviceClaim second;
    ASSERT_TRUE(first.Claim(path));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.Claim(path)) << "claimed already";
    EXPECT_FALSE(second.IsHeld());
    CDeviceClaim other;
    EXPECT_TRUE(other.Claim(path + "-other")) << "another device";
    first.Release();
    EXPECT_TRUE(second.Claim(path)) << "free once released";
  }
}

} // namespace
} // namespace vks
