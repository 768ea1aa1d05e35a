#include "platform/DeviceInterfaces.h"

#include <sys/stat.h>

#include <cstdlib>
#include <strings.h>

#include "platform/Directory.h"
#include "platform/FirewireBus.h"
#include "platform/FirewireSystem.h"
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

namespace {

// A backend named by value; false for anything else.
bool NamedBackend(const std::string &value, EBusBackend *pBackend) {
  if (::strcasecmp(value.c_str(), "cdev") == 0)
    *pBackend = EBusBackend::Cdev;
  else if (::strcasecmp(value.c_str(), "simulated") == 0)
    *pBackend = EBusBackend::Simulated;
  else
    return false;
  return true;
}

} // namespace

EBusBackend SelectedBusBackend() {
  EBusBackend backend = EBusBackend::Simulated;
  const char *pVariable = std::getenv(BACKEND_VARIABLE);
  if (pVariable != nullptr && pVariable[0] != '\0' && NamedBackend(pVariable, &backend))
    return backend;
  std::string value;
  if (ReadProgramIni("IEEE1394", "Backend", &value) && NamedBackend(value, &backend))
    return backend;
  struct stat status;
  const bool bBusDirectory = ::stat(BusDirectory().c_str(), &status) == 0;
  return !bBusDirectory && !FirewireSystem().ListNodes().empty() ? EBusBackend::Cdev : EBusBackend::Simulated;
}

bool ListDeviceInterfaces(std::vector<std::string> *pPaths) {
  pPaths->clear();
  if (SelectedBusBackend() == EBusBackend::Cdev)
    return ListFirewireInterfaces(pPaths);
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

bool IsDeviceInterfacePresent(const std::string &path) {
  return IsFirewireInterfacePath(path) ? IsFirewireInterfacePresent(path) : IsSocketListening(path);
}

} // namespace vks
