#include "platform/DeviceInterfaces.h"

#include <cstdlib>

#include "platform/Directory.h"
#include "platform/IniFile.h"
#include "platform/UnixSocket.h"

namespace vks {

std::string BusDirectory() {
  const char *pVariable = std::getenv(BUS_DIRECTORY_VARIABLE);
  if (pVariable != nullptr && pVariable[0] != '\0')
    return pVariable;
  std::string value;
  if (ReadProgramIni("IEEE1394", "BusDirectory", &value) && !value.empty())
    return value;
  return DEFAULT_BUS_DIRECTORY;
}

bool ListDeviceInterfaces(std::vector<std::string> *pPaths) {
  pPaths->clear();
  std::string directory = BusDirectory();
  std::vector<SDirectoryEntry> entries;
  EDirectoryResult result = ListDirectory(directory, &entries);
  if (result == EDirectoryResult::Missing)
    return true;
  if (result != EDirectoryResult::Ok)
    return false;
  if (directory.back() != '/')
    directory += '/';
  for (const SDirectoryEntry &entry : entries) {
    const std::string path = directory + entry.Name;
    if (entry.bSocket && IsSocketListening(path))
      pPaths->push_back(path);
  }
  return true;
}

} // namespace vks
