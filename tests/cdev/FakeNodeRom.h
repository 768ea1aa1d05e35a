#pragma once
// Configuration ROMs of the fake firewire nodes, as quadlets from the bus
// information block on.
#include <cstdint>
#include <vector>

#include "SimDevice.h"

// The host's own controller: bus information block and a root directory
// with vendor and node capabilities, no unit directory.
std::vector<uint32_t> LocalNodeRom();
// A simulated device's ROM, read from its registers (so that overrides of
// ROM registers show); a quadlet that cannot be read is taken from the ROM
// the device's settings make.
std::vector<uint32_t> DeviceRom(vkssim::CSimDevice &device);
