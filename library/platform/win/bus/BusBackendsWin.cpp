// Two backends: the IIDC bus driver, and the simulated bus of a simulator
// reached over loopback TCP. The driver is used when it is named ("driver"
// in VKS_IEEE1394_BACKEND or in key Backend of section IEEE1394 of VKS.ini),
// or, when nothing is named, when it lists a device and no bus directory of
// a simulator exists; else the simulated bus.
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/bus/SystemBuses.h"
#include "platform/win/bus/CDriverBus.h"
#include "platform/win/bus/CLoopbackBus.h"

namespace vks {

namespace {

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

const SSystemBuses &SystemBuses() {
  SBackends &backends = Backends();
  static const SSystemBuses buses{EBusBackend::Driver, "driver", backends.Driver, backends.Loopback};
  return buses;
}

bool HardwareBusPreferred() {
  if (BusDirectoryExists())
    return false;
  std::vector<std::string> paths;
  return Backends().Driver.ListInterfaces(&paths) && !paths.empty();
}

} // namespace vks
