/*
 * Compares the dynamic symbol table of the built library with a set of names put together here, so
 * that an export that goes missing and one that slips in both fail the test. ExpectedExports
 * merges the operations of VKS_FAMILY_OPERATIONS, under two prefixes, with three hand-kept tables;
 * DefinedDynamicSymbols runs nm on the library and collects what it prints. The test first checks
 * the size of the expected set and then looks up the names of each set in the other. A new export
 * therefore needs an entry in the macro list or a table and, unless it is an extension, a new
 * count.
 */
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/FamilyOperations.h"

namespace {

// The older interface: every plain name besides the c_ implementations.
const char *const kLegacyNames[] = {"CreateVKSFirewire",
                                    "CreateVKSSerial",
                                    "DelDevice",
                                    "Connect",
                                    "IsFirewire",
                                    "IsSerial",
                                    "IsTransferingProfiles",
                                    "GetDeviceInterfaces",
                                    "SetDeviceInterface",
                                    "GetDeviceName",
                                    "GetDeviceVendorName",
                                    "GetSerialNr",
                                    "GetVKSVersions",
                                    "GetResolution",
                                    "SetResolution",
                                    "GetPacketSize",
                                    "SetPacketSize",
                                    "GetMinMaxPacketSize",
                                    "GetBufferCount",
                                    "SetBufferCount",
                                    "GetProfileConfig",
                                    "SetProfileConfig",
                                    "SetMaxFileSize",
                                    "GetMainPeak",
                                    "SetMainPeak",
                                    "GetPartialProfileUnitSize",
                                    "SetPartialProfile",
                                    "GetLaserPower",
                                    "SetLaserPower",
                                    "GetMeasuringField",
                                    "SetMeasuringField",
                                    "GetShutter",
                                    "SetShutter",
                                    "GetDeadTime",
                                    "SetDeadTime",
                                    "GetExposure",
                                    "SetExposure",
                                    "GetThreshold",
                                    "SetThreshold",
                                    "GetVideoMonitor",
                                    "SetVideoMonitor",
                                    "GetAnalogFrequency",
                                    "SetAnalogFrequency",
                                    "GetAnalogOutputsModes",
                                    "SetAnalogOutputsModes",
                                    "GetCMMTrigger",
                                    "SetCMMTrigger",
                                    "GetTrigger",
                                    "SetTrigger",
                                    "GetTrigger_2",
                                    "SetTrigger_2",
                                    "GetLargePictures",
                                    "SetLargePictures",
                                    "WritePostProcessingParameter",
                                    "GetProfile",
                                    "EnableShots",
                                    "OneShot",
                                    "MultiShot",
                                    "GetActualProfile",
                                    "GetActualProfile_2",
                                    "RegisterCallback",
                                    "RegisterCallback_2",
                                    "RegisterErrorMsg",
                                    "StartTransmissionAndCmmTrigger",
                                    "StartTransmissionAndCmmTrigger_2",
                                    "StopTransmissionAndCmmTrigger",
                                    "SaveProfiles",
                                    "LoadProfiles",
                                    "LoadProfiles_2",
                                    "LoadProfiles_3",
                                    "ConvertProfile2ModuleResult",
                                    "Timestamp2Double",
                                    "Timestamp2CmmTriggerAndInCounter"};
// Plain names that are c_ implementations, and the _2 creation names.
const char *const kPlainFamilyNames[] = {
    "CreateVKSFirewire_2", "CreateVKSSerial_2",           "GetResolutions",
    "Disconnect",          "ReadPostProcessingParameter", "Timestamp2TimeAndCount"};
// Names in this table have to start with VKS_, since the test tells extensions from plain names by
// that prefix alone; one without it would be counted as plain and upset the 79. The number of
// extensions is not pinned, so adding one changes no count.
const char *const kExtensionNames[] = {"VKS_CreateMessageWindow",    "VKS_DeleteMessageWindow", "VKS_GetMessage",
                                       "VKS_GetDroppedMessageCount", "VKS_GetStreamStatistics", "VKS_GetScannerType",
                                       "VKS_SetRecordingMemory",     "VKS_GetRecordingMemory"};

// The names the library must export: both families, all plain names and the
// VKS_ extensions.
std::set<std::string> ExpectedExports() {
  std::set<std::string> names;
// Of the four values the list hands over for an operation only the name is used. The # turns it
// into text and the neighbouring literals join, so an operation Foo gives s_Foo and c_Foo. The
// body brings its own last semicolon, which is why the list is expanded below without one.
#define VKS_NAME(type, name, params, args)                                                                             \
  names.insert("s_" #name);                                                                                            \
  names.insert("c_" #name);
  VKS_FAMILY_OPERATIONS(VKS_NAME)
#undef VKS_NAME
  names.insert(std::begin(kLegacyNames), std::end(kLegacyNames));
  names.insert(std::begin(kPlainFamilyNames), std::end(kPlainFamilyNames));
  names.insert(std::begin(kExtensionNames), std::end(kExtensionNames));
  return names;
}

// The posix format of nm puts the name first, before type and value, so the text up to the first
// space is the symbol: "s_DelDevice T 1f40 2a" yields s_DelDevice. The result is empty when the
// pipe cannot be opened and also when nm prints nothing, for instance because the file does not
// exist, so a caller has to take an empty set as a failure.
std::set<std::string> DefinedDynamicSymbols(const std::string &library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
  // With pclose as the deleter the pipe is closed on both returns. unique_ptr does not call its
  // deleter for a null pointer, so a failed popen needs no special handling. The exit status of nm
  // is dropped.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return names;
  std::array<char, 512> line;
  while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::string text(line.data());
    std::string name = text.substr(0, text.find(' '));
    // Version nodes of the linker script are not functions.
    if (!name.empty() && name.find('@') == std::string::npos)
      names.insert(name);
  }
  return names;
}

TEST(ExportedSymbols, ExactlyTheFamiliesAndNothingElse) {
  const std::set<std::string> expected = ExpectedExports();
  size_t nS = 0, nC = 0, nExtension = 0;
  // rfind with position 0 can match only at the very start, so each comparison adds 1 for a name
  // with that prefix and 0 otherwise. Case matters: SetShutter does not count as s_.
  for (const std::string &name : expected) {
    nS += name.rfind("s_", 0) == 0;
    nC += name.rfind("c_", 0) == 0;
    nExtension += name.rfind("VKS_", 0) == 0;
  }
  EXPECT_EQ(nS, 55u);
  EXPECT_EQ(nC, 55u);
  // 73 older names and 6 plain family names. The set merges duplicates, so a name entered in both
  // tables lowers the number and shows up here. No name can have two of the prefixes, so the
  // subtraction cannot wrap below zero.
  EXPECT_EQ(expected.size() - nS - nC - nExtension, 79u) << "plain names";
  const std::set<std::string> actual = DefinedDynamicSymbols(VKS_LIBRARY_FILE);
  // Ends the test on an empty set; otherwise all 197 expected names would be reported as missing
  // one by one.
  ASSERT_FALSE(actual.empty()) << "nm could not read " << VKS_LIBRARY_FILE;
  for (const std::string &name : expected)
    EXPECT_TRUE(actual.count(name)) << "missing export " << name;
  for (const std::string &name : actual)
    EXPECT_TRUE(expected.count(name)) << "unexpected export " << name;
}

} // namespace
