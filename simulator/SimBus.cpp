/*
 * Sets up the bus directory and puts devices into it. AddDevice names a device's socket, starts it
 * and keeps it; the devices share one m_Resources.
 */
#include "SimBus.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vkssim {

std::string BusDirectoryFromEnvironment() {
  const char *pVariable = std::getenv(BUS_DIRECTORY_VARIABLE);
  return pVariable != nullptr && pVariable[0] != '\0' ? pVariable : DEFAULT_BUS_DIRECTORY;
}

CSimBus::CSimBus(std::string directory) : m_Directory(std::move(directory)) {
  while (m_Directory.size() > 1 && m_Directory.back() == '/')
    m_Directory.pop_back();
  std::error_code error;
  // The error code keeps this from throwing; a missing directory shows up when a device fails to
  // start.
  std::filesystem::create_directories(m_Directory, error);
}

CSimBus::~CSimBus() {
  for (auto &pDevice : m_Devices)
    pDevice->Remove();
}

CSimDevice *CSimBus::AddDevice(const SScannerSettings &settings, std::string *pError) {
  std::string name = settings.SocketName;
  if (name.empty()) {
    char node[16];
    char serial[16];
    std::snprintf(node, sizeof(node), "node%02u-", static_cast<unsigned>(m_Devices.size()));
    std::snprintf(serial, sizeof(serial), "-%08x", settings.SerialNumber);
    name = node + settings.VendorName + "-" + settings.Model + serial;
  }
  auto pDevice = std::make_unique<CSimDevice>(m_Directory + "/" + name, settings, m_Resources);
  // A device that fails to start is not stored and uses up no node number.
  if (!pDevice->Start(pError))
    return nullptr;
  m_Devices.push_back(std::move(pDevice));
  return m_Devices.back().get();
}

} // namespace vkssim
