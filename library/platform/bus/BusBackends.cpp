// The Linux backends: the kernel's firewire character devices ("cdev") and
// the simulated bus over Unix-domain sockets.
#include <sys/stat.h>

#include "platform/bus/SystemBuses.h"
#include "platform/bus/cdev/CCdevBus.h"
#include "platform/bus/cdev/FirewireSystem.h"
#include "platform/bus/simulated/CSimulatedBus.h"

namespace vks {

namespace {

struct SBackends {
  CCdevBus Cdev;
  CSimulatedBus Simulated;
};

} // namespace

const SSystemBuses &SystemBuses() {
  static SBackends backends;
  static const SSystemBuses buses{EBusBackend::Cdev, "cdev", backends.Cdev, backends.Simulated};
  return buses;
}

bool HardwareBusPreferred() {
  struct stat status;
  return ::stat(BusDirectory().c_str(), &status) != 0 && !FirewireSystem().ListNodes().empty();
}

} // namespace vks
