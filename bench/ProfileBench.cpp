// Speed of the per-profile conversions of the receive path, each printed as
// a ratio against memcpy of the same input bytes measured in the same run:
// a PROFILE of 1024 points converted to PURE_PROFILE and to QUARTER_PROFILE,
// and to X and Z in millimetres; once with the profile in the cache, once with
// each profile taken from a ring too large for the caches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "VKS.h"
#include "profile/ProfileConfigConversion.h"
#include "profile/ProfileLayout.h"
#include "profile/ProfileValues.h"

namespace {

constexpr unsigned int kPoints = 1024;
constexpr unsigned int kProfileBytes = kPoints * vks::kProfilePointSize;
// Profiles in the large ring: 32 MiB, beyond the caches, as frames arriving
// from memory. The ring of one profile stays in the cache.
constexpr unsigned int kRingProfiles = 512;

std::vector<unsigned char> g_Ring;
alignas(64) unsigned char g_Destination[kProfileBytes];
alignas(64) double g_X[kPoints];
alignas(64) double g_Z[kPoints];

// Measured-looking data: every byte varies, no raw X or Z is 0.
void FillRing() {
  g_Ring.resize(std::size_t{kRingProfiles} * kProfileBytes + 64);
  unsigned int nState = 12345;
  for (unsigned char &b : g_Ring) {
    nState = nState * 1103515245u + 12345u;
    b = static_cast<unsigned char>(nState >> 16) | 1u;
  }
}

// Each iteration takes the next profile of a ring of state.range(0) profiles.
template <typename Work> void RunOverRing(benchmark::State &state, Work work) {
  const unsigned int nProfiles = static_cast<unsigned int>(state.range(0));
  // Start each profile on a cache line, as the receive buffers do.
  unsigned char *pRing = g_Ring.data() + (64 - reinterpret_cast<std::uintptr_t>(g_Ring.data()) % 64) % 64;
  unsigned int nNext = 0;
  for (auto _ : state) {
    if (!work(pRing + std::size_t{nNext} * kProfileBytes)) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::ClobberMemory();
    nNext = nNext + 1 == nProfiles ? 0 : nNext + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kProfileBytes);
}

void BM_Memcpy(benchmark::State &state) {
  RunOverRing(state, [](const unsigned char *pProfile) {
    std::memcpy(g_Destination, pProfile, kProfileBytes);
    benchmark::DoNotOptimize(g_Destination);
    return true;
  });
}

void Convert(benchmark::State &state, int TargetConfig) {
  RunOverRing(state, [TargetConfig](const unsigned char *pProfile) {
    const int nResult = vks::ConvertProfileConfig(g_Destination, kProfileBytes, pProfile, kProfileBytes, PROFILE,
                                                  TargetConfig, 1, kPoints);
    benchmark::DoNotOptimize(nResult);
    return nResult > 0;
  });
}

void BM_ProfileToPure(benchmark::State &state) { Convert(state, PURE_PROFILE); }
void BM_ProfileToQuarter(benchmark::State &state) { Convert(state, QUARTER_PROFILE); }

void BM_ValuesXZMillimetres(benchmark::State &state) {
  RunOverRing(state, [](const unsigned char *pProfile) {
    const int nResult = vks::ConvertProfile2Values(pProfile, kPoints, PROFILE, SCANNER_TYPE_100, 1, 1, nullptr, nullptr,
                                                   nullptr, g_X, g_Z, nullptr, nullptr);
    benchmark::DoNotOptimize(nResult);
    return nResult == 0x1800;
  });
}

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(kRingProfiles);
BENCHMARK(BM_ProfileToPure)->Arg(1)->Arg(kRingProfiles);
BENCHMARK(BM_ProfileToQuarter)->Arg(1)->Arg(kRingProfiles);
BENCHMARK(BM_ValuesXZMillimetres)->Arg(1)->Arg(kRingProfiles);

// Console output as usual; keeps the CPU time per iteration of each benchmark
// (steadier than wall time on a shared machine):
// the median when repetitions are run, otherwise the fastest run.
class CTimeCollector : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred)
        continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const double dTime = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_Median[name] = dTime;
      else if (run.run_type == Run::RT_Iteration && (m_Fastest.count(name) == 0 || dTime < m_Fastest[name]))
        m_Fastest[name] = dTime;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double Time(const std::string &name) const {
    auto it = m_Median.find(name);
    if (it != m_Median.end())
      return it->second;
    it = m_Fastest.find(name);
    return it != m_Fastest.end() ? it->second : std::numeric_limits<double>::quiet_NaN();
  }

private:
  std::map<std::string, double> m_Median;
  std::map<std::string, double> m_Fastest;
};

} // namespace

int main(int argc, char **argv) {
  FillRing();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CTimeCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nRatio to memcpy of the same %u input bytes (1.0 = memcpy speed, lower is faster):\n", kProfileBytes);
  std::printf("  %-24s %12s %12s\n", "", "in cache", "from memory");
  for (const char *pName : {"BM_ProfileToPure", "BM_ProfileToQuarter", "BM_ValuesXZMillimetres"}) {
    std::printf("  %-24s", pName);
    for (unsigned int nProfiles : {1u, kRingProfiles}) {
      const std::string args = "/" + std::to_string(nProfiles);
      std::printf(" %12.2f", reporter.Time(pName + args) / reporter.Time("BM_Memcpy" + args));
    }
    std::printf("\n");
  }
  return 0;
}
