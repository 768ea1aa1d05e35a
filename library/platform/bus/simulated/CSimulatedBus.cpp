/*
 * Reaches simulated devices through Unix sockets found in the bus directory. A request is one
 * connection from start to end: the sizes are prepared, the socket connects, and the shared
 * exchange code sends and receives through two callbacks that turn socket results into system
 * error codes. The socket closes when the request returns, so nothing carries over to the next
 * one.
 */
#include "platform/bus/simulated/CSimulatedBus.h"

#include <chrono>

#include "platform/DeviceInterfaces.h"
#include "platform/Directory.h"
#include "platform/UnixSocket.h"
#include "platform/bus/BusRequestExchange.h"
#include "platform/bus/simulated/CSocketChannel.h"

namespace vks {

namespace {

// Every failure other than a time-out is reported as a disconnected device.
int ErrorOf(ESocketResult result) {
  if (result == ESocketResult::Ok)
    return 0;
  return result == ESocketResult::TimedOut ? SYSTEM_ERROR_SEM_TIMEOUT : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

} // namespace

bool CSimulatedBus::ListInterfaces(std::vector<std::string> *pPaths) {
  pPaths->clear();
  std::string directory = BusDirectory();
  std::vector<SDirectoryEntry> entries;
  EDirectoryResult result = ListDirectory(directory, &entries);
  if (result == EDirectoryResult::Missing)
    return true;
  if (result != EDirectoryResult::Ok)
    return false;
  if (directory.back() != '/')
    directory += '/';
  for (const SDirectoryEntry &entry : entries) {
    const std::string path = directory + entry.Name;
    // A socket file can outlive the process that bound it, so an entry counts only while somebody
    // listens.
    if (entry.bSocket && IsSocketListening(path))
      pPaths->push_back(path);
  }
  return true;
}

bool CSimulatedBus::IsOwnPath(const std::string &) const { return true; }

bool CSimulatedBus::IsPresent(const std::string &path) { return IsSocketListening(path); }

int CSimulatedBus::Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                           uint32_t nOutSize, uint32_t *pReturned) {
  // Takes both sizes by address, so it has to run before they are used below.
  PrepareBusRequest(pIn, &nInSize, pOut, &nOutSize, pReturned);
  // The time-out bounds the request as a whole, however slowly its answer
  // trickles in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS);
  CUnixSocket socket;
  if (!socket.Connect(path, DEVICE_REQUEST_TIMEOUT_MS))
    return DEVICE_PATH_UNAVAILABLE;
  // The deadline was taken before connecting, so time spent there shortens what is left for the
  // exchange.
  socket.SetDeadline(deadline);
  return ExchangeBusRequest([&](void *pData, size_t nSize) { return ErrorOf(socket.SendAll(pData, nSize)); },
                            [&](void *pData, size_t nSize) { return ErrorOf(socket.ReceiveAll(pData, nSize)); }, nCode,
                            pIn, nInSize, pOut, nOutSize, pReturned);
}

std::unique_ptr<ITransferChannel> CSimulatedBus::OpenTransferChannel(const std::string &path) {
  std::unique_ptr<CSocketChannel> pChannel = std::make_unique<CSocketChannel>();
  // On failure the channel is destroyed here and the caller gets null.
  if (!pChannel->Connect(path))
    return nullptr;
  return pChannel;
}

} // namespace vks
