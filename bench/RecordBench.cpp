// Recording and playback throughput of native files, each against a plain
// file-system reference measured in the same run:
//  - recording: PROFILE frames of 1024 points (64 KiB) from the simulated
//    scanner (bus limit lifted) saved with s_SaveProfiles, against write() of
//    the same bytes in 1 MiB calls to the same directory; both files are
//    fsync'ed, and bytes/s are given up to the last write and up to the fsync.
//    The scanner runs as fast as the library takes frames (the same stream
//    without a file is measured too: a recording cannot be faster); a second
//    recording with the scanner at a fixed rate (--rate) shows whether
//    profiles are dropped when the disk keeps up;
//  - headroom: recordings with the scanner paced at --rate, --headroom-runs
//    times, and the highest paced rate (climbing from 1000 profiles/s) at
//    which each of --search-runs recordings dropped no profile, also as a
//    multiple of the S400 rate of 500 profiles/s, with the rate the scanner
//    reached. The figures are printed on lines that start with "headroom:";
//  - playback: s_LoadProfiles and s_GetActualProfile of a PURE_PROFILE file
//    in the page cache, against read() of it in 1 MiB calls.
//
// Usage: record_bench [--frames N] [--runs R] [--dir DIRECTORY] [--playback-mib M]
//                     [--rate PROFILES_PER_SECOND] [--headroom-runs H] [--search-runs S]
//                     [--sections throughput,headroom,playback] [--memory-mib M]
//   defaults: 8000 frames (512 MiB a file), 3 recording runs (at least 9
//   playback runs), the current directory, 64 MiB, 5000 profiles/s
//   (328 MB/s), 5 headroom runs, 2 runs a searched rate, all sections, the
//   library's default memory for the recorder's write buffers. Files
//   go to a fresh directory in DIRECTORY and are removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "VKS.h"
#include "simulator/PrivateBus.h"

namespace {

using bench::FileSize;
using bench::Now;
using bench::PrintLoad;
using bench::ReadStatistics;

constexpr uint32_t FRAME_BYTES = 1024 * 64;
constexpr uint32_t PURE_BYTES = 1024 * 4 + 16;
constexpr uint64_t HEADER_BYTES = 10;
constexpr size_t CHUNK = 1 << 20;

// The directory of the run's files, removed also when the run fails.
std::string g_Directory;
// Memory of the recorder's write buffers in MiB (--memory-mib); 0 leaves the
// library's default.
unsigned int g_MemoryMiB = 0;

// Ends the run; nValue, when given, is the result that failed.
[[noreturn]] void Fail(const char *pWhat, long nValue = LONG_MIN) {
  if (nValue == LONG_MIN)
    std::fprintf(stderr, "record_bench: %s\n", pWhat);
  else
    std::fprintf(stderr, "record_bench: %s (%ld)\n", pWhat, nValue);
  std::error_code error;
  if (!g_Directory.empty())
    std::filesystem::remove_all(g_Directory, error);
  std::exit(1);
}

VKSStreamStatistics Statistics(DeviceHandle h) {
  VKSStreamStatistics stats{};
  if (!ReadStatistics(h, &stats))
    Fail("VKS_GetStreamStatistics failed");
  return stats;
}

void Sync(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0)
    Fail("fsync failed");
  ::close(fd);
}

// Removes a file and commits the removal, so that freeing its blocks does not
// fall into the next measurement.
void Remove(const std::string &path) {
  ::unlink(path.c_str());
  const int fd = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

const char *FileSystemName(const std::string &directory) {
  struct statfs info {};
  if (::statfs(directory.c_str(), &info) != 0)
    return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
  case 0xEF53: return "ext2/3/4";
  case 0x58465342: return "xfs";
  case 0x9123683E: return "btrfs";
  case 0x01021994: return "tmpfs (memory, not a disk)";
  case 0x794C7630: return "overlayfs";
  case 0x2FC12FC1: return "zfs";
  case 0xF2F52010: return "f2fs";
  case 0x6969: return "nfs";
  default: return "other";
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- recording ----

struct SWrite {
  uint64_t nBytes = 0; // bytes in the file
  double dWritten = 0; // seconds to the last write (the save stopped)
  double dSynced = 0;  // seconds to the end of the fsync
  VKSStreamStatistics stats{};
  bool bChecked = true;   // the file matched the statistics
  uint64_t nReceived = 0; // profiles received while saving
  double dReceiving = 0;  // seconds from the return of the save's start to its stop
};

SWrite RawWrite(const std::string &path, uint64_t nBytes) {
  std::vector<unsigned char> chunk(CHUNK);
  for (size_t i = 0; i < CHUNK; ++i)
    chunk[i] = static_cast<unsigned char>(i * 7);
  SWrite run;
  const double dStart = Now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("cannot create the reference file");
  for (uint64_t nDone = 0; nDone < nBytes;) {
    const ssize_t n = ::write(fd, chunk.data(), static_cast<size_t>(std::min<uint64_t>(CHUNK, nBytes - nDone)));
    if (n <= 0)
      Fail("reference write failed");
    nDone += static_cast<uint64_t>(n);
  }
  run.dWritten = Now() - dStart;
  if (::fsync(fd) != 0)
    Fail("fsync failed");
  ::close(fd);
  run.dSynced = Now() - dStart;
  run.nBytes = FileSize(path);
  Remove(path);
  return run;
}

// Streams until nFrames profiles were received while saving to path (an
// empty path: without saving, the stream alone). bPaced: the
// scanner runs at 100000 / (nShutter + nIdle) profiles/s and loses frames for
// which no buffer is queued; otherwise it waits for buffers and sends as fast
// as the library takes them.
SWrite Record(const std::string &path, uint64_t nFrames, bool bPaced, unsigned int nShutter, unsigned int nIdle) {
  CPrivateBus bus;
  vkssim::CSimDevice &scanner = bus.AddScanner();
  scanner.Stream().SetBusLimit(false);
  scanner.Stream().SetWaitForBuffers(!bPaced);
  scanner.Stream().SetRateLimit(bPaced);
  DeviceHandle h = s_CreateVKSFirewire();
  if (s_Connect(h) != 1 || s_SetResolution(h, 1024) != 1 || s_SetProfileConfig(h, PROFILE) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_SHUTTERTIME, nShutter) != 1 ||
      s_SetFeature(h, FEATURE_FUNCTION_IDLETIME, nIdle) != 1 || s_SetMaxFileSize(h, -1) != 1)
    Fail("set-up failed");
#ifdef VKS_RECORDING_MEMORY_DEFAULT_MIB
  if (g_MemoryMiB != 0 && VKS_SetRecordingMemory(h, g_MemoryMiB) != 1)
    Fail("VKS_SetRecordingMemory failed", g_MemoryMiB);
#endif
  const int nFrameBytes = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1);
  if (nFrameBytes != static_cast<int>(FRAME_BYTES))
    Fail("transfer failed", nFrameBytes);

  SWrite run;
  // Received counts from the transfer start: the counts around the start and
  // the stop of the save bound what the file may hold.
  const uint64_t nBeforeStart = Statistics(h).ProfilesReceived;
  const double dStart = Now();
  const bool bSave = !path.empty();
  const int nSave = bSave ? s_SaveProfiles(h, path.c_str(), FILE_TYPE_VKS) : 1;
  if (nSave != 1)
    Fail("s_SaveProfiles failed", nSave);
  const double dStartCall = Now() - dStart;
  const uint64_t nAfterStart = Statistics(h).ProfilesReceived;
  while (Statistics(h).ProfilesReceived - nAfterStart < nFrames)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const uint64_t nBeforeStop = Statistics(h).ProfilesReceived;
  const double dStopCall = Now();
  run.nReceived = nBeforeStop - nAfterStart;
  run.dReceiving = dStopCall - dStart - dStartCall;
  const int nStop = bSave ? s_SaveProfiles(h, nullptr, FILE_TYPE_VKS) : 1;
  const double dSaved = Now();
  run.dWritten = dSaved - dStart;
  const uint64_t nAfterStop = Statistics(h).ProfilesReceived;
  if (nStop != 1)
    Fail("stopping the save failed", nStop);
  // The stream ends before the fsync, so that it does not compete with it;
  // its end is not counted.
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  run.stats = Statistics(h);
  const double dStreamEnded = Now();
  if (bSave)
    Sync(path);
  run.dSynced = run.dWritten + (Now() - dStreamEnded);
  s_Disconnect(h);
  s_DelDevice(h);
  if (!bSave) {
    run.nBytes = (nBeforeStop - nAfterStart) * FRAME_BYTES;
    return run;
  }

  // The file: the header and whole records, as many as written, and those
  // plus the dropped ones as many as were received while saving.
  run.nBytes = FileSize(path);
  const VKSStreamStatistics &s = run.stats;
  const uint64_t nRecords = run.nBytes > HEADER_BYTES ? (run.nBytes - HEADER_BYTES) / FRAME_BYTES : 0;
  const uint64_t nStored = nRecords + s.ProfilesDroppedByRecorder;
  run.bChecked = run.nBytes == HEADER_BYTES + s.BytesWritten && s.BytesWritten % FRAME_BYTES == 0 &&
                 nStored >= nBeforeStop - nAfterStart && nStored <= nAfterStop - nBeforeStart && s.WriteFailures == 0;
  std::printf("  save started in %.1f ms, stopped in %.1f ms; file %llu bytes = %llu + %llu records x %u; received "
              "while saving %llu..%llu, dropped %llu: %s\n",
              dStartCall * 1e3, (dSaved - dStopCall) * 1e3, static_cast<unsigned long long>(run.nBytes),
              static_cast<unsigned long long>(HEADER_BYTES), static_cast<unsigned long long>(nRecords), FRAME_BYTES,
              static_cast<unsigned long long>(nBeforeStop - nAfterStart),
              static_cast<unsigned long long>(nAfterStop - nBeforeStart),
              static_cast<unsigned long long>(s.ProfilesDroppedByRecorder), run.bChecked ? "consistent" : "MISMATCH");
  Remove(path);
  return run;
}

void PrintWrite(const char *pName, const SWrite &run) {
  std::printf("%-30s %8.1f MB/s to the last write  %8.1f MB/s with fsync", pName, run.nBytes / run.dWritten / 1e6,
              run.nBytes / run.dSynced / 1e6);
  if (run.stats.ProfilesReceived != 0)
    std::printf("  received %llu lost on bus %llu dropped %llu bytes %llu failures %u",
                static_cast<unsigned long long>(run.stats.ProfilesReceived),
                static_cast<unsigned long long>(run.stats.ProfilesLostOnBus),
                static_cast<unsigned long long>(run.stats.ProfilesDroppedByRecorder),
                static_cast<unsigned long long>(run.stats.BytesWritten), run.stats.WriteFailures);
  std::printf("\n");
}

// ---- playback ----

// A PURE_PROFILE file of 1024 points: the header, then records whose first
// eight bytes are their index.
uint64_t WritePlaybackFile(const std::string &path, uint64_t nRecords) {
  const unsigned char header[HEADER_BYTES] = {0x80, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x04, 0x00};
  std::vector<unsigned char> data(header, header + HEADER_BYTES);
  data.resize(HEADER_BYTES + nRecords * PURE_BYTES);
  for (uint64_t i = 0; i < nRecords; ++i) {
    unsigned char *p = data.data() + HEADER_BYTES + i * PURE_BYTES;
    for (uint32_t j = 8; j < PURE_BYTES; ++j)
      p[j] = static_cast<unsigned char>(i + j);
    std::memcpy(p, &i, sizeof(i));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    Fail("cannot write the playback file");
  ::close(fd);
  return data.size();
}

// Bytes read by plain read() in 1 MiB calls.
uint64_t ReadPlain(const std::string &path) {
  std::vector<unsigned char> chunk(CHUNK);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    Fail("cannot open the playback file");
  uint64_t nTotal = 0;
  for (ssize_t n; (n = ::read(fd, chunk.data(), CHUNK)) > 0;)
    nTotal += static_cast<uint64_t>(n);
  ::close(fd);
  return nTotal;
}

// Records played back; every record is checked for its index.
uint64_t ReadLibrary(DeviceHandle h, const std::string &path, uint64_t nRecords) {
  PartialProfile partial{};
  int nConfig = 0, nScanner = 0;
  unsigned int nRearrangement = 0;
  const int nLoaded = s_LoadProfiles(h, path.c_str(), &partial, &nConfig, &nScanner, &nRearrangement);
  if (nLoaded != static_cast<int>(nRecords) || nConfig != PURE_PROFILE || partial.PointCount != 1024)
    Fail("s_LoadProfiles answered an unexpected count or configuration", nLoaded);
  std::vector<unsigned char> buffer(PURE_BYTES);
  uint64_t nRead = 0;
  int nResult;
  while ((nResult = s_GetActualProfile(h, buffer.data(), PURE_BYTES, PURE_PROFILE, nullptr)) ==
         static_cast<int>(PURE_BYTES)) {
    uint64_t nIndex;
    std::memcpy(&nIndex, buffer.data(), sizeof(nIndex));
    if (nIndex != nRead)
      Fail("a record came back out of place", static_cast<long>(nRead));
    ++nRead;
  }
  if (nResult != ERROR_TRANSFER_END_OF_FILE)
    Fail("s_GetActualProfile failed", nResult);
  s_LoadProfiles(h, nullptr, nullptr, nullptr, nullptr, nullptr);
  return nRead;
}

void PrintTimes(const char *pName, std::vector<double> seconds, uint64_t nBytes) {
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-40s min %7.2f ms  median %7.2f ms  %8.1f MB/s at the median\n", pName, seconds.front() * 1e3,
              Median(seconds) * 1e3, nBytes / Median(seconds) / 1e6);
}

// ---- sections ----

// Where the files go and what every recording writes.
struct SRun {
  std::string recordPath;
  std::string rawPath;
  uint64_t nFrames = 0;
  uint64_t nBytes = 0; // bytes of a file of nFrames records
  bool bAllChecked = true;
  // On a virtual machine that hands free memory back to its host, a write
  // that follows a pause pays for getting the memory back, one that follows
  // the removal of a file of its size does not: an untimed write just before
  // each file measurement lets them all start alike.
  void Warm() const { RawWrite(rawPath, nBytes); }
};

// The scanner's period is shutter plus idle time in 10 us units.
unsigned int PeriodOf(unsigned int nRate) { return std::max(2u, 100000 / std::max(1u, nRate)); }

// Profiles per second received while the save ran.
double ReceivedRate(const SWrite &paced) { return paced.dReceiving > 0 ? paced.nReceived / paced.dReceiving : 0; }

SWrite Paced(SRun &run, unsigned int nPeriod) {
  run.Warm();
  const SWrite paced = Record(run.recordPath, run.nFrames, true, nPeriod / 2, nPeriod - nPeriod / 2);
  char name[40];
  std::snprintf(name, sizeof(name), "library: %u profiles/s", 100000 / nPeriod);
  PrintWrite(name, paced);
  std::printf("  received while saving: %.0f profiles/s\n", ReceivedRate(paced));
  run.bAllChecked = run.bAllChecked && paced.bChecked;
  return paced;
}

void Throughput(SRun &run, int nRuns, unsigned int nPeriod) {
  std::printf("\nrecording: %llu PROFILE frames of 1024 points (%u bytes), %llu bytes a file, %d runs, fsync'ed\n",
              static_cast<unsigned long long>(run.nFrames), FRAME_BYTES, static_cast<unsigned long long>(run.nBytes),
              nRuns);
  const unsigned int nPacedRate = 100000 / nPeriod;
  std::vector<double> raw[2], running[2], streamOnly;
  uint64_t nDroppedRunning = 0, nDroppedPaced = 0;
  for (int r = 0; r < nRuns; ++r) {
    run.Warm();
    const SWrite reference = RawWrite(run.rawPath, run.nBytes);
    PrintWrite("reference: write() 1 MiB", reference);
    const SWrite stream = Record("", run.nFrames, false, 1, 0);
    PrintWrite("stream alone, no file", stream);
    run.Warm();
    const SWrite recorded = Record(run.recordPath, run.nFrames, false, 1, 0);
    PrintWrite("library: free-running", recorded);
    const SWrite paced = Paced(run, nPeriod);
    for (int t = 0; t < 2; ++t) {
      raw[t].push_back(reference.nBytes / (t ? reference.dSynced : reference.dWritten));
      running[t].push_back(recorded.nBytes / (t ? recorded.dSynced : recorded.dWritten));
    }
    streamOnly.push_back(stream.nBytes / stream.dWritten);
    run.bAllChecked = run.bAllChecked && recorded.bChecked;
    nDroppedRunning += recorded.stats.ProfilesDroppedByRecorder;
    nDroppedPaced += paced.stats.ProfilesDroppedByRecorder;
  }
  std::printf("median MB/s of the stream alone (the most a recording can reach here): %.1f\n",
              Median(streamOnly) / 1e6);
  for (int t = 0; t < 2; ++t)
    std::printf("median MB/s %-19s reference %8.1f  free-running recording %8.1f  recording / reference %.2f\n",
                t ? "with fsync:" : "to the last write:", Median(raw[t]) / 1e6, Median(running[t]) / 1e6,
                Median(running[t]) / Median(raw[t]));
  std::printf("profiles dropped by the recorder in all runs: free-running %llu, %u profiles/s (%.0f MB/s) %llu; "
              "files %s\n",
              static_cast<unsigned long long>(nDroppedRunning), nPacedRate, nPacedRate * double(FRAME_BYTES) / 1e6,
              static_cast<unsigned long long>(nDroppedPaced), run.bAllChecked ? "consistent" : "NOT CONSISTENT");
}

// The S400 scanner's rate, the unit of the headroom figures.
constexpr double S400_RATE = 500;
// Scanner periods (10 us units) the search climbs through: 1000 to 12500
// profiles/s.
constexpr unsigned int kSearchPeriods[] = {100, 50, 40, 33, 25, 20, 16, 14, 12, 10, 8};

void Headroom(SRun &run, int nRuns, int nSearchRuns, unsigned int nPeriod) {
  const unsigned int nRate = 100000 / nPeriod;
  std::printf("\nheadroom: PROFILE frames of 1024 points, %llu a recording, scanner paced\n",
              static_cast<unsigned long long>(run.nFrames));
  std::string drops;
  uint64_t nTotal = 0, nLostOnBus = 0;
  for (int r = 0; r < nRuns; ++r) {
    const SWrite paced = Paced(run, nPeriod);
    drops += (r ? " " : "") + std::to_string(paced.stats.ProfilesDroppedByRecorder);
    nTotal += paced.stats.ProfilesDroppedByRecorder;
    nLostOnBus += paced.stats.ProfilesLostOnBus;
  }
  if (nRuns > 0)
    std::printf("headroom: dropped at %u profiles/s (%.1fx S400) in %d runs: %s (total %llu of %llu, lost on the bus "
                "%llu)\n",
                nRate, nRate / S400_RATE, nRuns, drops.c_str(), static_cast<unsigned long long>(nTotal),
                static_cast<unsigned long long>(run.nFrames * static_cast<uint64_t>(nRuns)),
                static_cast<unsigned long long>(nLostOnBus));
  if (nSearchRuns <= 0)
    return;
  // The search climbs until a rate drops profiles. The rate the scanner
  // reached is given too: where the stream alone falls behind (frames lost
  // on the bus), the recorder was not asked for the full rate.
  unsigned int nBest = 0;
  double dBestReceived = 0;
  const char *pEnd = "no faster rate was tried";
  for (const unsigned int nSearchPeriod : kSearchPeriods) {
    const unsigned int nSearchRate = 100000 / nSearchPeriod;
    bool bClean = true;
    double dReceived = nSearchRate;
    for (int r = 0; r < nSearchRuns && bClean; ++r) {
      const SWrite paced = Paced(run, nSearchPeriod);
      bClean = paced.stats.ProfilesDroppedByRecorder == 0;
      dReceived = std::min(dReceived, ReceivedRate(paced));
    }
    if (!bClean) {
      std::printf("headroom: first rate with drops: %u profiles/s (%.1fx S400)\n", nSearchRate,
                  nSearchRate / S400_RATE);
      pEnd = "the next rate dropped profiles";
      break;
    }
    nBest = nSearchRate;
    dBestReceived = dReceived;
  }
  std::printf("headroom: highest paced rate with 0 drops: %u profiles/s = %.1fx S400 (%d runs each, received at least "
              "%.0f profiles/s; %s)\n",
              nBest, nBest / S400_RATE, nSearchRuns, dBestReceived, pEnd);
}

void Playback(const std::string &directory, uint64_t nPlaybackMiB, int nRuns) {
  const std::string playPath = directory + "/play.vks";
  const uint64_t nRecords = nPlaybackMiB * CHUNK / PURE_BYTES;
  const uint64_t nFileBytes = WritePlaybackFile(playPath, nRecords);
  ReadPlain(playPath);
  const int nPlayRuns = std::max(nRuns, 9);
  std::printf("\nplayback: %llu PURE_PROFILE records of %u bytes, %llu bytes, page cache warm, %d runs\n",
              static_cast<unsigned long long>(nRecords), PURE_BYTES, static_cast<unsigned long long>(nFileBytes),
              nPlayRuns);
  std::vector<double> plain, library;
  DeviceHandle h = s_CreateVKSFirewire();
  for (int r = 0; r < nPlayRuns; ++r) {
    double dStart = Now();
    if (ReadPlain(playPath) != nFileBytes)
      Fail("read() returned a different size");
    plain.push_back(Now() - dStart);
    dStart = Now();
    if (ReadLibrary(h, playPath, nRecords) != nRecords)
      Fail("playback returned a different record count");
    library.push_back(Now() - dStart);
  }
  s_DelDevice(h);
  Remove(playPath);
  PrintTimes("reference: read() 1 MiB", plain, nFileBytes);
  PrintTimes("library: LoadProfiles + GetActualProfile", library, nFileBytes);
  std::printf("playback library / reference (bytes/s at the medians): %.2f\n", Median(plain) / Median(library));
}

} // namespace

int main(int argc, char **argv) {
  uint64_t nFrames = 8000;
  int nRuns = 3;
  uint64_t nPlaybackMiB = 64;
  unsigned int nPacedRate = 5000;
  int nHeadroomRuns = 5;
  int nSearchRuns = 2;
  std::string sections = "throughput,headroom,playback";
  std::string base = ".";
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 == argc)
      Fail("an option without its value");
    if (option == "--frames")
      nFrames = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--runs")
      nRuns = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--dir")
      base = argv[i + 1];
    else if (option == "--playback-mib")
      nPlaybackMiB = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--rate")
      nPacedRate = static_cast<unsigned int>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--headroom-runs")
      nHeadroomRuns = std::max(0, std::atoi(argv[i + 1]));
    else if (option == "--search-runs")
      nSearchRuns = std::max(0, std::atoi(argv[i + 1]));
    else if (option == "--sections")
      sections = argv[i + 1];
    else if (option == "--memory-mib")
      g_MemoryMiB = static_cast<unsigned int>(std::strtoul(argv[i + 1], nullptr, 10));
    else
      Fail("unknown option; use --frames N --runs R --dir D --playback-mib M --rate PROFILES_PER_SECOND "
           "--headroom-runs H --search-runs S --sections throughput,headroom,playback --memory-mib M");
  }
  const auto Wanted = [&](const char *pSection) {
    return ("," + sections + ",").find(std::string(",") + pSection + ",") != std::string::npos;
  };
  const unsigned int nPeriod = PeriodOf(nPacedRate);
  std::string directory = base + "/record-bench-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr)
    Fail("cannot create a directory in --dir");
  char real[PATH_MAX];
  if (::realpath(directory.c_str(), real) != nullptr)
    directory = real;
  g_Directory = directory;
  std::printf("files in %s, file system %s\n", directory.c_str(), FileSystemName(directory));
#ifdef VKS_RECORDING_MEMORY_DEFAULT_MIB
  std::printf("recorder memory: %u MiB\n", g_MemoryMiB != 0 ? g_MemoryMiB : VKS_RECORDING_MEMORY_DEFAULT_MIB);
#else
  if (g_MemoryMiB != 0)
    Fail("this library has no VKS_SetRecordingMemory (--memory-mib)");
  std::printf("recorder memory: a double buffer\n");
#endif
  PrintLoad("at the start");
  SRun run;
  run.recordPath = directory + "/record.vks";
  run.rawPath = directory + "/raw.bin";
  run.nFrames = nFrames;
  run.nBytes = HEADER_BYTES + nFrames * FRAME_BYTES;
  if (Wanted("throughput"))
    Throughput(run, nRuns, nPeriod);
  if (Wanted("headroom"))
    Headroom(run, nHeadroomRuns, nSearchRuns, nPeriod);
  if (Wanted("playback"))
    Playback(directory, nPlaybackMiB, nRuns);
  ::rmdir(directory.c_str());
  PrintLoad("at the end");
  return run.bAllChecked ? 0 : 2;
}
