// vks4100-sim: serves simulated IEEE 1394 scanners in a bus directory until
// it is interrupted.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "SerialScanner.h"
#include "SimBus.h"
#include "SimErrors.h"
#include "TcpBridge.h"

using namespace vkssim;

namespace {

// Printed to standard output for --help and to standard error after a bad option. The defaults in
// it are plain text, so a changed default in SFaults or the scanner settings has to be changed
// here as well.
const char USAGE[] = "Usage: vks4100-sim [options]\n"
                     "\n"
                     "Serves simulated IEEE 1394 laser line profile scanners on a bus directory,\n"
                     "one Unix-domain socket per device, until SIGINT or SIGTERM. Prints one line\n"
                     "\"serving <path>\" per device, then \"ready\".\n"
                     "\n"
                     "Bus:\n"
                     "  --bus-dir DIR              bus directory (default: $VKS_BUS_DIR, else\n"
                     "                             /tmp/vks-ieee1394)\n"
                     "  --scanners N               number of scanners (default 1)\n"
                     "  --other-device             add a device of the same interface class that is\n"
                     "                             no scanner\n"
                     "Scanner:\n"
                     "  --name TEXT                device name (default \"VKS4100-100 v17-3F\")\n"
                     "  --type 100|25              the device name of that scanner type\n"
                     "  --serial N                 serial number of the first scanner (default\n"
                     "                             0x00C0FFEE); further scanners count up\n"
                     "  --resolutions LIST         up to five entries for the modes 2 to 6, comma\n"
                     "                             separated: points per profile (64 bytes each) or\n"
                     "                             a whole word 0xBBBBPPPP (bytes per point, points);\n"
                     "                             modes without an entry are absent\n"
                     "  --unit-spec N              IIDC unit specification (default 0x00A02D)\n"
                     "  --unit-version N           IIDC unit version (default 0x000102)\n"
                     "  --features-hi N            presence bits of 0xF0F00800.. (default 0xD9E80000)\n"
                     "  --features-lo N            presence bits of 0xF0F00880.. (default 0xB0000000)\n"
                     "  --max-speed 1|2|4          S100, S200 or S400 (default 4)\n"
                     "  --packet-unit N            bytes per packet come in multiples of N (default 2)\n"
                     "Faults (for every scanner):\n"
                     "  --name-leaf-length N       length field of the device-name text leaf\n"
                     "  --timeouts N               the next N register accesses time out (error 121)\n"
                     "  --errors N[:CODE]          then N register accesses fail with CODE\n"
                     "                             (default 31)\n"
                     "  --fail-register ADDR[:CODE]  every access to ADDR fails with CODE (default\n"
                     "                             487); may be repeated\n"
                     "  --no-mode2-size            the maximum image size of mode 2 (0xF0E00200)\n"
                     "                             cannot be read\n"
                     "  --override-register ADDR:VALUE  every read of ADDR gives VALUE, whatever\n"
                     "                             is written (e.g. 0xF0E00244:0, no bytes per\n"
                     "                             packet in mode 2; 0xF0E0020C:0xFFFFFFFF, a\n"
                     "                             broken image size); may be repeated\n"
                     "  --hang-up N                the next N requests get no answer: the\n"
                     "                             connection is closed\n"
                     "  --remove-after N           the scanner leaves the bus after N requests\n"
                     "  --answer-delay MS          every answer waits MS milliseconds\n"
                     "Streaming (for every scanner):\n"
                     "  --no-bus-limit             frames come as fast as shutter and idle time\n"
                     "                             allow, not limited by the bus bandwidth\n"
                     "  --receive-timeout MS       a queued buffer waits MS milliseconds for a\n"
                     "                             frame before error 121 (default 500)\n"
                     "  --drop-frames N            the next N frames are lost on the bus\n"
                     "  --buffer-timeouts N        the next N queued buffers time out at once\n"
                     "  --short-frames N[:BYTES]   every N-th frame arrives cut short, without\n"
                     "                             error: only its first BYTES bytes (default 0,\n"
                     "                             an empty frame)\n"
                     "  --remove-after-frames N    the scanner leaves the bus after N frames\n"
                     "  --cmm-delay N              a write of the CMM trigger register shows in\n"
                     "                             the profiles after the next N (default 3)\n"
                     "Serial scanners (after the IEEE 1394 ones; --scanners 0 for none of those):\n"
                     "  --serial-scanner[=FAULTS]  one more scanner on a pseudo-terminal; prints\n"
                     "                             \"serial-port <path>\" before \"ready\"; may be\n"
                     "                             repeated. FAULTS, comma separated: silent,\n"
                     "                             garbage, garbled, split, burst[:N],\n"
                     "                             short-frames, long-frames, errors[:CODE],\n"
                     "                             vanish-after:N. SIGUSR1 makes every serial\n"
                     "                             port vanish\n"
                     "Other:\n"
                     "  --tcp                      also serve each device on a loopback TCP port,\n"
                     "                             named in <socket>.tcp (for Windows programs)\n"
                     "  --verbose                  print every request to standard error\n"
                     "  --help                     this text\n"
                     "\n"
                     "Numbers may be decimal or hexadecimal (0x...).\n";

// What the command line asks for beyond the scanner settings, collected first and then applied to
// each scanner in turn. The counts are therefore per scanner: --drop-frames 3 with two scanners
// loses three frames on each.
struct SFaults {
  int nTimeouts = 0;
  int nErrors = 0;
  uint32_t nErrorCode = SIM_ERROR_GEN_FAILURE;
  // Pairs of register address and error code; the list below pairs an address with the value read
  // there.
  std::vector<std::pair<uint32_t, uint32_t>> FailRegisters;
  std::vector<std::pair<uint32_t, uint32_t>> OverrideRegisters;
  uint32_t nHangUps = 0;
  uint32_t nRemoveAfter = 0;
  uint32_t nAnswerDelayMs = 0;
  bool bNoBusLimit = false;
  // Handed to the stream even when the option is absent, so this value and not the default in
  // CStreamModel takes effect.
  uint32_t nReceiveTimeoutMs = 500;
  uint32_t nDropFrames = 0;
  uint32_t nBufferTimeouts = 0;
  uint32_t nShortEvery = 0;
  uint32_t nShortBytes = 0;
  uint32_t nRemoveAfterFrames = 0;
  uint32_t nCmmDelay = DEFAULT_CMM_DELAY;
};

// Accepts a text only if all of it is one number that fits 32 bits; *pValue keeps its old value
// otherwise. Base 0 lets the prefix choose the base, so 0x10 gives 16 and 010 gives 8. A leading
// minus is refused up front because strtoull would accept it and wrap the result.
bool ParseNumber(const std::string &text, uint32_t *pValue) {
  if (text.empty() || text[0] == '-')
    return false;
  char *pEnd = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  unsigned long long nValue = std::strtoull(text.c_str(), &pEnd, 0);
  // pEnd must have reached the end: "12x" stops at the x and is refused, as is "0x100000000" for
  // its size.
  if (errno != 0 || *pEnd != '\0' || nValue > 0xFFFFFFFFull)
    return false;
  *pValue = static_cast<uint32_t>(nValue);
  return true;
}

// "A[:B]" with B optional.
bool ParsePair(const std::string &text, uint32_t *pFirst, uint32_t *pSecond) {
  const size_t nColon = text.find(':');
  // Without a colon *pSecond is left alone, so the caller puts the default there before the call.
  if (nColon == std::string::npos)
    return ParseNumber(text, pFirst);
  // "5:" is refused because its second part is empty, and "1:2:3" because "2:3" is no number. The
  // first value may already be stored when the second one fails.
  return ParseNumber(text.substr(0, nColon), pFirst) && ParseNumber(text.substr(nColon + 1), pSecond);
}

bool ParseResolutions(const std::string &text, uint32_t *pTable) {
  // Entries that the list does not reach stay 0, which marks their modes as absent.
  for (int i = 0; i < 5; ++i)
    pTable[i] = 0;
  size_t nStart = 0;
  // The <= gives a trailing comma one more round with an empty entry, which ParseNumber refuses;
  // an empty list fails the same way. After the last entry nStart is text.size() + 1 and the loop
  // ends.
  for (int i = 0; nStart <= text.size(); ++i) {
    size_t nComma = text.find(',', nStart);
    if (nComma == std::string::npos)
      nComma = text.size();
    uint32_t nValue = 0;
    // The test for a sixth entry comes before the store below, which would otherwise write past
    // the five places of the table.
    if (i == 5 || !ParseNumber(text.substr(nStart, nComma - nStart), &nValue) || nValue == 0)
      return false;
    // A value that fits 16 bits is a number of points and gets 0x40, or 64, bytes per point in the
    // upper half: 1280 is 0x500 and becomes 0x00400500. A larger one, such as 0x00200280, is taken
    // as the whole word.
    pTable[i] = nValue > 0xFFFFu ? nValue : 0x00400000u | nValue;
    nStart = nComma + 1;
  }
  return true;
}

// Gives exit status 2 for a bad command line; failures while starting the devices give 1.
int Usage(const std::string &problem) {
  std::fprintf(stderr, "vks4100-sim: %s\n\n%s", problem.c_str(), USAGE);
  return 2;
}

} // namespace

// Reads all options, blocks the signals, builds the devices with their faults, opens the TCP ports
// if asked, announces the result and then waits for a signal. Options are only collected in the
// first step, so their order matters just where two set the same value, as --name and --type do:
// the later one wins.
int main(int argc, char **argv) {
  SScannerSettings settings;
  SFaults faults;
  std::string directory = BusDirectoryFromEnvironment();
  uint32_t nScanners = 1;
  bool bOtherDevice = false;
  bool bVerbose = false;
  bool bTcp = false;
  std::vector<SSerialFaults> serialScanners;

  // Options that stand alone are handled first and go on to the next round. Those that get past
  // them take the following argument as their value, whatever it looks like.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (option == "--other-device") {
      bOtherDevice = true;
      continue;
    }
    if (option == "--no-mode2-size") {
      // Goes into the same list as --fail-register, so both reach the registers in one loop later
      // on.
      faults.FailRegisters.emplace_back(0xF0E00200u, SIM_ERROR_INVALID_ADDRESS);
      continue;
    }
    if (option == "--tcp") {
      bTcp = true;
      continue;
    }
    if (option == "--verbose") {
      bVerbose = true;
      continue;
    }
    if (option == "--no-bus-limit") {
      faults.bNoBusLimit = true;
      continue;
    }
    // The faults are joined with an equals sign and not given as the next argument, because they
    // are optional. rfind from position 0 tests for the prefix only.
    if (option == "--serial-scanner" || option.rfind("--serial-scanner=", 0) == 0) {
      SSerialFaults serialFaults;
      std::string problem;
      // "--serial-scanner" has 16 characters, so a longer option carries its faults from position
      // 17, behind the equals sign. Both "--serial-scanner" and "--serial-scanner=" give an empty
      // text.
      if (!ParseSerialFaults(option.size() > 16 ? option.substr(17) : std::string(), &serialFaults, &problem))
        return Usage(problem);
      serialScanners.push_back(serialFaults);
      continue;
    }
    // This comes before the names are compared, so an unknown option at the very end is reported
    // as one without a value.
    if (i + 1 >= argc)
      return Usage("missing value of " + option);
    const std::string value = argv[++i];
    uint32_t nValue = 0, nSecond = 0;
    // Each branch below sets this or leaves it true. A branch may store a value before it is
    // refused, which has no effect because the program then ends with the usage text.
    bool bOk = true;
    if (option == "--bus-dir") {
      directory = value;
      bOk = !value.empty();
    } else if (option == "--scanners") {
      // 0 is allowed, for a run with serial scanners or the other device alone.
      bOk = ParseNumber(value, &nScanners) && nScanners <= 63;
    } else if (option == "--name") {
      settings.DeviceName = value;
      bOk = !value.empty() && value.size() <= 400;
    } else if (option == "--type") {
      bOk = value == "100" || value == "25";
      settings.DeviceName = DeviceNameOfType(std::atoi(value.c_str()));
    } else if (option == "--serial") {
      bOk = ParseNumber(value, &settings.SerialNumber);
    } else if (option == "--resolutions") {
      bOk = ParseResolutions(value, settings.ResolutionTable);
    } else if (option == "--unit-spec") {
      // The limit keeps the number within 24 bits; the unit version below has the same one.
      bOk = ParseNumber(value, &settings.UnitSpecification) && settings.UnitSpecification <= 0xFFFFFFu;
    } else if (option == "--unit-version") {
      bOk = ParseNumber(value, &settings.UnitVersion) && settings.UnitVersion <= 0xFFFFFFu;
    } else if (option == "--features-hi") {
      bOk = ParseNumber(value, &settings.FeatureHi);
    } else if (option == "--features-lo") {
      bOk = ParseNumber(value, &settings.FeatureLo);
    } else if (option == "--max-speed") {
      bOk = ParseNumber(value, &settings.MaxSpeed) &&
            (settings.MaxSpeed == 1 || settings.MaxSpeed == 2 || settings.MaxSpeed == 4);
    } else if (option == "--packet-unit") {
      bOk = ParseNumber(value, &settings.PacketUnit) && settings.PacketUnit >= 1 && settings.PacketUnit <= 1024;
    } else if (option == "--name-leaf-length") {
      bOk = ParseNumber(value, &nValue) && nValue <= 0xFFFF;
      settings.NameLeafLength = static_cast<int>(nValue);
    } else if (option == "--timeouts") {
      bOk = ParseNumber(value, &nValue);
      faults.nTimeouts = static_cast<int>(nValue);
    } else if (option == "--errors") {
      // The default code has to be in place before ParsePair, which leaves it there when the value
      // has no colon: "3" means three failures with SIM_ERROR_GEN_FAILURE, "3:995" three with
      // error 995.
      nSecond = SIM_ERROR_GEN_FAILURE;
      bOk = ParsePair(value, &nValue, &nSecond) && nSecond != 0;
      faults.nErrors = static_cast<int>(nValue);
      faults.nErrorCode = nSecond;
    } else if (option == "--fail-register") {
      nSecond = SIM_ERROR_INVALID_ADDRESS;
      bOk = ParsePair(value, &nValue, &nSecond) && nSecond != 0;
      faults.FailRegisters.emplace_back(nValue, nSecond);
    } else if (option == "--override-register") {
      // The colon is required here. Without this test ParsePair would accept a lone address and
      // the override would quietly become 0.
      bOk = value.find(':') != std::string::npos && ParsePair(value, &nValue, &nSecond);
      faults.OverrideRegisters.emplace_back(nValue, nSecond);
    } else if (option == "--hang-up") {
      bOk = ParseNumber(value, &faults.nHangUps);
    } else if (option == "--remove-after") {
      bOk = ParseNumber(value, &faults.nRemoveAfter);
    } else if (option == "--answer-delay") {
      bOk = ParseNumber(value, &faults.nAnswerDelayMs) && faults.nAnswerDelayMs <= 600000;
    } else if (option == "--receive-timeout") {
      // 0 is refused because a buffer would then time out in the first Advance that has no frame
      // for it.
      bOk = ParseNumber(value, &faults.nReceiveTimeoutMs) && faults.nReceiveTimeoutMs > 0 &&
            faults.nReceiveTimeoutMs <= 600000;
    } else if (option == "--drop-frames") {
      bOk = ParseNumber(value, &faults.nDropFrames);
    } else if (option == "--buffer-timeouts") {
      bOk = ParseNumber(value, &faults.nBufferTimeouts);
    } else if (option == "--short-frames") {
      // N must be at least 1, since 0 means no shortening in the stream model; leaving the option
      // out does that. Without a colon nShortBytes stays 0 and the frames arrive empty.
      bOk = ParsePair(value, &faults.nShortEvery, &faults.nShortBytes) && faults.nShortEvery > 0;
    } else if (option == "--remove-after-frames") {
      bOk = ParseNumber(value, &faults.nRemoveAfterFrames);
    } else if (option == "--cmm-delay") {
      bOk = ParseNumber(value, &faults.nCmmDelay) && faults.nCmmDelay <= 0xFFFFFFu;
    } else {
      return Usage("unknown option " + option);
    }
    // The one check for all options with a value, so a new branch only has to set bOk.
    if (!bOk)
      return Usage("bad value \"" + value + "\" of " + option);
  }

  // The signals that end the simulator are taken by sigwait alone; the
  // serving threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked as well, since its default action would end the process instead of reaching the loop
  // at the end of main.
  sigaddset(&signals, SIGUSR1);
  // This has to come before the bus, the serial scanners and the bridge are made, because a thread
  // takes over the mask in force when it is created. A signal that arrives during the start stays
  // pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  CSimBus bus(directory);
  // The other device comes last: with two scanners and --other-device, n is 0 and 1 for the
  // scanners and 2 for it.
  for (uint32_t n = 0; n < nScanners + (bOtherDevice ? 1 : 0); ++n) {
    std::string error;
    const bool bScanner = n < nScanners;
    SScannerSettings deviceSettings = bScanner ? settings : OtherDeviceSettings();
    // Counts up from the first number, so the default 0x00C0FFEE is followed by 0x00C0FFEF.
    if (bScanner)
      deviceSettings.SerialNumber = settings.SerialNumber + n;
    CSimDevice *pDevice = bus.AddDevice(deviceSettings, &error);
    if (pDevice == nullptr) {
      std::fprintf(stderr, "vks4100-sim: %s\n", error.c_str());
      return 1;
    }
    pDevice->SetVerbose(bVerbose);
    // The other device gets the verbose setting but none of the faults below.
    if (!bScanner)
      continue;
    for (const auto &failure : faults.FailRegisters)
      pDevice->Registers().FailRegister(failure.first, failure.second);
    for (const auto &override : faults.OverrideRegisters)
      pDevice->Registers().OverrideRegister(override.first, override.second);
    // The time-outs are handed over before the errors, in the order that the usage text gives for
    // them.
    if (faults.nTimeouts > 0)
      pDevice->Driver().FailNextAccesses(static_cast<uint32_t>(faults.nTimeouts), SIM_ERROR_SEM_TIMEOUT);
    if (faults.nErrors > 0)
      pDevice->Driver().FailNextAccesses(static_cast<uint32_t>(faults.nErrors), faults.nErrorCode);
    pDevice->HangUpNextRequests(faults.nHangUps);
    pDevice->RemoveAfterRequests(faults.nRemoveAfter);
    pDevice->SetAnswerDelay(faults.nAnswerDelayMs);
    // The stream settings are passed on without a test, because 0 stands for no fault in each of
    // the counts: no lost or timed-out buffers, whole frames and a scanner that stays on the bus.
    pDevice->Stream().SetBusLimit(!faults.bNoBusLimit);
    pDevice->Stream().SetReceiveTimeout(faults.nReceiveTimeoutMs);
    pDevice->Stream().DropNextFrames(faults.nDropFrames);
    pDevice->Stream().TimeOutNextBuffers(faults.nBufferTimeouts);
    pDevice->Stream().ShortenFrames(faults.nShortEvery, faults.nShortBytes);
    pDevice->Stream().RemoveAfterFrames(faults.nRemoveAfterFrames);
    pDevice->Stream().SetCmmDelay(faults.nCmmDelay);
  }
  // Serial scanners: the same register model and its faults; their serial
  // numbers go on from the IEEE 1394 scanners'.
  std::vector<std::unique_ptr<CSerialScanner>> serial;
  for (size_t n = 0; n < serialScanners.size(); ++n) {
    SScannerSettings serialSettings = settings;
    // With two scanners from serial number 100, the first serial scanner gets 102. The other
    // device takes no number from this row.
    serialSettings.SerialNumber = settings.SerialNumber + nScanners + static_cast<uint32_t>(n);
    // Held by pointer, so that a scanner stays at its address while the vector grows.
    serial.push_back(std::make_unique<CSerialScanner>(serialSettings, serialScanners[n]));
    CSerialScanner &scanner = *serial.back();
    scanner.SetVerbose(bVerbose);
    // Of the faults in SFaults only those of the registers apply here; the faults of the serial
    // line came in through the constructor.
    for (const auto &failure : faults.FailRegisters)
      scanner.Registers().FailRegister(failure.first, failure.second);
    for (const auto &override : faults.OverrideRegisters)
      scanner.Registers().OverrideRegister(override.first, override.second);
    std::string error;
    // Started after its faults are set, so that they already hold for the first request.
    if (!scanner.Start(&error)) {
      std::fprintf(stderr, "vks4100-sim: %s\n", error.c_str());
      return 1;
    }
  }
  // Declared after the bus and the serial scanners and so destroyed before them: its ports stop
  // accepting while the devices still exist.
  CTcpBridge bridge;
  // Runs over every device of the bus, the one that is no scanner included; serial scanners get no
  // port. All of them are added before the bridge starts, as its thread reads the list without a
  // lock.
  for (size_t n = 0; bTcp && n < bus.DeviceCount(); ++n) {
    std::string error;
    if (!bridge.AddDevice(bus.Device(n).Path(), &error)) {
      std::fprintf(stderr, "vks4100-sim: %s\n", error.c_str());
      return 1;
    }
  }
  std::string bridgeError;
  if (bTcp && !bridge.Start(&bridgeError)) {
    std::fprintf(stderr, "vks4100-sim: %s\n", bridgeError.c_str());
    return 1;
  }
  // Nothing is announced until every part has started, so a program that has read "ready" can rely
  // on the paths printed before it.
  for (size_t n = 0; n < bus.DeviceCount(); ++n)
    std::printf("serving %s\n", bus.Device(n).Path().c_str());
  for (const auto &scanner : serial)
    std::printf("serial-port %s\n", scanner->Path().c_str());
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks, so without the flush a waiting program might not see
  // "ready" while this one sleeps in sigwait.
  std::fflush(stdout);

  int nSignal = 0;
  // SIGUSR1 makes the serial ports vanish and waiting goes on; one of the other three signals, or
  // a failure of sigwait, ends the loop.
  while (sigwait(&signals, &nSignal) == 0 && nSignal == SIGUSR1)
    for (const auto &scanner : serial)
      scanner->Vanish();
  // Returning runs the destructors, which stop the bridge and remove its port files.
  return 0;
}
