// The answers on the transfer connection as a device sends them: the answer
// to StartListening, then frames (or errors) for the queued buffers, through
// the whole receive path of a connected handle (ring, receive thread,
// conversion, counting, callbacks, polling, stop).
//
// A simulated scanner answers every single request; a proxy in front of it,
// which the library finds as the bus's only device, hands the transfer
// connection the fuzzer's bytes instead. The first input byte chooses the
// profile configuration and the transfer type, the rest is the stream.
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "VKS.h"
#include "ieee1394/DriverRequests.h"
#include "platform/UnixSocket.h"
#include "simulator/PrivateBus.h"

namespace {

constexpr uint32_t REARRANGEMENT_XZ_256 = 0x00108003u; // 256 points, X and Z, one reflection
constexpr unsigned int CONTAINER_ROW_BYTES = 1024;
constexpr unsigned int CONTAINER_ROWS = 4;
constexpr unsigned int RESOLUTION = 64;

// Forwards single requests to the scanner; serves a transfer connection
// (it starts with AttachBuffer) with the stream it was given.
class CTransferProxy {
public:
  CTransferProxy(const std::string &scannerPath, const std::string &proxyPath) : m_ScannerPath(scannerPath) {
    vks_fuzz::ServeRequests(proxyPath, [this](int nConnection, const std::vector<uint8_t> &request) {
      if (vks_fuzz::WireWord(&request[0]) == vks::driver::IOCTL_ATTACH_BUFFER) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Transfers.emplace_back(
            [nConnection, stream = m_Stream] { vks_fuzz::StreamThenClose(nConnection, stream.data(), stream.size()); });
        return;
      }
      Forward(nConnection, request);
      ::close(nConnection);
    });
  }

  void SetStream(const uint8_t *pData, size_t nSize) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stream.assign(pData, pData + nSize);
  }
  // Waits until the transfer connection of the last start has ended.
  void JoinTransfer() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (std::thread &thread : m_Transfers)
      thread.join();
    m_Transfers.clear();
  }

private:
  void Forward(int nConnection, const std::vector<uint8_t> &request) {
    vks::CUnixSocket scanner;
    if (!scanner.Connect(m_ScannerPath, 2000) ||
        scanner.SendAll(request.data(), request.size()) != vks::ESocketResult::Ok)
      return;
    uint8_t answer[8];
    if (scanner.ReceiveAll(answer, sizeof(answer)) != vks::ESocketResult::Ok)
      return;
    std::vector<uint8_t> output(vks_fuzz::WireWord(&answer[4]));
    if (scanner.ReceiveAll(output.data(), output.size()) != vks::ESocketResult::Ok)
      return;
    vks_fuzz::WriteAll(nConnection, answer, sizeof(answer));
    vks_fuzz::WriteAll(nConnection, output.data(), output.size());
  }

  std::string m_ScannerPath;
  std::mutex m_Mutex;
  std::vector<uint8_t> m_Stream;
  std::vector<std::thread> m_Transfers;
};

// Reads every byte it is given, so that the sanitizers see a read beyond a
// delivered block.
std::atomic<unsigned> g_nChecksum{0};
void VKS_CDECL ReadWholeBlock(const unsigned char *pData, unsigned int nSize, void *) {
  unsigned nSum = 0;
  for (unsigned int i = 0; i < nSize; ++i)
    nSum += pData[i];
  g_nChecksum.fetch_add(nSum, std::memory_order_relaxed);
}

struct SSetUp {
  SSetUp() {
    // The set-up lives until the process ends; its bus directory goes then.
    static const std::string s_BusDirectory = Bus.Directory();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(s_BusDirectory, error);
    });
    vkssim::CSimDevice &scanner = Bus.AddScanner();
    scanner.Stream().SetBusLimit(false);
    scanner.Stream().SetReceiveTimeout(100);
    const std::filesystem::path proxyDirectory = vks_fuzz::FuzzDirectory().Path() / "bus";
    std::filesystem::create_directories(proxyDirectory);
    const std::string proxyPath = (proxyDirectory / std::filesystem::path(scanner.Path()).filename()).string();
    pProxy = new CTransferProxy(scanner.Path(), proxyPath);
    ::setenv(vkssim::BUS_DIRECTORY_VARIABLE, proxyDirectory.c_str(), 1);
    Handle = s_CreateVKSFirewire();
    if (Handle == nullptr || s_Connect(Handle) != 1 || s_SetResolution(Handle, RESOLUTION) != 1 ||
        s_SetBufferCount(Handle, 3) != 1 ||
        s_SetFeature(Handle, FEATURE_FUNCTION_REARRANGEMENT_PROFILE, REARRANGEMENT_XZ_256) != 1 ||
        s_SetProfileContainerSize(Handle, CONTAINER_ROW_BYTES, CONTAINER_ROWS) <= 0 ||
        s_RegisterCallback(Handle, CALLBACK_TYPE_CDECL, &ReadWholeBlock, nullptr) != 1)
      ::abort();
  }
  CPrivateBus Bus;
  CTransferProxy *pProxy = nullptr;
  DeviceHandle Handle = nullptr;
};

SSetUp &SetUp() {
  static SSetUp *s_pSetUp = new SSetUp();
  return *s_pSetUp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  if (nSize < 1)
    return 0;
  SSetUp &setUp = SetUp();
  static const int kConfigs[] = {PROFILE, PURE_PROFILE, QUARTER_PROFILE};
  const int nConfig = kConfigs[pData[0] % 3];
  const int nType = (pData[0] & 0x80) != 0 ? CONTINUOUS_CONTAINER_MODE : CONTINUOUS_TRANSFER;
  if (s_SetProfileConfig(setUp.Handle, nConfig) != 1)
    ::abort();
  setUp.pProxy->SetStream(pData + 1, nSize - 1);

  if (s_TransferProfiles(setUp.Handle, nType, 1) > 0) {
    // The stream ends with the input: the receive thread ends the transfer
    // itself; meanwhile the caller polls.
    std::vector<unsigned char> buffer(64 * RESOLUTION > CONTAINER_ROW_BYTES * CONTAINER_ROWS
                                          ? 64 * RESOLUTION
                                          : CONTAINER_ROW_BYTES * CONTAINER_ROWS);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s_IsTransferingProfiles(setUp.Handle) == 1 && std::chrono::steady_clock::now() < deadline) {
      unsigned int nLost = 0;
      s_GetActualProfile(setUp.Handle, buffer.data(), static_cast<unsigned int>(buffer.size()),
                         nType == CONTINUOUS_CONTAINER_MODE ? PROFILE : nConfig, &nLost);
    }
    if (s_IsTransferingProfiles(setUp.Handle) == 1)
      ::abort(); // the receive thread never saw the end of the stream
  }
  s_TransferProfiles(setUp.Handle, nType, 0);
  setUp.pProxy->JoinTransfer();
  return 0;
}
