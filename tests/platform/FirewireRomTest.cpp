// The configuration ROM as the kernel hands it out: what enumeration takes
// from it, and that no ROM a device sends makes the reader leave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ConfigRom.h"
#include "ScannerSettings.h"
#include "platform/bus/cdev/FirewireRom.h"

namespace {

using vks::SFirewireRomInfo;

std::vector<uint32_t> RomOf(const vkssim::SScannerSettings &settings) { return vkssim::BuildConfigRom(settings); }

TEST(FirewireRom, ReadsIdentifierUnitAndVendorOfEachDevice) {
  struct SCase {
    vkssim::SScannerSettings Settings;
    uint64_t nGuid;
    uint32_t nVersion;
    const char *pVendor;
  };
  const SCase cases[] = {
      {vkssim::SScannerSettings(), 0xACDE4800ull << 32 | 0x00C0FFEEu, 0x102, "kestrel-photon"},
      {vkssim::OtherDeviceSettings(), 0xACDE4900ull << 32 | 0x42u, 0x101, "lumen-works"},
  };
  for (const SCase &c : cases) {
    const std::vector<uint32_t> rom = RomOf(c.Settings);
    SFirewireRomInfo info;
    ASSERT_TRUE(vks::ParseFirewireRom(rom.data(), rom.size(), &info));
    EXPECT_EQ(info.nGuid, c.nGuid);
    EXPECT_TRUE(info.bUnit);
    EXPECT_EQ(info.nUnitSpecification, 0x00A02Du);
    EXPECT_EQ(info.nUnitVersion, c.nVersion);
    EXPECT_EQ(info.VendorText, c.pVendor);
  }
}

TEST(FirewireRom, TextStopsAtItsLeafAndKeepsPrintableCharacters) {
  vkssim::SScannerSettings settings;
  settings.VendorName = "ab\x01"
                        "cdefghijklmnopq"; // cut to 16 characters by the ROM
  const std::vector<uint32_t> rom = RomOf(settings);
  SFirewireRomInfo info;
  ASSERT_TRUE(vks::ParseFirewireRom(rom.data(), rom.size(), &info));
  EXPECT_EQ(info.VendorText, "ab cdefghijklmno");
}

TEST(FirewireRom, RomWithoutBusInformationIsRefused) {
  std::vector<uint32_t> rom = RomOf(vkssim::SScannerSettings());
  SFirewireRomInfo info;
  EXPECT_FALSE(vks::ParseFirewireRom(rom.data(), 4, &info));
  rom[1] = 0x31333935u; // not "1394"
  EXPECT_FALSE(vks::ParseFirewireRom(rom.data(), rom.size(), &info));
  EXPECT_FALSE(vks::ParseFirewireRom(nullptr, 0, &info));
}

// Every prefix of a real ROM, and random changes of it, stay within the
// quadlets given (AddressSanitizer checks the reads) and never invent a unit.
TEST(FirewireRom, CutAndDamagedRomsStayInBounds) {
  const std::vector<uint32_t> whole = RomOf(vkssim::SScannerSettings());
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint32_t> prefix(whole.begin(), whole.begin() + static_cast<long>(n));
    SFirewireRomInfo info;
    const bool bParsed = vks::ParseFirewireRom(prefix.data(), prefix.size(), &info);
    EXPECT_EQ(bParsed, n >= 5) << n;
    // The unit directory's entries lie at quadlets 11 and 12.
    if (n < 13) {
      EXPECT_FALSE(info.bUnit) << n;
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint32_t> rom = whole;
    for (int j = 0; j < 3; ++j)
      rom[random() % rom.size()] = static_cast<uint32_t>(random());
    SFirewireRomInfo info;
    vks::ParseFirewireRom(rom.data(), rom.size(), &info);
    EXPECT_LE(info.VendorText.size(), 64u);
  }
}

} // namespace
