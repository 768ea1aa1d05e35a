#pragma once
// The simulated IEEE 1394 bus as a Windows program reaches it: the simulator
// runs outside the program and serves each device on a loopback TCP port as
// well as on its Unix-domain socket. For the device whose socket is
// <bus directory>/<name>, the file <name>.tcp in the bus directory holds the
// port number as decimal text; the device's interface path is
// <bus directory>\<name>, so that it keeps the vendor text.
//
// The wire is the simulated bus's own (CSimulatedBus.h on Linux): every field
// a little-endian 32-bit word,
//   request: code, input size n, output capacity m, then n input bytes
//   answer:  system error code (0 = success), output size k (k <= m), then
//            k output bytes
// Each request connects anew; the transfer channel keeps one connection
// open. The backend holds no state: the simulator keeps the device's.
#include <cstdint>
#include <string>

#include "platform/bus/IBusBackend.h"

namespace vks {

// The suffix of the port files in the bus directory.
constexpr const char LOOPBACK_PORT_SUFFIX[] = ".tcp";

// The port named by the port file of the device path; false when the file
// is missing or holds no port number.
bool LoopbackPortOf(const std::string &path, uint16_t *pPort);

class CLoopbackBus final : public IBusBackend {
public:
  // The devices with a port file in the bus directory on whose port somebody
  // listens, by name.
  bool ListInterfaces(std::vector<std::string> *pPaths) override;
  // Any path may have a port file: true for every path.
  bool IsOwnPath(const std::string &path) const override;
  bool IsPresent(const std::string &path) override;
  int Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut, uint32_t nOutSize,
              uint32_t *pReturned) override;
  std::unique_ptr<ITransferChannel> OpenTransferChannel(const std::string &path) override;
};

} // namespace vks
