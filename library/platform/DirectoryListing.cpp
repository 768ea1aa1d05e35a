// ListDirectory on every system: the system's own reading of the entries
// (DirectoryEntries.h), then one order by name.
#include <algorithm>

#include "platform/Directory.h"
#include "platform/DirectoryEntries.h"

namespace vks {

EDirectoryResult ListDirectory(const std::string &directory, std::vector<SDirectoryEntry> *pEntries) {
  pEntries->clear();
  const EDirectoryResult result = ReadDirectoryEntries(directory, pEntries);
  if (result != EDirectoryResult::Ok) {
    pEntries->clear();
    return result;
  }
  std::sort(pEntries->begin(), pEntries->end(),
            [](const SDirectoryEntry &a, const SDirectoryEntry &b) { return a.Name < b.Name; });
  return EDirectoryResult::Ok;
}

} // namespace vks
