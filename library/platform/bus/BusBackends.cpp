#include "platform/bus/BusBackends.h"

#include <sys/stat.h>

#include <cstdlib>
#include <strings.h>

#include "platform/DeviceInterfaces.h"
#include "platform/IniFile.h"
#include "platform/bus/cdev/CCdevBus.h"
#include "platform/bus/cdev/FirewireSystem.h"
#include "platform/bus/simulated/CSimulatedBus.h"

namespace vks {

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

// The backends of this process. They keep the state of the isochronous
// resources their requests allocate, so there is one of each for the
// process's whole life.
struct SBackends {
  CCdevBus Cdev;
  CSimulatedBus Simulated;
};

SBackends &Backends() {
  static SBackends backends;
  return backends;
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

IBusBackend &SelectedBus() {
  SBackends &backends = Backends();
  if (SelectedBusBackend() == EBusBackend::Cdev)
    return backends.Cdev;
  return backends.Simulated;
}

IBusBackend &BusOfPath(const std::string &path) {
  SBackends &backends = Backends();
  if (backends.Cdev.IsOwnPath(path))
    return backends.Cdev;
  return backends.Simulated;
}

} // namespace vks
