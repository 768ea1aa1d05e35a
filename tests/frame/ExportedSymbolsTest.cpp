#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "VKS.h"

namespace {

// The names the library must export: both families, the plain names that are
// c_ implementations, and the message-window functions.
std::set<std::string> ExpectedExports() {
  std::set<std::string> names;
#define VKS_NAME(type, name, params, args)                                                       \
  names.insert("s_" #name);                                                                      \
  names.insert("c_" #name);
  VKS_FAMILY_OPERATIONS(VKS_NAME)
#undef VKS_NAME
  for (const char *pName : {"CreateVKSFirewire_2", "CreateVKSSerial_2", "GetResolutions", "Disconnect",
                            "ReadPostProcessingParameter", "Timestamp2TimeAndCount", "VKS_CreateMessageWindow",
                            "VKS_DeleteMessageWindow", "VKS_GetMessage", "VKS_GetStreamStatistics"})
    names.insert(pName);
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string &library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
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
  size_t nS = 0, nC = 0;
  for (const std::string &name : expected) {
    nS += name.rfind("s_", 0) == 0;
    nC += name.rfind("c_", 0) == 0;
  }
  EXPECT_EQ(nS, 55u);
  EXPECT_EQ(nC, 55u);
  const std::set<std::string> actual = DefinedDynamicSymbols(VKS_LIBRARY_FILE);
  ASSERT_FALSE(actual.empty()) << "nm could not read " << VKS_LIBRARY_FILE;
  for (const std::string &name : expected)
    EXPECT_TRUE(actual.count(name)) << "missing export " << name;
  for (const std::string &name : actual)
    EXPECT_TRUE(expected.count(name)) << "unexpected export " << name;
}

} // namespace
