// The vks4100-sim program as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "PrivateBus.h"
#include "platform/DeviceRequest.h"

namespace {

// Packs the address least significant byte first into an 8-byte request and takes the register
// value, most significant byte first, from the last four bytes of the answer. The request's own
// result goes to *pResult, so a test can tell a refused read from a register that holds 0.
uint32_t ReadRegister(const std::string &path, uint32_t nAddress, int *pResult) {
  unsigned char in[8] = {static_cast<unsigned char>(nAddress), static_cast<unsigned char>(nAddress >> 8),
                         static_cast<unsigned char>(nAddress >> 16), static_cast<unsigned char>(nAddress >> 24)};
  unsigned char out[8] = {};
  *pResult = vks::SendDeviceRequest(path, 0x2220DC, in, 8, out, 8, nullptr);
  return static_cast<uint32_t>(out[4]) << 24 | static_cast<uint32_t>(out[5]) << 16 |
         static_cast<uint32_t>(out[6]) << 8 | out[7];
}

} // namespace

TEST(Program, HelpAndBadUsage) {
  // Asking for help is a success: the text must name every listed option and the exit code must be
  // 0, whereas the bad command lines below must exit with 2.
  CChildProcess help(SIM_PROGRAM, {"--help"});
  ASSERT_TRUE(help.Running());
  const std::string text = help.ReadAll();
  EXPECT_EQ(0, help.Wait());
  for (const char *pOption : {"--bus-dir", "--scanners", "--timeouts", "--no-mode2-size", "--other-device",
                              "--cmm-delay", "--override-register", "--short-frames"})
    EXPECT_NE(std::string::npos, text.find(pOption)) << pOption;

  // Covers an unknown option, an option without its value, values that are not numbers or are out
  // of range, and pairs whose second half is absent or unreadable. None may leave a server
  // running, as Wait would then not return.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--frobnicate"},
                                             {"--scanners", "many"},
                                             {"--type", "50"},
                                             {"--timeouts"},
                                             {"--cmm-delay", "-1"},
                                             {"--override-register", "0xF0E00244"},
                                             {"--short-frames", "0"},
                                             {"--short-frames", "3:many"}}) {
    CChildProcess bad(SIM_PROGRAM, arguments);
    EXPECT_EQ(2, bad.Wait()) << arguments[0];
  }
}

TEST(Program, ServesUntilTerminatedAndCleansUp) {
  CPrivateBus bus; // only for its private directory
  CChildProcess sim(SIM_PROGRAM, {"--bus-dir", bus.Directory(), "--scanners", "2", "--other-device", "--serial",
                                  "0x100", "--type", "25", "--resolutions", "128,0x00100400"});
  ASSERT_TRUE(sim.Running());
  std::vector<std::string> paths;
  // The program prints one "serving <path>" line per device and then "ready". Any other line fails
  // the assertion and leaves the loop; substr(8) cuts off "serving ".
  for (std::string line = sim.ReadLine(); line != "ready"; line = sim.ReadLine()) {
    ASSERT_EQ(0u, line.rfind("serving ", 0)) << line;
    paths.push_back(line.substr(8));
  }
  ASSERT_EQ(3u, paths.size());
  // Serial numbers count up from --serial, so the second scanner gets 0x101, and the node numbers
  // follow the order of joining.
  EXPECT_EQ(bus.Directory() + "/node00-kestrel-photon-vks4100-00000100", paths[0]);
  EXPECT_EQ(bus.Directory() + "/node01-kestrel-photon-vks4100-00000101", paths[1]);
  EXPECT_EQ(std::string::npos, paths[2].find("kestrel-photon"));

  int nResult = -1;
  EXPECT_EQ(0x101u, ReadRegister(paths[1], 0xF0000410u, &nResult));
  EXPECT_EQ(0, nResult);
  // A plain 128 in --resolutions becomes 64 by 128 (0x0040, 0x0080), while 0x00100400 is taken as
  // the whole register. Mode 4 is not in the list and reads 0.
  EXPECT_EQ(0x00400080u, ReadRegister(paths[0], 0xF0E00200u, &nResult));
  EXPECT_EQ(0x00100400u, ReadRegister(paths[0], 0xF0E00300u, &nResult));
  EXPECT_EQ(0u, ReadRegister(paths[0], 0xF0E00400u, &nResult));
  // Ten characters fill three quadlets, and the leaf's two leading words make five.
  EXPECT_EQ(5u << 16, ReadRegister(paths[0], 0xF0000470u, &nResult) & 0xFFFF0000u); // "VKS4100-25"

  sim.Signal(SIGTERM);
  EXPECT_EQ(0, sim.Wait());
  for (const std::string &path : paths)
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(Program, FaultOptions) {
  CPrivateBus bus;
  CChildProcess sim(SIM_PROGRAM, {"--bus-dir", bus.Directory(), "--timeouts", "2", "--no-mode2-size"});
  ASSERT_TRUE(sim.Running());
  // With one scanner the first line is its path, and "ready" has to follow before a request is
  // sent.
  const std::string path = sim.ReadLine().substr(8);
  ASSERT_EQ("ready", sim.ReadLine());
  int nResult = 0;
  // The two timeouts are used up by the first two requests, whatever they address. Only the third
  // reaches the registers, where mode 2's size is refused while mode 3's still answers.
  ReadRegister(path, 0xF0000410u, &nResult);
  EXPECT_EQ(121, nResult);
  ReadRegister(path, 0xF0000410u, &nResult);
  EXPECT_EQ(121, nResult);
  ReadRegister(path, 0xF0E00200u, &nResult);
  EXPECT_EQ(487, nResult);
  ReadRegister(path, 0xF0E00300u, &nResult);
  EXPECT_EQ(0, nResult);
}

TEST(Program, RegisterOverrides) {
  CPrivateBus bus;
  CChildProcess sim(SIM_PROGRAM, {"--bus-dir", bus.Directory(), "--override-register", "0xF0E00244:0",
                                  "--override-register", "0xF0E0020C:0xFFFFFFFF", "--short-frames", "4:100"});
  ASSERT_TRUE(sim.Running());
  const std::string path = sim.ReadLine().substr(8);
  ASSERT_EQ("ready", sim.ReadLine());
  int nResult = -1;
  // Starting nResult at -1 shows that the 0 read here came with a successful request.
  EXPECT_EQ(0u, ReadRegister(path, 0xF0E00244u, &nResult));
  EXPECT_EQ(0, nResult);
  EXPECT_EQ(0xFFFFFFFFu, ReadRegister(path, 0xF0E0020Cu, &nResult));
  EXPECT_EQ(0, nResult);
  // Mode 3's packet register lies 0x100 above the overridden one of mode 2 and must keep its own
  // value.
  EXPECT_EQ(1024u << 16, ReadRegister(path, 0xF0E00344u, &nResult)) << "other registers as before";
}
