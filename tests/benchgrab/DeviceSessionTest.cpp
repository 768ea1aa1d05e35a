// The program's device set-up and container configuration, run in-process
// against a simulated scanner on a private bus; the scanner's registers show
// what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Benchgrab.h"
#include "CapturedText.h"
#include "VKSDevice.h"
#include "common/TempDirectory.h"
#include "simulator/PrivateBus.h"

namespace benchgrab {
namespace {

struct SessionRun {
  int nExitCode = -1;
  std::string Out;
  // What the program printed after announcing its output file.
  std::string Device;
};

// Runs the program with the arguments and a settings file that switches
// automatic mode off, so a streaming scanner ends the run after -np profiles.
SessionRun RunSession(const CTempDirectory &directory, const std::string &arguments) {
  directory.Write("settings.txt", "automatic: 0\n");
  std::vector<std::string> args = {"Benchgrab", "-if", directory.File("settings.txt"), "-nm", directory.File("chute")};
  size_t nStart = 0;
  while (nStart < arguments.size()) {
    size_t nEnd = arguments.find(' ', nStart);
    if (nEnd == std::string::npos)
      nEnd = arguments.size();
    if (nEnd > nStart)
      args.push_back(arguments.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  CCapturedText text;
  CConsole console(text, false, 200);
  SessionRun run;
  run.nExitCode = RunBenchgrab(args, console, VKS_LIBRARY_PATH);
  run.Out = text.Out;
  const std::string announced = "laser.vk03'\n\n\n\n";
  const size_t nFile = run.Out.find(announced);
  if (nFile != std::string::npos)
    run.Device = run.Out.substr(nFile + announced.size());
  return run;
}

std::string LibraryText(int nValue) {
  bool bLoadError = true;
  CVKSDevice device(VKS_LIBRARY_PATH, &bLoadError);
  char text[200] = {};
  if (bLoadError || !device.CreateFirewire() || device.TranslateErrorValue(nValue, text, 200) < 1)
    return "<no text>";
  return text;
}

uint32_t Register(vkssim::CSimDevice &scanner, uint32_t nAddress) {
  uint32_t nValue = 0;
  EXPECT_EQ(scanner.Registers().Read(nAddress, &nValue), 0u) << std::hex << nAddress;
  return nValue;
}

// Bytes-per-packet register of the container mode's format-7 block.
constexpr uint32_t kContainerBytesPerPacket = 0xF0E00744u;

TEST(DeviceSession, SetUpWritesTheScannerRegisters) {
  const struct {
    const char *pArguments;
    uint32_t nShutter, nIdle, nMeasuringField, nRearrangement, nPacketSize;
  } cases[] = {
      {"-rate 1000 -np 64", 0x0100000Au, 90, 0, 0x108C03u, 512},
      {"-res 1024 -sa 0 -st 100 -rate 500 -ma 3 -np 64", 100, 100, 3, 0x10AC03u, 2048},
      {"-res 64 -sa 1 -st 100 -rate 500 -np 64", 0x01000064u, 100, 0, 0x106C03u, 128},
  };
  for (const auto &c : cases) {
    CPrivateBus bus;
    vkssim::CSimDevice &scanner = bus.AddScanner();
    CTempDirectory directory;
    const SessionRun run = RunSession(directory, c.pArguments);
    EXPECT_EQ(run.nExitCode, 0) << run.Out;
    EXPECT_EQ(run.Device.find("Initialization of VKS failed"), std::string::npos) << run.Device;
    EXPECT_NE(run.Device.find("Disconnect the VKS\n"), std::string::npos) << run.Device;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_TRIGGER), 0x01000000u) << c.pArguments;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_SHUTTERTIME), c.nShutter) << c.pArguments;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_MAINTENANCEFUNCTIONS), 0x10u) << c.pArguments;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_IDLETIME), c.nIdle) << c.pArguments;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_MEASURINGFIELD), c.nMeasuringField) << c.pArguments;
    EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_REARRANGEMENT_PROFILE), c.nRearrangement) << c.pArguments;
    EXPECT_EQ(Register(scanner, kContainerBytesPerPacket) >> 16, c.nPacketSize) << c.pArguments;
  }
}

// A register the scanner refuses: the step's report with the library's text.
std::string Report(const char *pStep, int nValue) { return std::string(pStep) + "\n" + LibraryText(nValue) + "\n\n"; }

TEST(DeviceSession, FailingStepsAreReportedAndEndTheSetUp) {
  const struct {
    uint32_t nRegister;
    const char *pStep;
    int nReports;
    const char *pAfter;
  } cases[] = {
      {FEATURE_FUNCTION_TRIGGER, "Error during SetFeature(FEATURE_FUNCTION_TRIGGER)", 1,
       "Initialization of VKS failed\nDisconnect the VKS\n"},
      {FEATURE_FUNCTION_SHUTTERTIME, "Error during SetFeature(FEATURE_FUNCTION_SHUTTERTIME)", 1,
       "Initialization of VKS failed\nDisconnect the VKS\n"},
      // Each of the four writes is reported.
      {FEATURE_FUNCTION_MAINTENANCEFUNCTIONS, "Error during SetFeature(FEATURE_FUNCTION_MAINTENANCEFUNCTIONS)", 4,
       "Initialization of VKS failed\nDisconnect the VKS\n"},
      {FEATURE_FUNCTION_IDLETIME, "Error during SetFeature(FEATURE_FUNCTION_IDLETIME)", 1,
       "Initialization of VKS failed\nDisconnect the VKS\n"},
      {FEATURE_FUNCTION_MEASURINGFIELD, "Error during SetFeature(FEATURE_FUNCTION_MEASURINGFIELD)", 1,
       "Initialization of VKS failed\nDisconnect the VKS\n"},
      // A scanner without the rearrangement feature (its info register cannot
      // be read): the container configuration fails and skips to the disconnect.
      {0xF0E00700u, "Error during SetFeature(FEATURE_FUNCTION_REARRANGEMENT_PROFILE)", 1, "Disconnect the VKS\n"},
  };
  for (const auto &c : cases) {
    CPrivateBus bus;
    bus.AddScanner().Registers().FailRegister(c.nRegister, 487);
    CTempDirectory directory;
    const SessionRun run = RunSession(directory, "-np 64");
    EXPECT_EQ(run.nExitCode, 0) << c.pStep;
    // The step's line, then the library's text for the value it returned.
    ASSERT_EQ(run.Device.compare(0, std::string(c.pStep).size() + 1, std::string(c.pStep) + "\n"), 0) << run.Device;
    const size_t nText = std::string(c.pStep).size() + 1;
    const size_t nTextEnd = run.Device.find("\n\n", nText);
    ASSERT_NE(nTextEnd, std::string::npos) << run.Device;
    const std::string report = run.Device.substr(0, nTextEnd + 2);
    EXPECT_GT(nTextEnd, nText) << "no library text: " << report;
    std::string expected;
    for (int i = 0; i < c.nReports; ++i)
      expected += report;
    EXPECT_EQ(run.Device, expected + c.pAfter) << c.pStep;
  }
}

TEST(DeviceSession, ScannerWithoutContainerModeIsToldAndDisconnected) {
  CPrivateBus bus;
  vkssim::SScannerSettings settings;
  settings.DeviceName = "VKS4100-100 v16-3F";
  vkssim::CSimDevice &scanner = bus.AddScanner(settings);
  CTempDirectory directory;
  const SessionRun run = RunSession(directory, "-np 64");
  EXPECT_EQ(run.nExitCode, 0);
  EXPECT_EQ(run.Device, "\nThe connected VKS doesn't support the container mode\n\nDisconnect the VKS\n");
  // The container configuration stopped before the rearrangement.
  EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_REARRANGEMENT_PROFILE), 0u);
}

TEST(DeviceSession, RefusedContainerPacketSizeEndsWithExitCodeOne) {
  CPrivateBus bus;
  vkssim::SScannerSettings settings;
  // 4096 is a whole number of units, the container packet size 512 is not.
  settings.PacketUnit = 1024;
  bus.AddScanner(settings);
  CTempDirectory directory;
  const SessionRun run = RunSession(directory, "-np 64");
  EXPECT_EQ(run.nExitCode, 1);
  EXPECT_EQ(run.Device, Report("Error during SetPacketSize", ERROR_SETTING_PACKET_SIZE));
}

} // namespace
} // namespace benchgrab
