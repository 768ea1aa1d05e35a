#pragma once
// A broken device between the library and a simulated scanner: it serves the
// scanner's socket under the same name in a bus directory of its own (the one
// the library finds through VKS_BUS_DIR while the proxy lives), forwards
// every request to the scanner unchanged and mangles the scanner's answers as
// the test chooses: request answers on the one-request connections, or frames
// (answers with error 0 and output bytes) on the transfer connection.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace faults {

enum class EMangle {
  PassThrough,
  WrongSize,   // the output-size field is off by the delta; the bytes are kept
  Truncate,    // the header and half the output, then the connection is closed
  Trickle,     // the answer one byte at a time, TRICKLE_INTERVAL_MS apart
  Silence,     // no answer at all; the connection stays open
  GarbageKeep, // the output bytes replaced by a fixed pattern, size kept
  GarbageShort // half as many output bytes, all of the pattern, size field to match
};

enum class ETarget { Requests, Frames };

// Each byte comes within one read's wait; a whole register answer (16 bytes)
// takes far longer than the request deadline.
constexpr int TRICKLE_INTERVAL_MS = 300;
// The byte that replaces every output byte of a garbage answer.
constexpr uint8_t GARBAGE_BYTE = 0xA5;

class CBrokenDeviceProxy {
public:
  // Serves the device at devicePath; VKS_BUS_DIR names the proxy's directory
  // until the proxy is destroyed, then its previous value again.
  explicit CBrokenDeviceProxy(const std::string &devicePath);
  // Ends every connection and joins every thread.
  ~CBrokenDeviceProxy();
  CBrokenDeviceProxy(const CBrokenDeviceProxy &) = delete;
  CBrokenDeviceProxy &operator=(const CBrokenDeviceProxy &) = delete;

  // From now on the answers of target are mangled: the first nSkip of them
  // pass, then nCount (0: all) are mangled. nSizeDelta is WrongSize's error.
  // nAddress other than 0: only answers to register requests of that
  // address (as the request record carries it) count.
  void Break(EMangle mangle, ETarget target, uint32_t nSkip = 0, uint32_t nCount = 0, int32_t nSizeDelta = 0,
             uint32_t nAddress = 0);
  // Everything passes again (connections opened later; a connection that is
  // already trickling or silent stays so).
  void Heal() { Break(EMangle::PassThrough, ETarget::Requests); }

  const std::string &Directory() const { return m_Directory; }
  bool Serving() const { return m_nListen >= 0; }
  // Frames passed on unchanged, and answers of the target mangled.
  uint64_t FramesForwarded() const { return m_FramesForwarded.load(); }
  uint64_t Mangled() const { return m_Mangled.load(); }

private:
  struct SRelay;
  struct SRule {
    EMangle Mangle = EMangle::PassThrough;
    ETarget Target = ETarget::Requests;
    uint32_t nSkip = 0;
    uint32_t nCount = 0;
    int32_t nSizeDelta = 0;
    uint32_t nAddress = 0;
  };

  void Accept();
  void Relay(SRelay *pRelay);
  // The mangling of the next answer of the given kind, to a request of
  // nAddress (0: no register request), and counts it.
  EMangle Decide(bool bFrame, uint32_t nAddress, int32_t *pSizeDelta);
  void ReapFinished();

  std::string m_DevicePath;
  std::string m_Directory;
  std::string m_Path;
  std::string m_PreviousBusDirectory;
  bool m_bHadBusDirectory = false;
  int m_nListen = -1;
  int m_nWake[2] = {-1, -1};
  std::atomic<bool> m_bStop{false};

  std::mutex m_Mutex; // the rule, its counts and the relays
  SRule m_Rule;
  uint32_t m_nMatched = 0;
  std::list<std::unique_ptr<SRelay>> m_Relays;
  std::thread m_Acceptor;
  std::atomic<uint64_t> m_FramesForwarded{0};
  std::atomic<uint64_t> m_Mangled{0};
};

} // namespace faults
