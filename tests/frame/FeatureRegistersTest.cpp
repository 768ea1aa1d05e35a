/*
 * Runs the register side of the interface object against a map of fake registers: reading
 * identity, features and masks at connect, feature access afterwards, text leaves, the resolution
 * table and post-processing words. Most tests fill the map with SetUpScanner, call Connect and
 * then change registers, which separates values cached at connect from values read anew. Others
 * set the connected flag themselves or do not connect, to reach a single method or its guards.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "FakeRegisterDevice.h"
#include "VKS.h"

namespace {

using vks_test::FakeRegisterDevice;

const char kName[] = "SCANNER-100 v17-3F"; // scanner type 100, DSP 17, FPGA 3 and 15

TEST(FeatureRegisters, ConnectReadsIdentityAndFeatureList) {
  FakeRegisterDevice device;
  device.SetUpScanner(kName, 0x80000000u, 0x00000000u);
  // Has to stand between SetUpScanner, which stores a serial number of its own, and Connect, which
  // takes the copy checked at the end.
  device.m_Registers[FEATURE_FUNCTION_SERIAL] = 4711;
  ASSERT_EQ(device.Connect(), 1);
  int nDSP = 0, nFPGA1 = 0, nFPGA2 = 0;
  ASSERT_EQ(device.GetVKSVersions(&nDSP, &nFPGA1, &nFPGA2), 1);
  EXPECT_EQ(nDSP, 17);
  EXPECT_EQ(nFPGA1, 3);
  EXPECT_EQ(nFPGA2, 15);
  int nType = -1;
  ASSERT_EQ(device.GetScannerType(&nType), 1);
  EXPECT_EQ(nType, SCANNER_TYPE_100);
  uint32_t nValue = 0;
  EXPECT_EQ(device.GetFeature(FEATURE_FUNCTION_REARRANGEMENT_PROFILE, &nValue), GENERAL_FUNCTION_NOT_AVAILABLE)
      << "no info register: feature absent, connect goes on";

  // The feature list: the serial number and the one feature present, read
  // through the mask of its inquiry register.
  device.m_Registers[FEATURE_FUNCTION_IDLETIME] = 0xFFFFFFFFu;
  ASSERT_EQ(device.GetFeature(FEATURE_FUNCTION_IDLETIME, &nValue), 1);
  EXPECT_EQ(nValue, 0xFFFu);
  // A feature whose bit is not set in the feature words gets a different code from the
  // rearrangement feature above, which reports that the function is not available.
  EXPECT_EQ(device.GetFeature(FEATURE_FUNCTION_EXPOSURE, &nValue), ERROR_SETTING_FEATURE_ADDRESS);
  device.m_Registers[FEATURE_FUNCTION_SERIAL] = 1;
  ASSERT_EQ(device.GetFeature(FEATURE_FUNCTION_SERIAL, &nValue), 1);
  EXPECT_EQ(nValue, 4711u) << "the copy taken at connect";
}

// The cases fix how an inquiry value becomes a mask. The upper seven bits do not count, and of the
// rest the highest set bit and all bits below it belong to the mask: 0x80000800 leaves 0x800 and
// gives 0xFFF, while 0xFE000000 leaves nothing and gives 0. The trigger feature has bit 25 in its
// mask in addition, so 0x00000001 gives 0x02000001.
TEST(FeatureRegisters, MaskFromInquiry) {
  struct Case {
    uint32_t nAddress, nInquiry, nMask;
  };
  const Case kCases[] = {
      {FEATURE_FUNCTION_IDLETIME, 0x80000FFFu, 0xFFFu},     {FEATURE_FUNCTION_IDLETIME, 0x80000800u, 0xFFFu},
      {FEATURE_FUNCTION_IDLETIME, 0xFE000000u, 0u},         {FEATURE_FUNCTION_IDLETIME, 0x01000000u, 0x01FFFFFFu},
      {FEATURE_FUNCTION_TRIGGER, 0xFE000000u, 0x02000000u}, {FEATURE_FUNCTION_TRIGGER, 0x00000001u, 0x02000001u},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.nInquiry);
    FakeRegisterDevice device;
    // Turns a feature address into its bit in the first feature word: registers are 4 bytes apart
    // and the first belongs to the top bit, so 0xF0F00808 gives 8 / 4 = 2 and 0x20000000. Holds
    // only for the 32 registers up to 0xF0F0087C; a later address would shift by 32 or more.
    const uint32_t nBit = 0x80000000u >> ((c.nAddress - 0xF0F00800u) / 4);
    device.SetUpScanner(kName, nBit, 0);
    // Replaces the 0x80000FFF that SetUpScanner put into the inquiry register 0x300 below the
    // feature, and must do so before Connect works out the mask.
    device.m_Registers[c.nAddress - 0x300] = c.nInquiry;
    ASSERT_EQ(device.Connect(), 1);
    // With all bits set in the register, the value read back is the mask itself.
    device.m_Registers[c.nAddress] = 0xFFFFFFFFu;
    uint32_t nValue = 0;
    ASSERT_EQ(device.GetFeature(c.nAddress, &nValue), 1);
    EXPECT_EQ(nValue, c.nMask);
  }
}

TEST(FeatureRegisters, SetWritesUnmaskedGetReadsMasked) {
  FakeRegisterDevice device;
  device.SetUpScanner(kName, 0x80000000u, 0x80000000u);
  ASSERT_EQ(device.Connect(), 1);
  EXPECT_EQ(device.SetFeature(FEATURE_FUNCTION_MEASURINGFIELD, 0xABCD1234u), 1);
  EXPECT_EQ(device.m_Registers[FEATURE_FUNCTION_MEASURINGFIELD], 0xABCD1234u);
  uint32_t nValue = 0;
  ASSERT_EQ(device.GetFeature(FEATURE_FUNCTION_MEASURINGFIELD, &nValue), 1);
  // The inquiry value 0x80000FFF gives the mask 0xFFF, and 0xABCD1234 & 0xFFF is 0x234.
  EXPECT_EQ(nValue, 0x234u);
  EXPECT_EQ(device.SetFeature(FEATURE_FUNCTION_SERIAL, 1), ERROR_SETTING_FEATURE_ADDRESS);
}

// GetFeature looks at the pointer before the connection, so a null pointer wins when both are
// wrong. GetVKSVersions reports the missing connection even with three null pointers, which it
// accepts once connected. None of the calls may reach a register.
TEST(FeatureRegisters, GuardsWithoutConnection) {
  FakeRegisterDevice device;
  EXPECT_EQ(device.GetFeature(FEATURE_FUNCTION_IDLETIME, nullptr), ERROR_GENERAL_POINTER_MISSING);
  uint32_t nValue = 0;
  EXPECT_EQ(device.GetFeature(FEATURE_FUNCTION_IDLETIME, &nValue), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_EQ(device.SetFeature(FEATURE_FUNCTION_IDLETIME, 1), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_EQ(device.GetVKSVersions(nullptr, nullptr, nullptr), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_TRUE(device.m_Reads.empty());
}

TEST(FeatureRegisters, NameLeafLengthsAgainstTheBuffer) {
  const std::string name100(100, 'N'); // 25 text quadlets, leaf length 27
  struct Case {
    const char *pName;
    unsigned int nLeafLength, nBufferSize;
    int nExpected;
  };
  // A leaf length of 0 lets SetTextLeaf work out the real one, 25 + 2 skipped quadlets = 27.
  // Length 1 is less than the two skipped quadlets. Length 60 claims 58 text quadlets, 232 bytes,
  // and is refused for a buffer of 100.
  const Case kCases[] = {
      {"exact fit without terminating zero", 0, 100, 1},
      {"one byte short", 0, 99, ERROR_BUFFER_TOO_SMALL},
      {"leaf length 1 never fits", 1, 100, ERROR_BUFFER_TOO_SMALL},
      {"leaf claims more than is stored", 60, 100, ERROR_BUFFER_TOO_SMALL},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pName);
    FakeRegisterDevice device;
    device.SetTextLeaf(ADDRESS_DEVICE_NAME, name100, c.nLeafLength);
    char buffer[128];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(device.GetName(ADDRESS_DEVICE_NAME, buffer, c.nBufferSize), c.nExpected);
    if (c.nExpected == 1) {
      // none
      EXPECT_EQ(std::string(buffer, 100), name100);
    }
    EXPECT_EQ(buffer[c.nBufferSize], 'x') << "nothing written past the buffer";
  }
}

// The claimed 16 bytes fit the buffer, so reading starts and fails at the third text quadlet,
// which has no register. The buffer is not initialised here, so the zero that ends the compared
// string has to come from GetName.
TEST(FeatureRegisters, LeafEndingEarlyReturnsTheReadError) {
  FakeRegisterDevice device;
  device.SetTextLeaf(ADDRESS_DEVICE_NAME, "ABCDEFGH", 6); // claims 4 text quadlets, stores 2
  char buffer[32];
  EXPECT_EQ(device.GetName(ADDRESS_DEVICE_NAME, buffer, sizeof(buffer)), ERROR_GENERAL_ADDRESS_ACCESS);
  EXPECT_EQ(std::string(buffer), "ABCDEFGH") << "characters read so far stay";
}

TEST(FeatureRegisters, FullNameCacheParsesWithinItsBounds) {
  FakeRegisterDevice device;
  device.SetUpScanner(kName, 0, 0);
  // This first connect supplies the DSP version 17 that the second one must leave alone.
  ASSERT_EQ(device.Connect(), 1);
  // A 100-character name fills the cache without a zero; the parse must stay inside.
  device.SetUpScanner(std::string(99, 'A') + "v", 0, 0);
  ASSERT_EQ(device.Connect(), 1);
  int nDSP = 0;
  ASSERT_EQ(device.GetVKSVersions(&nDSP, nullptr, nullptr), 1);
  EXPECT_EQ(nDSP, 17) << "a v without five characters after it keeps the versions of the last connect";
}

TEST(FeatureRegisters, ScannerTypeFromTheName) {
  // A name that names no type keeps the type of the connect before (none:
  // the type a new device starts with).
  struct Case {
    const char *pEarlierName;
    const char *pName;
    int nExpected;
  };
  // 100 is recognised with version text behind it. 25 is recognised at the end of the name, but
  // with version text behind it the earlier type stays. 10 names no type, so the last row shows
  // the starting type.
  const Case kCases[] = {{nullptr, "ABCDEFGH100 v17-31", SCANNER_TYPE_100},
                         {"ABCDEFGH100", "ABCDEFGH25", SCANNER_TYPE_25},
                         {"ABCDEFGH100", "ABCDEFGH25 v17-31", SCANNER_TYPE_100},
                         {"ABCDEFGH100", "ABCDEFGH10", SCANNER_TYPE_100},
                         {nullptr, "ABCDEFGH10", SCANNER_TYPE_25}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pName);
    FakeRegisterDevice device;
    if (c.pEarlierName != nullptr) {
      device.SetUpScanner(c.pEarlierName, 0, 0);
      ASSERT_EQ(device.Connect(), 1);
    }
    device.SetUpScanner(c.pName, 0, 0);
    ASSERT_EQ(device.Connect(), 1);
    int nType = -1;
    ASSERT_EQ(device.GetScannerType(&nType), 1);
    EXPECT_EQ(nType, c.nExpected);
  }
}

TEST(FeatureRegisters, ResolutionsListOnlyFullProfileEntries) {
  FakeRegisterDevice device;
  device.m_bConnected = 1;
  // The upper half of a word is a width and the lower half a point count. Only entries of width 64
  // are listed, so 640 with width 16 is left out and three values remain, in table order.
  const uint32_t kTable[5] = {(64u << 16) | 256, (16u << 16) | 640, (64u << 16) | 512, (64u << 16) | 1024, 0};
  std::memcpy(device.m_ResolutionTable, kTable, sizeof(kTable));
  unsigned int values[4] = {0, 0, 0, 0};
  EXPECT_EQ(device.GetResolutions(values, 3), 3);
  EXPECT_EQ(values[0], 256u);
  EXPECT_EQ(values[1], 512u);
  EXPECT_EQ(values[2], 1024u);
  unsigned int two[2] = {0, 0};
  EXPECT_EQ(device.GetResolutions(two, 2), ERROR_SETTING_ARRAY_TOO_SMALL);
  EXPECT_EQ(two[1], 512u) << "values written stay";
  EXPECT_EQ(device.GetResolutions(nullptr, 2), ERROR_GENERAL_POINTER_MISSING);
}

TEST(FeatureRegisters, PostProcessingStopsAtTheFirstFailedWord) {
  FakeRegisterDevice device;
  for (uint32_t i = 0; i < 3; ++i)
    device.m_Registers[ADDRESS_POST_PROCESSING + 4 * i] = 100 + i;
  unsigned int values[5] = {0, 0, 0, 0, 0};
  // The result is the number of words transferred, not a plain 1: three registers exist, the
  // fourth read fails, and its place in the array keeps the 0.
  EXPECT_EQ(device.ReadPostProcessingParameter(values, 5), 3);
  EXPECT_EQ(values[2], 102u);
  EXPECT_EQ(values[3], 0u);
  EXPECT_EQ(device.WritePostProcessingParameter(values, 0), 0);
  EXPECT_TRUE(device.m_Writes.empty());
  EXPECT_EQ(device.WritePostProcessingParameter(values, 2), 2);
  EXPECT_EQ(device.ReadPostProcessingParameter(nullptr, 2), ERROR_GENERAL_POINTER_MISSING);
}

} // namespace
