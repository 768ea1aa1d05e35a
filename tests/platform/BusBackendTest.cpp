// Which IEEE 1394 backend the library uses: named by the environment or by
// VKS.ini, else the kernel's nodes when there is no simulated bus; which
// backend a path goes to; and what every backend answers for a device that
// is not there.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TempDirectory.h"
#include "platform/DeviceInterfaces.h"
#include "platform/DriverCodes.h"
#include "platform/ExecutablePath.h"
#include "platform/bus/BusBackends.h"
#include "platform/bus/cdev/CCdevBus.h"
#include "platform/bus/cdev/FirewireSystem.h"
#include "platform/bus/simulated/CSimulatedBus.h"

namespace {

using vks::EBusBackend;

// A kernel whose only answer is its list of nodes.
class CNodeList final : public vks::IFirewireSystem {
public:
  std::vector<std::string> Nodes;
  std::vector<std::string> ListNodes() override { return Nodes; }
  int Open(const std::string &) override { return Fail(); }
  int Close(int) override { return Fail(); }
  int Ioctl(int, unsigned long, void *) override { return Fail(); }
  ssize_t Read(int, void *, size_t) override { return Fail(); }
  int Poll(pollfd *, nfds_t, int) override { return Fail(); }
  void *Map(int, size_t) override {
    errno = ENODEV;
    return MAP_FAILED;
  }
  int Unmap(void *, size_t) override { return Fail(); }

private:
  static int Fail() {
    errno = ENOENT;
    return -1;
  }
};

class BusBackend : public ::testing::Test {
protected:
  void SetUp() override {
    vks::SetFirewireSystem(&m_Kernel);
    ::setenv(vks::BUS_DIRECTORY_VARIABLE, m_Bus.Path().c_str(), 1);
    ::unsetenv(vks::BACKEND_VARIABLE);
  }
  void TearDown() override {
    vks::SetFirewireSystem(nullptr);
    ::unsetenv(vks::BUS_DIRECTORY_VARIABLE);
    ::unsetenv(vks::BACKEND_VARIABLE);
  }
  std::string MissingBus() const { return m_Bus.File("absent"); }

  CNodeList m_Kernel;
  CTempDirectory m_Bus;
};

TEST_F(BusBackend, DefaultFollowsWhatThisMachineHas) {
  struct SCase {
    bool bNodes;
    bool bBusDirectory;
    EBusBackend Expected;
  };
  const SCase cases[] = {
      {true, false, EBusBackend::Cdev},
      {true, true, EBusBackend::Simulated},
      {false, false, EBusBackend::Simulated},
      {false, true, EBusBackend::Simulated},
  };
  for (const SCase &c : cases) {
    m_Kernel.Nodes = c.bNodes ? std::vector<std::string>{"/dev/fw0", "/dev/fw1"} : std::vector<std::string>{};
    ::setenv(vks::BUS_DIRECTORY_VARIABLE, c.bBusDirectory ? m_Bus.Path().c_str() : MissingBus().c_str(), 1);
    EXPECT_EQ(vks::SelectedBusBackend(), c.Expected) << c.bNodes << c.bBusDirectory;
  }
}

TEST_F(BusBackend, EnvironmentNamesTheBackendAndAnUnknownNameIsIgnored) {
  m_Kernel.Nodes = {"/dev/fw0"};
  ::setenv(vks::BUS_DIRECTORY_VARIABLE, MissingBus().c_str(), 1); // default: cdev
  struct SCase {
    const char *pValue;
    EBusBackend Expected;
  };
  const SCase cases[] = {
      {"simulated", EBusBackend::Simulated},
      {"SIMULATED", EBusBackend::Simulated},
      {"cdev", EBusBackend::Cdev},
      {"firewire", EBusBackend::Cdev},
      {"", EBusBackend::Cdev},
  };
  for (const SCase &c : cases) {
    ::setenv(vks::BACKEND_VARIABLE, c.pValue, 1);
    EXPECT_EQ(vks::SelectedBusBackend(), c.Expected) << c.pValue;
  }
}

// VKS.ini next to the program names the backend when the environment does not.
TEST_F(BusBackend, ProgramIniNamesTheBackend) {
  std::string directory;
  ASSERT_TRUE(vks::ExecutableDirectory(&directory));
  const std::string ini = directory + "VKS.ini";
  ASSERT_FALSE(std::filesystem::exists(ini)) << "a VKS.ini is in the way: " << ini;
  std::ofstream(ini) << "[IEEE1394]\nBackend = cdev\n";
  EXPECT_EQ(vks::SelectedBusBackend(), EBusBackend::Cdev); // nothing else would choose it
  ::setenv(vks::BACKEND_VARIABLE, "simulated", 1);
  EXPECT_EQ(vks::SelectedBusBackend(), EBusBackend::Simulated);
  std::filesystem::remove(ini);
}

// Over the kernel's nodes, nothing is listed that cannot be opened.
TEST_F(BusBackend, NodesThatCannotBeOpenedAreNotListed) {
  m_Kernel.Nodes = {"/dev/fw0", "/dev/fw1"};
  ::setenv(vks::BACKEND_VARIABLE, "cdev", 1);
  std::vector<std::string> paths{"stale"};
  EXPECT_TRUE(vks::ListDeviceInterfaces(&paths));
  EXPECT_TRUE(paths.empty());
}

// A path is served by the backend whose form it has, whichever backend the
// environment selects: the selection decides only where devices are listed,
// and is read anew on each call.
TEST_F(BusBackend, PathsGoToTheirOwnBackendWhicheverIsSelected) {
  const std::string firewirePath = "/dev/fw1#Maker#0123456789abcdef";
  const std::string socketPath = m_Bus.File("scanner");
  vks::IBusBackend &cdev = vks::BusOfPath(firewirePath);
  vks::IBusBackend &simulated = vks::BusOfPath(socketPath);
  ASSERT_NE(&cdev, &simulated);
  for (const char *pBackend : {"cdev", "simulated"}) {
    ::setenv(vks::BACKEND_VARIABLE, pBackend, 1);
    EXPECT_EQ(&vks::BusOfPath(firewirePath), &cdev) << pBackend;
    EXPECT_EQ(&vks::BusOfPath(socketPath), &simulated) << pBackend;
    EXPECT_EQ(&vks::SelectedBus(), std::strcmp(pBackend, "cdev") == 0 ? &cdev : &simulated) << pBackend;
  }
  // Near misses of the firewire form are socket paths.
  const char *const nearMisses[] = {"/dev/fw1#Maker#0123456789abcde", "/dev/fw1#0123456789abcdef",
                                    "/tmp/fw1#Maker#0123456789abcdef"};
  for (const char *pPath : nearMisses)
    EXPECT_EQ(&vks::BusOfPath(pPath), &simulated) << pPath;
}

// Every backend answers a device that is not there (an unknown path of its
// own, or another backend's path) alike: not present, no channel, and a
// request that cannot open the path, its output zeroed and nothing returned.
TEST_F(BusBackend, EveryBackendAnswersAPathWithoutDeviceAlike) {
  vks::CCdevBus cdev;
  vks::CSimulatedBus simulated;
  struct SCase {
    vks::IBusBackend *pBackend;
    std::string Path;
  };
  const SCase cases[] = {
      {&cdev, "/dev/fw3#Maker#0123456789abcdef"}, // no such node
      {&cdev, m_Bus.File("scanner")},             // not a node path at all
      {&simulated, m_Bus.File("scanner")},        // nobody listens
      {&simulated, MissingBus() + "/scanner"},    // no bus directory
  };
  for (const SCase &c : cases) {
    EXPECT_FALSE(c.pBackend->IsPresent(c.Path)) << c.Path;
    EXPECT_EQ(c.pBackend->OpenTransferChannel(c.Path), nullptr) << c.Path;
    const unsigned char address[8] = {};
    unsigned char output[8];
    std::memset(output, 0xA5, sizeof(output));
    uint32_t nReturned = 99;
    EXPECT_EQ(c.pBackend->Request(c.Path, vks::driver::IOCTL_READ_DWORD, address, sizeof(address), output,
                                  sizeof(output), &nReturned),
              vks::DEVICE_PATH_UNAVAILABLE)
        << c.Path;
    EXPECT_EQ(nReturned, 0u) << c.Path;
    EXPECT_EQ(std::memcmp(output, address, sizeof(output)), 0) << c.Path; // zeroed
  }
}

} // namespace
