// The machine-wide claim between processes, and its end with the process.
#include <gtest/gtest.h>

#include "FirewireTestSupport.h"
#include "simulator/ChildProcess.h"

using namespace vks;

namespace {

// This process's device layer, with the bus's scanner selected, not claimed.
class ClaimBetweenProcesses : public ::testing::Test {
protected:
  // Runs before each test body and stops short of InitializeVKS, so each test decides when this
  // process competes for the claim.
  void SetUp() override { SelectScanner(firewire); }

  CPrivateBus bus;
  // Initialised from bus, so bus has to stay declared above it.
  vkssim::CSimDevice &scanner = bus.AddScanner();
  CTestOwner owner;
  CVKS4100Firewire firewire;
};

} // namespace

TEST_F(ClaimBetweenProcesses, OneHolderAtATimeUntilItEnds) {
  CChildProcess holder(CLAIM_HOLDER, {});
  ASSERT_TRUE(holder.Running());
  ASSERT_EQ("1", holder.ReadLine());
  // The scanner is selected here but held by the other process, so the refusal has to reach across
  // processes.
  EXPECT_EQ(ERROR_CONNECT_USED_BY_OTHER, firewire.InitializeVKS(&owner));

  CChildProcess second(CLAIM_HOLDER, {});
  // The holder program prints the InitializeVKS result as a decimal number; a refused one still
  // waits for commands, hence the "exit" before Wait.
  EXPECT_EQ("-303", second.ReadLine());
  second.WriteLine("exit");
  EXPECT_EQ(0, second.Wait());

  holder.WriteLine("release");
  EXPECT_EQ("1", holder.ReadLine());
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));

  CChildProcess third(CLAIM_HOLDER, {});
  EXPECT_EQ("-303", third.ReadLine());
  ASSERT_EQ(1, firewire.DeinitializeVKS());
}

TEST_F(ClaimBetweenProcesses, ClaimEndsWhenTheHolderDies) {
  CChildProcess holder(CLAIM_HOLDER, {});
  ASSERT_EQ("1", holder.ReadLine());
  EXPECT_EQ(ERROR_CONNECT_USED_BY_OTHER, firewire.InitializeVKS(&owner));
  // SIGKILL lets no destructor or DeinitializeVKS run, so the claim has to end with the process
  // itself.
  holder.Signal(SIGKILL);
  EXPECT_EQ(128 + SIGKILL, holder.Wait());
  EXPECT_EQ(1, firewire.InitializeVKS(&owner));
}

TEST(SimulatorProcess, DeviceOfADeadSimulatorFailsAndLeavesTheBus) {
  CPrivateBus bus; // its directory only
  CChildProcess sim(SIM_PROGRAM, {"--bus-dir", bus.Directory()});
  ASSERT_TRUE(sim.Running());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  ASSERT_EQ(0u, sim.ReadLine().rfind("serving ", 0));
  ASSERT_EQ("ready", sim.ReadLine());

  CTestOwner owner;
  CVKS4100Firewire firewire;
  SelectScanner(firewire);
  ASSERT_EQ(1, firewire.InitializeVKS(&owner));
  uint32_t nSerial = 0;
  ASSERT_EQ(1, firewire.ReadDWORD(0xF0000410u, &nSerial));
  EXPECT_EQ(0x00C0FFEEu, nSerial);

  sim.Signal(SIGKILL); // its socket stays behind, served by nobody
  sim.Wait();
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, firewire.ReadDWORD(0xF0000410u, &nSerial));
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, firewire.SetActualVideoMode(VIDEO_MODE_CONTAINER));
  // The socket file is still in the directory, yet a device that nobody serves is not counted.
  EXPECT_EQ(0, firewire.GetVKSCount());
}
