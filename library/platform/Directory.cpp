#include "platform/Directory.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace vks {

EDirectoryResult ListDirectory(const std::string &directory, std::vector<SDirectoryEntry> *pEntries) {
  pEntries->clear();
  DIR *pDirectory = ::opendir(directory.c_str());
  if (pDirectory == nullptr)
    return errno == ENOENT ? EDirectoryResult::Missing : EDirectoryResult::Failed;
  errno = 0;
  while (dirent *pEntry = ::readdir(pDirectory)) {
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
  const bool bFailed = errno != 0;
  ::closedir(pDirectory);
  if (bFailed) {
    pEntries->clear();
    return EDirectoryResult::Failed;
  }
  std::sort(pEntries->begin(), pEntries->end(),
            [](const SDirectoryEntry &a, const SDirectoryEntry &b) { return a.Name < b.Name; });
  return EDirectoryResult::Ok;
}

} // namespace vks
