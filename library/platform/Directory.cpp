#include "platform/DirectoryEntries.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace vks {

namespace {

struct SCloseDirectory {
  void operator()(DIR *pDirectory) const { ::closedir(pDirectory); }
};

} // namespace

EDirectoryResult ReadDirectoryEntries(const std::string &directory, std::vector<SDirectoryEntry> *pEntries) {
  const std::unique_ptr<DIR, SCloseDirectory> pDirectory(::opendir(directory.c_str()));
  if (!pDirectory)
    return errno == ENOENT ? EDirectoryResult::Missing : EDirectoryResult::Failed;
  // readdir tells its end from a failure only by errno, so errno is cleared
  // before each call (the stat below may set it).
  for (;;) {
    errno = 0;
    const dirent *pEntry = ::readdir(pDirectory.get());
    if (pEntry == nullptr)
      break;
    const std::string name = pEntry->d_name;
    if (name == "." || name == "..")
      continue;
    bool bSocket = pEntry->d_type == DT_SOCK;
    if (pEntry->d_type == DT_UNKNOWN) {
      struct stat info;
      bSocket = ::stat((directory + "/" + name).c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    }
    pEntries->push_back(SDirectoryEntry{name, bSocket});
  }
  return errno != 0 ? EDirectoryResult::Failed : EDirectoryResult::Ok;
}

} // namespace vks
