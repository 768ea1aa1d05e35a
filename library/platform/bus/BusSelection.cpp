// Which backend serves a call, by the same rules on every system; the
// backends themselves come from the system's own file (SystemBuses.h).
#include <cstdlib>
#include <string>

#include "platform/IniFile.h"
#include "platform/bus/BusBackends.h"
#include "platform/bus/SystemBuses.h"

namespace vks {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string &value, const char *pName) {
  size_t i = 0;
  for (; i < value.size() && pName[i] != '\0'; ++i)
    if (LowerAscii(value[i]) != LowerAscii(pName[i]))
      return false;
  return i == value.size() && pName[i] == '\0';
}

// A backend named by value; false for anything else.
bool NamedBackend(const std::string &value, EBusBackend *pBackend) {
  const SSystemBuses &buses = SystemBuses();
  if (SameIgnoringCase(value, buses.pHardwareName))
    *pBackend = buses.HardwareKind;
  else if (SameIgnoringCase(value, "simulated"))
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
  return HardwareBusPreferred() ? SystemBuses().HardwareKind : EBusBackend::Simulated;
}

IBusBackend &SelectedBus() {
  const SSystemBuses &buses = SystemBuses();
  return SelectedBusBackend() == buses.HardwareKind ? buses.Hardware : buses.Simulated;
}

IBusBackend &BusOfPath(const std::string &path) {
  const SSystemBuses &buses = SystemBuses();
  return buses.Hardware.IsOwnPath(path) ? buses.Hardware : buses.Simulated;
}

} // namespace vks
