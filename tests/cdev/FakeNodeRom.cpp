#include "FakeNodeRom.h"

#include "ConfigRom.h"
#include "SimErrors.h"

namespace {

constexpr uint32_t HOST_VENDOR_ID = 0x00A0B0u;
constexpr uint32_t HOST_SERIAL = 0x10000001u;

} // namespace

std::vector<uint32_t> LocalNodeRom() {
  std::vector<uint32_t> rom = {
      0,                   // bus information block header
      0x31333934u,         // "1394"
      0xF000A002u,         // IRM, cycle master, isochronous, bus manager capable; S400
      HOST_VENDOR_ID << 8, // unique identifier, high
      HOST_SERIAL,         // unique identifier, low
      0,                   // root directory header
      0x03000000u | HOST_VENDOR_ID,
      0x0C0083C0u, // node capabilities
  };
  rom[0] = 0x04040000u | vkssim::RomCrc(&rom[1], 4);
  rom[5] = 2u << 16 | vkssim::RomCrc(&rom[6], 2);
  return rom;
}

std::vector<uint32_t> DeviceRom(vkssim::CSimDevice &device) {
  std::vector<uint32_t> rom = vkssim::BuildConfigRom(device.Settings());
  for (size_t i = 0; i < rom.size(); ++i) {
    uint32_t nValue = 0;
    if (device.Registers().Read(vkssim::ROM_BASE + 4 * static_cast<uint32_t>(i), &nValue) == vkssim::SIM_OK)
      rom[i] = nValue;
  }
  return rom;
}
