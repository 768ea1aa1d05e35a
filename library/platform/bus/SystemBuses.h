#pragma once
// What each system's own bus file (bus/BusBackends.cpp on Linux,
// win/bus/BusBackendsWin.cpp on Windows) hands to the choice of a backend
// that both share (BusSelection.cpp): its hardware backend, with the kind and
// the name that select it, its simulated bus, and whether the hardware is to
// be taken when no backend is named.
#include "platform/DeviceInterfaces.h"
#include "platform/bus/IBusBackend.h"

namespace vks {

struct SSystemBuses {
  EBusBackend HardwareKind;
  // The value of VKS_IEEE1394_BACKEND or key Backend that selects it.
  const char *pHardwareName;
  IBusBackend &Hardware;
  IBusBackend &Simulated;
};

// The backends of this process. They keep the state of the isochronous
// resources their requests allocate, so there is one of each for the
// process's whole life.
const SSystemBuses &SystemBuses();
// With no backend named: the hardware backend lists a device and no bus
// directory of a simulator exists.
bool HardwareBusPreferred();

} // namespace vks
