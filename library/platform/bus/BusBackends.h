#pragma once
// Where the device layer gets its bus backend: the one chosen by the rules
// of DeviceInterfaces.h for finding devices, and the one a given interface
// path belongs to for everything done with that path. Both are decided here
// alone, anew on every call, so that a change of the environment or of
// VKS.ini takes effect at once.
#include <string>

#include "platform/bus/IBusBackend.h"

namespace vks {

// The backend SelectedBusBackend() names; it lists the devices.
IBusBackend &SelectedBus();
// The backend whose paths have the form of path: the firewire character
// devices for their node paths, else the simulated bus (whose socket paths
// may be any path). Its operations then answer for the device of the path,
// whichever backend is selected.
IBusBackend &BusOfPath(const std::string &path);

} // namespace vks
