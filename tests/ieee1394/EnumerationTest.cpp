// Finding, selecting and claiming scanners on the bus.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "FirewireTestSupport.h"
#include "platform/ExecutablePath.h"

using namespace vks;
using vkssim::SScannerSettings;

namespace {

SScannerSettings Scanner(uint32_t nSerial) {
  SScannerSettings settings;
  settings.SerialNumber = nSerial;
  return settings;
}

} // namespace

TEST(Enumeration, ListsScannersWithTheirMemberIndices) {
  CPrivateBus bus;
  vkssim::CSimDevice &first = bus.AddScanner(Scanner(1));
  // Sits between the two scanners and uses up member index 1, which is why the second scanner is
  // member 2.
  bus.AddOtherDevice();
  vkssim::CSimDevice &second = bus.AddScanner(Scanner(2));
  // Has the name of a device but is a regular file, so it must neither be listed nor take an
  // index.
  std::ofstream(bus.Directory() + "/node03-kestrel-photon-notes.txt") << "not a device";

  CVKS4100Firewire firewire;
  // The second round shows that a new count rebuilds both lists instead of appending to them.
  for (int nRound = 0; nRound < 2; ++nRound) {
    ASSERT_EQ(2, firewire.GetVKSCount()) << "round " << nRound;
    EXPECT_EQ((std::vector<std::string>{first.Path(), second.Path()}), firewire.PathList());
    EXPECT_EQ((std::vector<int>{0, 2}), firewire.MemberList());
  }
  // SelectVKS takes the position in the list of scanners, not the member index: position 1 is
  // member 2 here.
  ASSERT_EQ(1, firewire.SelectVKS(1));
  EXPECT_EQ(second.Path(), firewire.DevicePath());
  EXPECT_EQ(2u, firewire.MemberIndex());
}

TEST(Enumeration, DevicesThatLeftAreGone) {
  CPrivateBus bus;
  bus.AddScanner(Scanner(1));
  vkssim::CSimDevice &leaving = bus.AddScanner(Scanner(2));
  bus.AddScanner(Scanner(3));
  // A socket left behind by a simulator that died: nobody serves it.
  const std::string stale = bus.Directory() + "/node01a-kestrel-photon-stale";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // bind creates the socket file. Since listen is never called and the descriptor is closed, a
  // later connection to it is refused.
  ASSERT_EQ(0, ::bind(nDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  ::close(nDescriptor);

  leaving.Remove();
  CVKS4100Firewire firewire;
  ASSERT_EQ(2, firewire.GetVKSCount());
  // Neither the removed scanner nor the stale socket takes an index, so the third scanner moves up
  // from 2 to 1. A living device of another kind does take one, as the test above shows.
  EXPECT_EQ((std::vector<int>{0, 1}), firewire.MemberList());
}

TEST(Enumeration, EmptyMissingAndUnreadableBus) {
  CPrivateBus bus;
  CVKS4100Firewire firewire;
  EXPECT_EQ(0, firewire.GetVKSCount());

  ::setenv("VKS_BUS_DIR", (bus.Directory() + "/no-such-bus").c_str(), 1);
  // A bus directory that does not exist counts as an empty bus, not as an error.
  EXPECT_EQ(0, firewire.GetVKSCount());

  bus.AddScanner();
  ::setenv("VKS_BUS_DIR", bus.Directory().c_str(), 1);
  // Fills the list first, so that finding it empty below proves the failed count cleared it.
  ASSERT_EQ(1, firewire.GetVKSCount());
  const std::string file = bus.Directory() + "/a-file";
  std::ofstream(file) << "x";
  ::setenv("VKS_BUS_DIR", file.c_str(), 1);
  // A path that exists but cannot be listed as a directory is an error, unlike a missing one.
  EXPECT_EQ(ERROR_SYSTEM_ARRAY_TOO_SMALL, firewire.GetVKSCount());
  EXPECT_TRUE(firewire.PathList().empty());
  // With the list emptied, even index 0 is out of range.
  EXPECT_EQ(ERROR_CONNECT_INTERFACE_UNAVAILABLE, firewire.SelectVKS(0));
}

TEST(Enumeration, BusDirectoryFromTheIniFile) {
  CPrivateBus bus;
  bus.AddScanner();
  std::string directory;
  ASSERT_TRUE(ExecutableDirectory(&directory));
  const std::string ini = directory + "VKS.ini";
  // The test overwrites and then deletes this file, so it stops here if one already exists.
  ASSERT_FALSE(std::ifstream(ini).good()) << "a VKS.ini is in the way";
  // The blanks around the equals sign are part of the test: the directory has to be found without
  // them.
  std::ofstream(ini) << "[DEBUG]\nTraceFile=\n[IEEE1394]\nBusDirectory = " << bus.Directory() << "\n";
  ::unsetenv("VKS_BUS_DIR");
  CVKS4100Firewire firewire;
  // The count is kept so that the ini file can be removed before the check and cannot affect later
  // tests.
  const int nCount = firewire.GetVKSCount();
  std::remove(ini.c_str());
  EXPECT_EQ(1, nCount);
}

TEST(Selection, IndexOutsideTheListChangesNothing) {
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  CVKS4100Firewire firewire;
  SelectScanner(firewire);
  // The list has one entry, so 1 is the first index past its end; the negative values must not
  // pass as small ones.
  for (int nIndex : {-1, 1, 1000, INT32_MIN}) {
    EXPECT_EQ(ERROR_CONNECT_INTERFACE_UNAVAILABLE, firewire.SelectVKS(nIndex)) << nIndex;
    EXPECT_EQ(scanner.Path(), firewire.DevicePath());
  }
}

TEST(Selection, OnlyIidcUnitsOfVersions100To102) {
  struct SCase {
    uint32_t nSpecification;
    uint32_t nVersion;
    int nExpected;
  } cases[] = {{0x00A02D, 0x0FF, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
               {0x00A02D, 0x100, 1},
               {0x00A02D, 0x101, 1},
               {0x00A02D, 0x102, 1},
               {0x00A02D, 0x103, ERROR_CONNECT_INTERFACE_UNAVAILABLE},
               {0x00609E, 0x101, ERROR_CONNECT_INTERFACE_UNAVAILABLE}};
  for (const SCase &c : cases) {
    // A fresh bus for each case keeps the good scanner at index 0 and the one under test at index
    // 1.
    CPrivateBus bus;
    vkssim::CSimDevice &good = bus.AddScanner(Scanner(1));
    SScannerSettings settings = Scanner(2);
    settings.UnitSpecification = c.nSpecification;
    settings.UnitVersion = c.nVersion;
    bus.AddScanner(settings);
    CVKS4100Firewire firewire;
    // Expects two scanners for every case: a unit of the wrong kind is still listed, and only
    // selecting it checks specification and version.
    SelectScanner(firewire, 2);
    EXPECT_EQ(c.nExpected, firewire.SelectVKS(1)) << std::hex << c.nSpecification << " " << c.nVersion;
    if (c.nExpected != 1) {
      EXPECT_EQ(good.Path(), firewire.DevicePath()) << "a refused device does not replace the selection";
      EXPECT_EQ(0u, firewire.MemberIndex());
    }
  }
}

TEST(Selection, SilentDeviceKeepsThePreviousSelection) {
  CPrivateBus bus;
  vkssim::CSimDevice &first = bus.AddScanner(Scanner(1));
  vkssim::CSimDevice &second = bus.AddScanner(Scanner(2));
  CVKS4100Firewire firewire;
  SelectScanner(firewire, 2);
  // Removed after the listing, so its path is still in the list and the index is valid; the
  // failure comes from asking the device.
  second.Remove();
  EXPECT_EQ(ERROR_GENERAL_DEVICE_BUSY, firewire.SelectVKS(1));
  EXPECT_EQ(first.Path(), firewire.DevicePath());
  EXPECT_EQ(0u, firewire.MemberIndex());
}

TEST(Claim, SecondClaimOfTheDeviceFailsUntilReleased) {
  CPrivateBus bus;
  bus.AddScanner();
  CTestOwner owner;
  // Both objects live in one process, so the claim has to keep apart objects as well as processes.
  CVKS4100Firewire first, second;
  SelectScanner(first);
  SelectScanner(second);
  EXPECT_EQ(1, first.InitializeVKS(&owner));
  EXPECT_EQ(ERROR_CONNECT_USED_BY_OTHER, second.InitializeVKS(&owner));
  EXPECT_EQ(ERROR_CONNECT_USED_BY_OTHER, first.InitializeVKS(&owner)) << "the same object claims only once";
  // The refused second attempt of the same object must not cost it the claim it already holds.
  EXPECT_TRUE(first.IsInitialised());
  EXPECT_FALSE(second.IsInitialised());
  EXPECT_EQ(1, first.DeinitializeVKS());
  EXPECT_EQ(1, second.InitializeVKS(&owner));
}

TEST(Claim, EndsWithTheObject) {
  CPrivateBus bus;
  bus.AddScanner();
  CTestOwner owner;
  CVKS4100Firewire keeper;
  SelectScanner(keeper);
  {
    CVKS4100Firewire holder;
    SelectScanner(holder);
    ASSERT_EQ(1, holder.InitializeVKS(&owner));
    // Shows that the claim was really held inside the block, without which the success after it
    // would prove nothing.
    EXPECT_EQ(ERROR_CONNECT_USED_BY_OTHER, keeper.InitializeVKS(&owner));
  }
  // No DeinitializeVKS was called; the destructor of holder alone gave the device up.
  EXPECT_EQ(1, keeper.InitializeVKS(&owner));
}

TEST(Claim, SelectingAgainGivesTheDeviceUp) {
  CPrivateBus bus;
  bus.AddScanner(Scanner(1));
  bus.AddScanner(Scanner(2));
  CTestOwner owner;
  CVKS4100Firewire first, second;
  ASSERT_EQ(2, first.GetVKSCount());
  ASSERT_EQ(2, second.GetVKSCount());
  ASSERT_EQ(1, first.SelectVKS(0));
  ASSERT_EQ(1, first.InitializeVKS(&owner));
  // Selecting scanner 1 while scanner 0 is claimed releases scanner 0, and the new selection is
  // not claimed by itself.
  ASSERT_EQ(1, first.SelectVKS(1));
  EXPECT_FALSE(first.IsInitialised());
  ASSERT_EQ(1, second.SelectVKS(0));
  EXPECT_EQ(1, second.InitializeVKS(&owner));
}

TEST(Initialize, KeepsTheSlowerSpeedAndNeedsAnOwner) {
  CPrivateBus bus;
  SScannerSettings settings;
  settings.MaxSpeed = 2;
  vkssim::CSimDevice &scanner = bus.AddScanner(settings);
  CTestOwner owner;
  CVKS4100Firewire firewire;
  SelectScanner(firewire);
  // The success two steps later also shows that this refusal leaves no claim behind.
  EXPECT_EQ(ERROR_GENERAL_POINTER_MISSING, firewire.InitializeVKS(nullptr));
  // Drops the requests made while listing and selecting, so the log below holds those of
  // InitializeVKS alone.
  scanner.Driver().ClearRequestLog();
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));
  EXPECT_EQ(2u, firewire.MaxSpeed());
  const auto log = scanner.Driver().RequestLog();
  // The order is fixed: initialise, two speed queries, then the write of 0. A request added to
  // InitializeVKS changes this count.
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(vkssim::CODE_INITIALIZE, log[0].nCode);
  EXPECT_EQ(vkssim::CODE_GET_MAX_SPEED, log[1].nCode);
  EXPECT_EQ(0u, log[1].nAddress); // flags 0, then 1
  EXPECT_EQ(vkssim::CODE_GET_MAX_SPEED, log[2].nCode);
  EXPECT_EQ(1u, log[2].nAddress);
  // Last, whatever an earlier client left: the stream off.
  EXPECT_EQ(vkssim::CODE_WRITE_DWORD, log[3].nCode);
  EXPECT_EQ(0xF0F00614u, log[3].nAddress);
  EXPECT_EQ(0u, log[3].nValue);
}

TEST(Initialize, FailedSpeedQueryReleasesTheClaim) {
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  CTestOwner owner;
  CVKS4100Firewire firewire, other;
  SelectScanner(firewire);
  SelectScanner(other);
  // The first hang-up is used up by a request whose failure does not matter, so two are needed to
  // reach the speed query.
  scanner.HangUpNextRequests(2); // the initialisation (ignored) and the first speed query
  EXPECT_EQ(ERROR_GENERAL_DEVICE_BUSY, firewire.InitializeVKS(&owner));
  EXPECT_FALSE(firewire.IsInitialised());
  // The other object can claim the device only if the failed initialisation released it.
  EXPECT_EQ(1, other.InitializeVKS(&owner));
}

TEST(Deinitialize, GivesUpAccessAndClaim) {
  CPrivateBus bus;
  bus.AddScanner();
  CTestOwner owner;
  CVKS4100Firewire firewire, other;
  // Nothing has been selected or claimed yet, which gives the same error as a second release
  // further down.
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.DeinitializeVKS());
  SelectScanner(firewire);
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));
  ASSERT_EQ(1, firewire.DeinitializeVKS());
  uint32_t nValue = 0;
  // The device is still on the bus and selected; without the claim, register access is refused all
  // the same.
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.ReadDWORD(0xF0000410u, &nValue));
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.DeinitializeVKS());
  SelectScanner(other);
  EXPECT_EQ(1, other.InitializeVKS(&owner));
}
