// The simulated scanner's registers as the scanner keeps them, without the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScannerRegisters.h"
#include "SimErrors.h"

using namespace vkssim;

namespace {

// CRC-16 with polynomial 0x1021 and start value 0 over bytes: the
// configuration ROM's CRC computed another way.
uint16_t ReferenceCrc(const std::vector<uint8_t> &bytes) {
  // Works bit by bit, without a table, so that a mistake in the simulator's own CRC is not
  // repeated here.
  uint16_t nCrc = 0;
  for (uint8_t nByte : bytes) {
    // Each byte enters at the top. A set top bit is shifted out and replaced by XOR with the
    // polynomial; the cast drops the bit that moves past 16.
    nCrc ^= static_cast<uint16_t>(nByte << 8);
    for (int nBit = 0; nBit < 8; ++nBit)
      nCrc = static_cast<uint16_t>((nCrc & 0x8000u) ? (nCrc << 1) ^ 0x1021u : nCrc << 1);
  }
  return nCrc;
}

// Quadlets go most significant byte first.
uint16_t ReferenceCrc(const std::vector<uint32_t> &quadlets) {
  // For example, 0x31333934 is fed in as 31, 33, 39, 34, whatever the byte order of the host.
  std::vector<uint8_t> bytes;
  for (uint32_t nQuadlet : quadlets)
    for (int nShift = 24; nShift >= 0; nShift -= 8)
      bytes.push_back(static_cast<uint8_t>(nQuadlet >> nShift));
  return ReferenceCrc(bytes);
}

// A refused read is recorded as a failure but does not stop the test, as gtest's ASSERT macros
// need a void function. The caller then goes on with the initial 0 unless Read stored something.
uint32_t ReadOk(CScannerRegisters &registers, uint32_t nAddress) {
  uint32_t nValue = 0;
  EXPECT_EQ(SIM_OK, registers.Read(nAddress, &nValue)) << std::hex << nAddress;
  return nValue;
}

// The block at nAddress: its header's length and CRC checked, its quadlets.
std::vector<uint32_t> ReadBlock(CScannerRegisters &registers, uint32_t nAddress) {
  // The upper half of the header is the number of quadlets that follow it, the lower half their
  // CRC. The header itself is not part of the CRC.
  const uint32_t nHeader = ReadOk(registers, nAddress);
  std::vector<uint32_t> body;
  for (uint32_t i = 1; i <= (nHeader >> 16); ++i)
    body.push_back(ReadOk(registers, nAddress + 4 * i));
  EXPECT_EQ(nHeader & 0xFFFFu, ReferenceCrc(body)) << "CRC of the block at " << std::hex << nAddress;
  return body;
}

// Address an entry of a directory points to (offset in quadlets from the entry).
uint32_t Target(uint32_t nEntryAddress, uint32_t nEntry) { return nEntryAddress + 4 * (nEntry & 0xFFFFFFu); }

// Looks a key up in the directory at nAddress; 0 when it is not there.
uint32_t FindEntry(CScannerRegisters &registers, uint32_t nAddress, uint32_t nKey, uint32_t *pEntryAddress) {
  // Going through ReadBlock also checks the CRC of each directory that is searched.
  const std::vector<uint32_t> entries = ReadBlock(registers, nAddress);
  // Entry i lies i + 1 quadlets after the header. Its address is handed back along with its value
  // because the offset in the entry counts from the entry itself; Target needs both. Without a
  // match *pEntryAddress keeps its old value.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] >> 24 == nKey) {
      *pEntryAddress = nAddress + 4 * static_cast<uint32_t>(i + 1);
      return entries[i];
    }
  return 0;
}

std::string LeafText(CScannerRegisters &registers, uint32_t nAddress) {
  std::string text;
  // Text starts after the leaf's first two quadlets. Zero bytes, which pad the last quadlet, are
  // left out.
  const std::vector<uint32_t> leaf = ReadBlock(registers, nAddress);
  for (size_t i = 2; i < leaf.size(); ++i)
    for (int nShift = 24; nShift >= 0; nShift -= 8)
      if (char c = static_cast<char>(leaf[i] >> nShift))
        text += c;
  return text;
}

} // namespace

// Checks the reference itself against the well-known check value of this CRC, so that a CRC
// mismatch in the ROM tests points at the ROM.
TEST(ConfigRom, ReferenceCrcOfTheCheckString) {
  const std::string check = "123456789";
  EXPECT_EQ(0x31C3, ReferenceCrc(std::vector<uint8_t>(check.begin(), check.end())));
}

TEST(ConfigRom, DirectoriesLeadToUnitAndNames) {
  SScannerSettings settings;
  settings.SerialNumber = 0x12345678u;
  CScannerRegisters registers(settings);

  // Bus information block: its length in the top byte, the length its CRC
  // covers in the next.
  const uint32_t nBusInfoHeader = ReadOk(registers, 0xF0000400u);
  // This header splits its upper half into two 8-bit lengths, unlike the other blocks with one
  // 16-bit length, so ReadBlock cannot read it.
  ASSERT_EQ(4u, nBusInfoHeader >> 24);
  ASSERT_EQ(4u, (nBusInfoHeader >> 16) & 0xFFu);
  std::vector<uint32_t> busInfo;
  for (uint32_t i = 1; i <= 4; ++i)
    busInfo.push_back(ReadOk(registers, 0xF0000400u + 4 * i));
  EXPECT_EQ(nBusInfoHeader & 0xFFFFu, ReferenceCrc(busInfo));
  EXPECT_EQ(0x31333934u, busInfo[0]); // "1394"
  EXPECT_EQ(0x12345678u, busInfo[3]); // low half of the unique identifier
  EXPECT_EQ(settings.VendorId, busInfo[2] >> 8);

  // Shared by all lookups below: each FindEntry overwrites it, so Target has to be called before
  // the next search.
  uint32_t nEntry = 0;
  // The root directory follows directly on the header and four quadlets of the bus information
  // block: 0xF0000400 + 4 * 5 = 0xF0000414.
  const uint32_t nUnit = FindEntry(registers, 0xF0000414u, 0xD1, &nEntry);
  ASSERT_NE(0u, nUnit);
  const uint32_t nUnitDirectory = Target(nEntry, nUnit);
  // The mask takes off the key in the top byte and leaves the entry's 24-bit value.
  EXPECT_EQ(0x00A02Du, FindEntry(registers, nUnitDirectory, 0x12, &nEntry) & 0xFFFFFFu);
  EXPECT_EQ(0x000102u, FindEntry(registers, nUnitDirectory, 0x13, &nEntry) & 0xFFFFFFu);
  const uint32_t nName = FindEntry(registers, nUnitDirectory, 0x81, &nEntry);
  EXPECT_EQ(0xF0000470u, Target(nEntry, nName));
  EXPECT_EQ("VKS4100-100 v17-3F", LeafText(registers, Target(nEntry, nName)));

  // The same key 0x81 leads to the vendor's text in the root directory and to the scanner's name
  // in the unit directory, so the directory searched decides which text is found.
  const uint32_t nVendor = FindEntry(registers, 0xF0000414u, 0x81, &nEntry);
  EXPECT_EQ(0xF0000454u, Target(nEntry, nVendor));
  EXPECT_EQ("kestrel-photon", LeafText(registers, Target(nEntry, nVendor)));
}

TEST(ConfigRom, NameLeafLengthCountsTextAndItsTwoWords) {
  // Lengths are the text's quadlets, rounded up, plus two: 10 characters give 3 + 2, 100 give 25 +
  // 2 and 18 give 5 + 2. The name of 100 characters fills its quadlets exactly and must not get
  // one more for a terminator.
  struct SCase {
    std::string Name;
    uint32_t nLength;
  } cases[] = {{"VKS4100-25", 5}, {std::string(100, 'n'), 27}, {"VKS4100-100 v17-3F", 7}};
  for (const SCase &c : cases) {
    SScannerSettings settings;
    settings.DeviceName = c.Name;
    CScannerRegisters registers(settings);
    EXPECT_EQ(c.nLength, ReadOk(registers, 0xF0000470u) >> 16) << c.Name;
    // The ROM ends with the leaf's last text quadlet.
    uint32_t nValue;
    // For length 5 the last readable quadlet is at 0xF0000484, and 0xF0000488 is already outside
    // the ROM.
    EXPECT_EQ(SIM_OK, registers.Read(0xF0000470u + 4 * c.nLength, &nValue));
    EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Read(0xF0000470u + 4 * (c.nLength + 1), &nValue));
  }
}

TEST(ConfigRom, ClaimedLeafLengthReachesPastTheRom) {
  SScannerSettings settings;
  // Changes only the length the header claims, not the text stored.
  settings.NameLeafLength = 40;
  CScannerRegisters registers(settings);
  EXPECT_EQ(40u, ReadOk(registers, 0xF0000470u) >> 16);
  uint32_t nValue;
  // The 18-character default name takes five quadlets from offset 12 on, so offset 32 is the first
  // past the ROM although the header claims 40 quadlets.
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Read(0xF0000470u + 12 + 4 * 5, &nValue));
}

TEST(ConfigRom, IsReadOnly) {
  CScannerRegisters registers{SScannerSettings()};
  // The address exists, so the refusal is access denied rather than invalid address, and the
  // serial number stays as it was.
  EXPECT_EQ(SIM_ERROR_ACCESS_DENIED, registers.Write(0xF0000410u, 1));
  EXPECT_EQ(0x00C0FFEEu, ReadOk(registers, 0xF0000410u));
}

TEST(Features, PresenceInquiryAndControl) {
  CScannerRegisters registers{SScannerSettings()};
  // Presence bits run from the top down: feature 0 is bit 31 of the first word, feature 32 is bit
  // 31 of the second.
  const uint32_t nHi = ReadOk(registers, 0xF0F00404u);
  const uint32_t nLo = ReadOk(registers, 0xF0F00408u);
  for (uint32_t j = 0; j < 64; ++j) {
    const bool bPresent = ((j < 32 ? nHi : nLo) & (0x80000000u >> (j % 32))) != 0;
    // A feature's inquiry register lies 0x300 below its control register. Feature 4, for instance,
    // has control 0xF0F00810, inquiry 0xF0F00510 and presence bit 0x08000000 in the first word.
    const uint32_t nControl = 0xF0F00800u + 4 * j;
    uint32_t nValue;
    // The inquiry register can be read even for an absent feature, with bit 31 clear; only the
    // control register does not exist then.
    EXPECT_EQ(bPresent, (ReadOk(registers, nControl - 0x300) & 0x80000000u) != 0) << std::hex << nControl;
    EXPECT_EQ(bPresent ? SIM_OK : SIM_ERROR_INVALID_ADDRESS, registers.Read(nControl, &nValue));
  }
  // Every feature register the library names is present.
  for (uint32_t nAddress : {0xF0F00800u, 0xF0F00804u, 0xF0F0080Cu, 0xF0F00810u, 0xF0F0081Cu, 0xF0F00820u, 0xF0F00824u,
                            0xF0F00828u, 0xF0F00830u, 0xF0F00880u, 0xF0F00888u, 0xF0F0088Cu})
    EXPECT_NE(0u, ReadOk(registers, nAddress - 0x300) & 0x80000000u) << std::hex << nAddress;
}

TEST(Features, ControlKeepsWhatIsWrittenUntilInitialize) {
  CScannerRegisters registers{SScannerSettings()};
  // The start value is read rather than written out here, as INITIALIZE must bring back exactly
  // this one.
  const uint32_t nThreshold = ReadOk(registers, 0xF0F00810u);
  ASSERT_EQ(SIM_OK, registers.Write(0xF0F00810u, 0xFFFFFFFFu));
  EXPECT_EQ(0xFFFFFFFFu, ReadOk(registers, 0xF0F00810u));
  EXPECT_EQ(SIM_OK, registers.Write(0xF0F00000u, 0)); // no bit 31: nothing happens
  EXPECT_EQ(0xFFFFFFFFu, ReadOk(registers, 0xF0F00810u));
  EXPECT_EQ(SIM_OK, registers.Write(0xF0F00000u, 0x80000000u));
  EXPECT_EQ(nThreshold, ReadOk(registers, 0xF0F00810u));
  // Inquiry registers refuse writes even for a feature that is present.
  EXPECT_EQ(SIM_ERROR_ACCESS_DENIED, registers.Write(0xF0F00510u, 0));
}

TEST(Features, OnlyTheReportedFeaturesExist) {
  SScannerSettings settings;
  // Leaves feature 0 alone. Features 1 and 32 then refuse a control read and a control write, one
  // from each presence word, and feature 1's inquiry reads 0.
  settings.FeatureHi = 0x80000000u;
  settings.FeatureLo = 0;
  CScannerRegisters registers(settings);
  uint32_t nValue;
  EXPECT_EQ(SIM_OK, registers.Read(0xF0F00800u, &nValue));
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Read(0xF0F00804u, &nValue));
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Write(0xF0F00880u, 1));
  EXPECT_EQ(0u, ReadOk(registers, 0xF0F00504u));
}

TEST(Format7, BlockOffsetsNameTheSizeRegisters) {
  CScannerRegisters registers{SScannerSettings()};
  for (uint32_t n = 0; n < 8; ++n) {
    // The offsets count quadlets from 0xF0000000: mode 2 reports 0x380080, and four times that
    // gives 0xF0E00200.
    const uint32_t nBlock = 0xF0000000u + 4 * ReadOk(registers, 0xF0F002E0u + 4 * n);
    EXPECT_EQ(0xF0E00000u + 0x100 * n, nBlock);
    EXPECT_EQ(ReadOk(registers, nBlock), ReadOk(registers, 0xF0E00000u + 0x100 * n));
  }
  // Modes 2 to 6 in order, each with the width of a point in the upper half and the number of
  // points in the lower.
  const uint32_t table[5] = {0x00400100u, 0x00400200u, 0x00400400u, 0x00400080u, 0x00400040u};
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(table[i], ReadOk(registers, 0xF0E00200u + 0x100 * i));
  EXPECT_EQ(0x4000u, ReadOk(registers, 0xF0E00700u) >> 16); // rearrangement info
}

TEST(Format7, FrameRegistersFollowSizeAndPacket) {
  CScannerRegisters registers{SScannerSettings()};
  // The packet size goes in the upper half of the register. 1000 does not divide the frame, so
  // that rounding up shows.
  ASSERT_EQ(SIM_OK, registers.Write(0xF0E00244u, 1000u << 16));
  EXPECT_EQ(256u * 64u, ReadOk(registers, 0xF0E0023Cu));
  EXPECT_EQ(17u, ReadOk(registers, 0xF0E00248u)); // 16384 / 1000 rounded up
  // Both derived registers must follow the new size without a new packet write: 32 * 128 = 4096
  // bytes, and 4096 / 1000 rounds up to 5.
  ASSERT_EQ(SIM_OK, registers.Write(0xF0E0020Cu, 32u << 16 | 128u));
  EXPECT_EQ(4096u, ReadOk(registers, 0xF0E0023Cu));
  EXPECT_EQ(5u, ReadOk(registers, 0xF0E00248u));
  EXPECT_EQ(2u << 16 | 4096u, ReadOk(registers, 0xF0E00240u)); // unit 2, S400 maximum 4096
}

TEST(Format7, RefusesWhatTheScannerCannotDo) {
  // One write and the answer it must get. Each bad size breaks a single rule, so its refusal can
  // be traced to that rule: 68 is a multiple of the width unit 4 but wider than 64, and 264 is a
  // multiple of the point unit 8 but more than 256.
  struct SCase {
    const char *pWhat;
    uint32_t nAddress;
    uint32_t nValue;
    uint32_t nExpected;
  } cases[] = {
      {"size within units", 0xF0E0020Cu, 32u << 16 | 128u, SIM_OK},
      {"size of zero width", 0xF0E0020Cu, 0u << 16 | 128u, SIM_ERROR_INVALID_DATA},
      {"size of zero points", 0xF0E0020Cu, 64u << 16 | 0u, SIM_ERROR_INVALID_DATA},
      {"width off its unit", 0xF0E0020Cu, 66u << 16 | 128u, SIM_ERROR_INVALID_DATA},
      {"points off their unit", 0xF0E0020Cu, 64u << 16 | 12u, SIM_ERROR_INVALID_DATA},
      {"more points than the mode has", 0xF0E0020Cu, 64u << 16 | 264u, SIM_ERROR_INVALID_DATA},
      {"wider than a point", 0xF0E0020Cu, 68u << 16 | 256u, SIM_ERROR_INVALID_DATA},
      {"position on units", 0xF0E00208u, 4u << 16 | 8u, SIM_OK},
      {"position off the unit", 0xF0E00208u, 0u << 16 | 4u, SIM_ERROR_INVALID_DATA},
      {"position past the end", 0xF0E00208u, 0u << 16 | 256u, SIM_ERROR_INVALID_DATA},
      {"packet of 750 bytes", 0xF0E00244u, 750u << 16, SIM_OK},
      {"packet of the maximum", 0xF0E00244u, 4096u << 16, SIM_OK},
      {"packet above the maximum", 0xF0E00244u, 4098u << 16, SIM_ERROR_INVALID_DATA},
      {"odd packet", 0xF0E00244u, 751u << 16, SIM_ERROR_INVALID_DATA},
      {"empty packet", 0xF0E00244u, 0, SIM_ERROR_INVALID_DATA},
      {"container width of the maximum", 0xF0E0070Cu, 0x4000u << 16 | 100u, SIM_OK},
      {"container width off its unit", 0xF0E0070Cu, 1002u << 16 | 100u, SIM_ERROR_INVALID_DATA},
      {"video mode 7", 0xF0F00604u, 7u << 29, SIM_OK},
      {"video mode with reserved bits", 0xF0F00604u, 3u << 29 | 1u, SIM_ERROR_INVALID_DATA},
      {"other format", 0xF0F00608u, 0u, SIM_ERROR_INVALID_DATA},
      {"maximum size is read-only", 0xF0E00200u, 0x00400100u, SIM_ERROR_ACCESS_DENIED},
      {"unit size is read-only", 0xF0E00204u, 1u, SIM_ERROR_ACCESS_DENIED},
      {"packet parameters are read-only", 0xF0E00240u, 1u, SIM_ERROR_ACCESS_DENIED},
      {"packets per frame are read-only", 0xF0E00248u, 1u, SIM_ERROR_ACCESS_DENIED},
      {"no register in a block gap", 0xF0E00220u, 1u, SIM_ERROR_INVALID_ADDRESS},
      {"no register past the blocks", 0xF0E00800u, 1u, SIM_ERROR_INVALID_ADDRESS},
      {"no register at an odd address", 0xF0F00606u, 1u, SIM_ERROR_INVALID_ADDRESS},
  };
  for (const SCase &c : cases) {
    // Every case gets a fresh scanner, so a row does not build on the writes accepted before it:
    // the position rows meet the start-up size, not the one set in the first row.
    CScannerRegisters registers{SScannerSettings()};
    uint32_t nBefore = 0;
    // The result is not checked because some rows name addresses without a register. Both reads
    // fail there, and the preset zeros keep the comparison defined.
    registers.Read(c.nAddress, &nBefore);
    EXPECT_EQ(c.nExpected, registers.Write(c.nAddress, c.nValue)) << c.pWhat;
    uint32_t nAfter = 0;
    registers.Read(c.nAddress, &nAfter);
    // An accepted write may change the value, so only refused ones are compared.
    if (c.nExpected != SIM_OK) {
      EXPECT_EQ(nBefore, nAfter) << c.pWhat << ": a refused write changes nothing";
    }
  }
}

TEST(Format7, AbsentModeCannotBeChosen) {
  SScannerSettings settings;
  // The table starts at mode 2, so index 3 is mode 5.
  settings.ResolutionTable[3] = 0;
  CScannerRegisters registers(settings);
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0F00604u, 5u << 29));
  EXPECT_EQ(0u, ReadOk(registers, 0xF0E00500u));
  // Mode n has its presence bit n places below the top one. Mode 5's must be gone, while its
  // neighbour, mode 4, stays.
  EXPECT_EQ(0u, ReadOk(registers, 0xF0F0019Cu) & (0x80000000u >> 5));
  EXPECT_NE(0u, ReadOk(registers, 0xF0F0019Cu) & (0x80000000u >> 4));
}

TEST(Format7, StreamingModeIsFrozen) {
  CScannerRegisters registers{SScannerSettings()};
  // Bit 31 starts the stream in the start-up mode, mode 2. Its size and packet and the choice of
  // mode are then fixed.
  ASSERT_EQ(SIM_OK, registers.Write(0xF0F00614u, 0x80000000u));
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0F00604u, 3u << 29));
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0E0020Cu, 32u << 16 | 128u));
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0E00244u, 512u << 16));
  EXPECT_EQ(SIM_OK, registers.Write(0xF0E0030Cu, 32u << 16 | 128u)); // another mode
  ASSERT_EQ(SIM_OK, registers.Write(0xF0F00614u, 0));
  // The same write that was refused during streaming now succeeds, which shows that the stream was
  // the reason.
  EXPECT_EQ(SIM_OK, registers.Write(0xF0F00604u, 3u << 29));
}

TEST(Format7, SpeedLimitsThePacket) {
  SScannerSettings settings;
  // The setting is one ahead of the register's speed code: 2 admits code 1 and refuses code 2. It
  // also halves the largest packet from 4096 to 2048 bytes.
  settings.MaxSpeed = 2;
  CScannerRegisters registers(settings);
  EXPECT_EQ(2048u, ReadOk(registers, 0xF0E00240u) & 0xFFFFu);
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0E00244u, 4096u << 16));
  EXPECT_EQ(SIM_ERROR_INVALID_DATA, registers.Write(0xF0F0060Cu, 2u << 24)); // S400
  EXPECT_EQ(SIM_OK, registers.Write(0xF0F0060Cu, 3u << 28 | 1u << 24));
}

TEST(PostProcessing, SixtyFourWords) {
  CScannerRegisters registers{SScannerSettings()};
  // The last word, number 63, is at offset 4 * 63 = 0xFC; the next address must be refused for
  // reading and writing alike.
  EXPECT_EQ(SIM_OK, registers.Write(0xF0B000FCu, 0xABCDu));
  EXPECT_EQ(0xABCDu, ReadOk(registers, 0xF0B000FCu));
  uint32_t nValue;
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Read(0xF0B00100u, &nValue));
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Write(0xF0B00100u, 1));
}

// Writes of the shot register in turn, and the shots pending after each.
TEST(Shots, RequestsAddUpAndAWriteWithoutShotBitsEndsThem) {
  // A write and the total pending after it, not the number it adds.
  struct SStep {
    uint32_t nWrite;
    uint32_t nPending;
  };
  // The order matters, since all steps run on one scanner: the single shot of the first is still
  // pending when five more make six.
  const SStep steps[] = {
      {0x80000000u, 1},                   // one shot
      {0x40000005u, 6},                   // five more
      {0x40000000u, 6},                   // a count of 0 adds none
      {0x00000000u, 0},                   // neither bit: the pending shots end
      {0x40000003u, 3}, {0x0000FFFFu, 0}, // a count without the multi-shot bit ends them too
  };
  CScannerRegisters registers{SScannerSettings()};
  for (const SStep &step : steps) {
    ASSERT_EQ(SIM_OK, registers.Write(REG_SHOTS, step.nWrite)) << std::hex << step.nWrite;
    EXPECT_EQ(registers.PendingShots(), step.nPending) << std::hex << step.nWrite;
  }
  // Asks the consuming side too, which must agree with the count that nothing is left.
  EXPECT_FALSE(registers.TakeShot()) << "nothing pending after a write without shot bits";
}

TEST(TestDoors, OverrideAndFailure) {
  CScannerRegisters registers{SScannerSettings()};
  // Without the override this register would report the packets per frame, which is not 0.
  registers.OverrideRegister(0xF0E00248u, 0);
  registers.FailRegister(0xF0E00200u, SIM_ERROR_INVALID_ADDRESS);
  // Starts at 1 so that the 0 expected next can only come from the read.
  uint32_t nValue = 1;
  EXPECT_EQ(SIM_OK, registers.Read(0xF0E00248u, &nValue));
  EXPECT_EQ(0u, nValue);
  EXPECT_EQ(SIM_ERROR_INVALID_ADDRESS, registers.Read(0xF0E00200u, &nValue));
  // The mode still has its size: a window inside it is taken.
  EXPECT_EQ(SIM_OK, registers.Write(0xF0E0020Cu, 64u << 16 | 128u));
  // Ends the failure set above; the size then reads as before, so it was hidden and not lost.
  registers.ClearRegisterFaults();
  EXPECT_EQ(0x00400100u, ReadOk(registers, 0xF0E00200u));
}
