#include "ConfigRom.h"

#include <string>

namespace vkssim {

namespace {

size_t Index(uint32_t nAddress) { return (nAddress - ROM_BASE) / 4; }

// Text in quadlets, four characters each, the first in the top byte.
std::vector<uint32_t> TextQuadlets(const std::string &text) {
  std::vector<uint32_t> quadlets((text.size() + 3) / 4, 0);
  for (size_t i = 0; i < text.size(); ++i)
    quadlets[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (24 - 8 * (i % 4));
  return quadlets;
}

// A directory or leaf header: length in quadlets and the CRC over them.
void SetHeader(std::vector<uint32_t> &rom, uint32_t nAddress, uint32_t nLength) {
  const size_t nFirst = Index(nAddress) + 1;
  std::vector<uint32_t> body(nLength, 0);
  for (uint32_t i = 0; i < nLength && nFirst + i < rom.size(); ++i)
    body[i] = rom[nFirst + i];
  rom[Index(nAddress)] = (nLength & 0xFFFFu) << 16 | RomCrc(body.data(), body.size());
}

// Directory entry: key in the top byte, value or offset (in quadlets from
// the entry itself) below.
void SetEntry(std::vector<uint32_t> &rom, uint32_t nAddress, uint32_t nKey, uint32_t nValue) {
  rom[Index(nAddress)] = nKey << 24 | (nValue & 0x00FFFFFFu);
}

void SetOffsetEntry(std::vector<uint32_t> &rom, uint32_t nAddress, uint32_t nKey, uint32_t nTarget) {
  SetEntry(rom, nAddress, nKey, (nTarget - nAddress) / 4);
}

} // namespace

uint16_t RomCrc(const uint32_t *pQuadlets, size_t nCount) {
  uint32_t nCrc = 0;
  for (size_t i = 0; i < nCount; ++i) {
    for (int nShift = 28; nShift >= 0; nShift -= 4) {
      const uint32_t nSum = ((nCrc >> 12) ^ (pQuadlets[i] >> nShift)) & 0xFu;
      nCrc = (nCrc << 4) ^ (nSum << 12) ^ (nSum << 5) ^ nSum;
    }
    nCrc &= 0xFFFFu;
  }
  return static_cast<uint16_t>(nCrc);
}

std::vector<uint32_t> BuildConfigRom(const SScannerSettings &settings) {
  const std::vector<uint32_t> vendorText = TextQuadlets(settings.VendorName.substr(0, 16));
  const std::vector<uint32_t> nameText = TextQuadlets(settings.DeviceName);
  const uint32_t nNameEnd = ROM_NAME_LEAF + 12 + 4 * static_cast<uint32_t>(nameText.size());
  std::vector<uint32_t> rom(Index(nNameEnd), 0);

  // Bus information block: "1394", capabilities (isochronous capable, cycle
  // clock accuracy, 512-byte asynchronous payload), unique identifier.
  rom[Index(0xF0000404u)] = 0x31333934u;
  rom[Index(0xF0000408u)] = 0x20FF8000u;
  rom[Index(0xF000040Cu)] = settings.VendorId << 8;
  rom[Index(0xF0000410u)] = settings.SerialNumber;
  rom[Index(ROM_BASE)] = 0x04040000u | RomCrc(&rom[1], 4);

  // Root directory: vendor, vendor leaf, node capabilities, unit directory.
  SetEntry(rom, 0xF0000418u, 0x03, settings.VendorId);
  SetOffsetEntry(rom, 0xF000041Cu, 0x81, ROM_VENDOR_LEAF);
  SetEntry(rom, 0xF0000420u, 0x0C, 0x0083C0u);
  SetOffsetEntry(rom, 0xF0000424u, 0xD1, 0xF0000428u);
  // Unit directory: IIDC unit, its version, dependent directory, name leaf.
  SetEntry(rom, ROM_UNIT_SPEC, 0x12, settings.UnitSpecification);
  SetEntry(rom, ROM_UNIT_VERSION, 0x13, settings.UnitVersion);
  SetOffsetEntry(rom, 0xF0000434u, 0xD4, 0xF000043Cu);
  SetOffsetEntry(rom, 0xF0000438u, 0x81, ROM_NAME_LEAF);
  // Unit-dependent directory: command registers, vendor and model leaves.
  SetEntry(rom, 0xF0000440u, 0x40, COMMAND_REGISTERS_OFFSET);
  SetOffsetEntry(rom, 0xF0000444u, 0x81, ROM_VENDOR_LEAF);
  SetOffsetEntry(rom, 0xF0000448u, 0x82, ROM_NAME_LEAF);

  for (size_t i = 0; i < vendorText.size(); ++i)
    rom[Index(ROM_VENDOR_LEAF) + 3 + i] = vendorText[i];
  for (size_t i = 0; i < nameText.size(); ++i)
    rom[Index(ROM_NAME_LEAF) + 3 + i] = nameText[i];

  SetHeader(rom, 0xF000043Cu, 3);
  SetHeader(rom, 0xF0000428u, 4);
  SetHeader(rom, 0xF0000414u, 4);
  SetHeader(rom, ROM_VENDOR_LEAF, 6);
  const uint32_t nNameLength = settings.NameLeafLength >= 0 ? static_cast<uint32_t>(settings.NameLeafLength)
                                                            : 2 + static_cast<uint32_t>(nameText.size());
  SetHeader(rom, ROM_NAME_LEAF, nNameLength);
  return rom;
}

} // namespace vkssim
