// Which device a COM port number names: the same lookup on every system,
// with the system's own device name as the last resort.
#include <cstdlib>

#include "platform/ComPort.h"
#include "platform/IniFile.h"

namespace vks {

std::string ComPortDevicePath(unsigned int nPort) {
  if (nPort == 0)
    return std::string();
  const std::string name = "COM" + std::to_string(nPort);
  const char *pVariable = std::getenv(("VKS_" + name).c_str());
  if (pVariable != nullptr && pVariable[0] != '\0')
    return pVariable;
  std::string value;
  if (ReadProgramIni("Serial", name, &value) && !value.empty())
    return value;
#ifdef _WIN32
  return "\\\\.\\" + name;
#else
  return "/dev/ttyS" + std::to_string(nPort - 1);
#endif
}

} // namespace vks
