#include "platform/bus/BusBackends.h"

#include "platform/DeviceInterfaces.h"
#include "platform/win/bus/CLoopbackBus.h"

namespace vks {

// This build has one backend: the simulated bus over loopback TCP. The IIDC
// driver's own backend is not part of it yet, so a configuration that names
// another backend still gets the simulated bus, and finds no device unless a
// simulator serves the bus directory.

namespace {

CLoopbackBus &LoopbackBus() {
  static CLoopbackBus bus;
  return bus;
}

} // namespace

EBusBackend SelectedBusBackend() { return EBusBackend::Simulated; }

IBusBackend &SelectedBus() { return LoopbackBus(); }

IBusBackend &BusOfPath(const std::string &) { return LoopbackBus(); }

} // namespace vks
