#pragma once
// The IEEE 1394 bus as this platform sees it, through one of two backends:
// - simulated: a bus directory in which every present device is a
//   Unix-domain socket; the socket's path is the device's interface path;
// - cdev: the kernel's firewire character devices /dev/fw* (bus/cdev/).
// On Windows the backends are the simulated bus over loopback TCP and the
// IIDC bus driver itself ("driver", win/bus/CDriverBus.h), chosen by the same
// rules with "driver" in the place of "cdev".
//
// Which backend serves which call: bus/BusBackends.h. The backend is, in
// this order: the environment variable
// VKS_IEEE1394_BACKEND ("cdev" or "simulated"), key Backend of section
// IEEE1394 in VKS.ini next to the program, else cdev when /dev/fw* nodes
// exist and the bus directory does not, else simulated.
//
// The bus directory is, in this order:
//   1. the environment variable VKS_BUS_DIR, when set and not empty;
//   2. key BusDirectory of section IEEE1394 in VKS.ini next to the program;
//   3. /tmp/vks-ieee1394.
#include <string>
#include <vector>

namespace vks {

constexpr const char BUS_DIRECTORY_VARIABLE[] = "VKS_BUS_DIR";
constexpr const char DEFAULT_BUS_DIRECTORY[] = "/tmp/vks-ieee1394";
constexpr const char BACKEND_VARIABLE[] = "VKS_IEEE1394_BACKEND";

enum class EBusBackend { Simulated, Cdev, Driver };
EBusBackend SelectedBusBackend();

std::string BusDirectory();

// The interface paths of the devices present on the bus, in a stable order
// (by name); a socket that nobody serves any more is not present. A bus
// directory that does not exist holds no device. False when the directory
// cannot be read.
bool ListDeviceInterfaces(std::vector<std::string> *pPaths);

} // namespace vks
