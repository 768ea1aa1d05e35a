// CPU per profile over the firewire character-device backend, against the
// simulated-bus path in the same run. Both stream PROFILE frames of 1024
// points from the same simulated scanner at the bus rate of 4096-byte
// packets (S400: one per 125 us cycle) to a PURE_PROFILE callback; over the backend the frames travel as
// isochronous packets through the fake kernel of the test tree. The CPU time
// is the whole process's: scanner model, fake kernel and library together.
//
// Usage: cdev_bench [frames]   (default 3000)
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchSupport.h"
#include "FakeFirewireBus.h"
#include "VKS.h"
#include "platform/DeviceInterfaces.h"
#include "simulator/PrivateBus.h"

namespace {

struct SRun {
  double dSeconds = 0;
  double dCpuSeconds = 0;
  uint64_t nFrames = 0;
  uint64_t nLost = 0;
};

// Streams nFrames profiles from the scanner the handle reaches.
SRun Stream(uint64_t nFrames) {
  SRun run;
  DeviceHandle h = s_CreateVKSFirewire();
  bench::SCounted counted;
  if (s_Connect(h) != 1 || s_SetResolution(h, 1024) != 1 || s_SetProfileConfig(h, PURE_PROFILE) != 1 ||
      s_SetPacketSize(h, 4096) < 1 || s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, 1) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, 0) != 1 ||
      s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &bench::CountProfile, &counted) != 1) {
    std::fprintf(stderr, "set-up failed\n");
    std::exit(1);
  }
  const double dCpu = bench::CpuSeconds();
  const double dStart = bench::Now();
  if (s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1) <= 0) {
    std::fprintf(stderr, "transfer failed\n");
    std::exit(1);
  }
  const double dGiveUp = dStart + 120;
  while (counted.nFrames.load() < nFrames && bench::Now() < dGiveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.dSeconds = bench::Now() - dStart;
  run.dCpuSeconds = bench::CpuSeconds() - dCpu;
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  run.nFrames = counted.nFrames.load();
  run.nLost = counted.nGaps.load();
  s_Disconnect(h);
  s_DelDevice(h);
  return run;
}

SRun OverSimulatedBus(uint64_t nFrames) {
  CPrivateBus bus;
  bus.AddScanner();
  ::setenv(vks::BACKEND_VARIABLE, "simulated", 1);
  return Stream(nFrames);
}

SRun OverFakeKernel(uint64_t nFrames) {
  CFakeFirewireBus bus;
  bus.AddScanner();
  ::setenv(vks::BACKEND_VARIABLE, "cdev", 1);
  return Stream(nFrames);
}

void Print(const char *pName, const SRun &run) {
  std::printf("%-36s %7.0f profiles/s  lost %llu  CPU %7.1f us/profile (%llu profiles, %.1f s)\n", pName,
              run.nFrames / run.dSeconds, static_cast<unsigned long long>(run.nLost),
              run.dCpuSeconds / run.nFrames * 1e6, static_cast<unsigned long long>(run.nFrames), run.dSeconds);
}

} // namespace

int main(int argc, char **argv) {
  const uint64_t nFrames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
  bench::PrintLoad("before");
  const SRun simulated = OverSimulatedBus(nFrames);
  const SRun cdev = OverFakeKernel(nFrames);
  Print("simulated bus (sockets)", simulated);
  Print("cdev backend (fake kernel)", cdev);
  std::printf("cdev / simulated: %.2f of the CPU time per profile\n",
              (cdev.dCpuSeconds / cdev.nFrames) / (simulated.dCpuSeconds / simulated.nFrames));
  bench::PrintLoad("after");
  return 0;
}
