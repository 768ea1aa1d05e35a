#pragma once
// The simulated IEEE 1394 bus: a bus directory whose sockets are the devices
// on the bus, and the isochronous resources they share.
//
// The bus directory is the one given, else the environment variable
// VKS_BUS_DIR, else /tmp/vks-ieee1394 (see BusDirectoryFromEnvironment).
#include <memory>
#include <string>
#include <vector>

#include "BusResources.h"
#include "ScannerSettings.h"
#include "SimDevice.h"

namespace vkssim {

constexpr const char BUS_DIRECTORY_VARIABLE[] = "VKS_BUS_DIR";
constexpr const char DEFAULT_BUS_DIRECTORY[] = "/tmp/vks-ieee1394";

// VKS_BUS_DIR when set and not empty, else /tmp/vks-ieee1394.
std::string BusDirectoryFromEnvironment();

class CSimBus {
public:
  // Creates the directory (and its parents) when it does not exist.
  explicit CSimBus(std::string directory);
  // Every device leaves the bus.
  ~CSimBus();
  CSimBus(const CSimBus &) = delete;
  CSimBus &operator=(const CSimBus &) = delete;

  // A device joins the bus as node number DeviceCount(); its socket is
  // settings.SocketName, or "nodeNN-<vendor>-<model>-<serial>". Null (and the
  // reason) when it cannot be served.
  CSimDevice *AddDevice(const SScannerSettings &settings, std::string *pError = nullptr);
  CSimDevice *AddScanner(std::string *pError = nullptr) { return AddDevice(SScannerSettings(), pError); }
  // A device of the same interface class that is no scanner.
  CSimDevice *AddOtherDevice(std::string *pError = nullptr) { return AddDevice(OtherDeviceSettings(), pError); }

  size_t DeviceCount() const { return m_Devices.size(); }
  CSimDevice &Device(size_t nIndex) { return *m_Devices.at(nIndex); }
  const std::string &Directory() const { return m_Directory; }
  CBusResources &Resources() { return m_Resources; }

private:
  std::string m_Directory;
  CBusResources m_Resources;
  std::vector<std::unique_ptr<CSimDevice>> m_Devices;
};

} // namespace vkssim
