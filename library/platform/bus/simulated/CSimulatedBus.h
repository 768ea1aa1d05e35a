#pragma once
// The simulated IEEE 1394 bus: a bus directory (DeviceInterfaces.h) in which
// every present device is a Unix-domain stream socket whose path is the
// device's interface path. Each request connects anew; on the wire every
// field is a little-endian 32-bit word:
//   request: code, input size n, output capacity m, then n input bytes
//   answer:  system error code (0 = success), output size k (k <= m), then
//            k output bytes
// The transfer channel keeps one connection open (CSocketChannel.h). The
// backend holds no state: the simulator keeps the device's.
#include "platform/bus/IBusBackend.h"

namespace vks {

class CSimulatedBus final : public IBusBackend {
public:
  // The listening sockets of the bus directory, by name; a directory that
  // does not exist holds no device.
  bool ListInterfaces(std::vector<std::string> *pPaths) override;
  // Any path may be a socket: true for every path.
  bool IsOwnPath(const std::string &path) const override;
  // Somebody listens on the socket of the path.
  bool IsPresent(const std::string &path) override;
  int Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut, uint32_t nOutSize,
              uint32_t *pReturned) override;
  std::unique_ptr<ITransferChannel> OpenTransferChannel(const std::string &path) override;
};

} // namespace vks
