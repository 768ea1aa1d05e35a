#pragma once
// The configuration ROM of a device (IEEE 1212): bus information block,
// root directory, unit directory, unit-dependent directory, vendor and
// device-name text leaves, from 0xF0000400 on.
#include <cstdint>
#include <vector>

#include "ScannerSettings.h"

namespace vkssim {

constexpr uint32_t ROM_BASE = 0xF0000400u;
constexpr uint32_t ROM_VENDOR_LEAF = 0xF0000454u;
constexpr uint32_t ROM_NAME_LEAF = 0xF0000470u;
constexpr uint32_t ROM_UNIT_SPEC = 0xF000042Cu;
constexpr uint32_t ROM_UNIT_VERSION = 0xF0000430u;
// The quadlet offset (from 0xF0000000) of the command registers 0xF0F00000.
constexpr uint32_t COMMAND_REGISTERS_OFFSET = 0x003C0000u;

// Quadlets from ROM_BASE up to the last text quadlet of the device-name leaf.
std::vector<uint32_t> BuildConfigRom(const SScannerSettings &settings);

// IEEE 1212 CRC-16 of quadlets.
uint16_t RomCrc(const uint32_t *pQuadlets, size_t nCount);

} // namespace vkssim
