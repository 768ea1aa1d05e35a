#pragma once
// What the backend needs of a node's configuration ROM (IEEE 1212), as the
// kernel hands it out in host-order quadlets: the unique identifier, the IIDC
// unit directory's specification and version, and the vendor's text.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vks {

struct SFirewireRomInfo {
  uint64_t nGuid = 0;
  bool bUnit = false; // a unit directory with both entries
  uint32_t nUnitSpecification = 0;
  uint32_t nUnitVersion = 0;
  std::string VendorText; // empty when the ROM has none
};

// Reads the ROM's nCount quadlets; every offset is checked against nCount.
// False when the bus information block is not there.
bool ParseFirewireRom(const uint32_t *pQuadlets, size_t nCount, SFirewireRomInfo *pInfo);

} // namespace vks
