#include "platform/bus/BusBackends.h"

#include <cstdlib>
#include <cstring>

#include "platform/DeviceInterfaces.h"
#include "platform/Directory.h"
#include "platform/IniFile.h"
#include "platform/win/bus/CDriverBus.h"
#include "platform/win/bus/CLoopbackBus.h"

namespace vks {

// Two backends: the IIDC bus driver, and the simulated bus of a simulator
// reached over loopback TCP. The driver is used when it is named ("driver"
// in VKS_IEEE1394_BACKEND or in key Backend of section IEEE1394 of VKS.ini),
// or, when nothing is named, when it lists a device and no bus directory of
// a simulator exists; else the simulated bus.

namespace {

// A backend named by value; false for anything else.
bool NamedBackend(const std::string &value, EBusBackend *pBackend) {
  if (::_stricmp(value.c_str(), "driver") == 0)
    *pBackend = EBusBackend::Driver;
  else if (::_stricmp(value.c_str(), "simulated") == 0)
    *pBackend = EBusBackend::Simulated;
  else
    return false;
  return true;
}

struct SBackends {
  CDriverBus Driver;
  CLoopbackBus Loopback;
};

SBackends &Backends() {
  static SBackends backends;
  return backends;
}

bool BusDirectoryExists() {
  std::vector<SDirectoryEntry> entries;
  return ListDirectory(BusDirectory(), &entries) != EDirectoryResult::Missing;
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
  if (BusDirectoryExists())
    return EBusBackend::Simulated;
  std::vector<std::string> paths;
  return Backends().Driver.ListInterfaces(&paths) && !paths.empty() ? EBusBackend::Driver : EBusBackend::Simulated;
}

IBusBackend &SelectedBus() {
  SBackends &backends = Backends();
  if (SelectedBusBackend() == EBusBackend::Driver)
    return backends.Driver;
  return backends.Loopback;
}

IBusBackend &BusOfPath(const std::string &path) {
  SBackends &backends = Backends();
  if (backends.Driver.IsOwnPath(path))
    return backends.Driver;
  return backends.Loopback;
}

} // namespace vks
