/*
 * Resolves the bus directory afresh on each call and leaves the listing of devices to the selected
 * backend.
 */
#include "platform/DeviceInterfaces.h"

#include <cstdlib>

#include "platform/IniFile.h"
#include "platform/bus/BusBackends.h"

namespace vks {

std::string BusDirectory() {
  const char *pVariable = std::getenv(BUS_DIRECTORY_VARIABLE);
  // Set but empty counts as unset, so VKS.ini is asked next.
  if (pVariable != nullptr && pVariable[0] != '\0')
    return pVariable;
  std::string value;
  if (ReadProgramIni("IEEE1394", "BusDirectory", &value) && !value.empty())
    return value;
  return DEFAULT_BUS_DIRECTORY;
}

bool ListDeviceInterfaces(std::vector<std::string> *pPaths) { return SelectedBus().ListInterfaces(pPaths); }

} // namespace vks
