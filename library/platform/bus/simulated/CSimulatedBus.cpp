#include "platform/bus/simulated/CSimulatedBus.h"

#include <chrono>
#include <cstring>

#include "base/ByteOrder.h"
#include "platform/DeviceInterfaces.h"
#include "platform/Directory.h"
#include "platform/UnixSocket.h"
#include "platform/bus/simulated/CSocketChannel.h"

namespace vks {

namespace {

int ErrorOf(ESocketResult result) {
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
    if (entry.bSocket && IsSocketListening(path))
      pPaths->push_back(path);
  }
  return true;
}

bool CSimulatedBus::IsOwnPath(const std::string &) const { return true; }

bool CSimulatedBus::IsPresent(const std::string &path) { return IsSocketListening(path); }

int CSimulatedBus::Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                           uint32_t nOutSize, uint32_t *pReturned) {
  if (pReturned != nullptr)
    *pReturned = 0;
  if (pOut != nullptr && nOutSize > 0)
    std::memset(pOut, 0, nOutSize);
  if (pOut == nullptr)
    nOutSize = 0;
  if (pIn == nullptr)
    nInSize = 0;

  // The time-out bounds the request as a whole, however slowly its answer
  // trickles in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS);
  CUnixSocket socket;
  if (!socket.Connect(path, DEVICE_REQUEST_TIMEOUT_MS))
    return DEVICE_PATH_UNAVAILABLE;
  socket.SetDeadline(deadline);

  std::vector<unsigned char> request(12 + static_cast<size_t>(nInSize));
  WriteLittleEndian32(&request[0], nCode);
  WriteLittleEndian32(&request[4], nInSize);
  WriteLittleEndian32(&request[8], nOutSize);
  if (nInSize > 0)
    std::memcpy(&request[12], pIn, nInSize);
  ESocketResult result = socket.SendAll(request.data(), request.size());
  if (result != ESocketResult::Ok)
    return ErrorOf(result);

  unsigned char answer[8];
  result = socket.ReceiveAll(answer, sizeof(answer));
  if (result != ESocketResult::Ok)
    return ErrorOf(result);
  const uint32_t nError = ReadLittleEndian32(&answer[0]);
  const uint32_t nOutBytes = ReadLittleEndian32(&answer[4]);
  if (nOutBytes > nOutSize)
    return SYSTEM_ERROR_IO_DEVICE;
  if (nOutBytes > 0) {
    result = socket.ReceiveAll(pOut, nOutBytes);
    if (result != ESocketResult::Ok) {
      std::memset(pOut, 0, nOutSize);
      return ErrorOf(result);
    }
  }
  if (pReturned != nullptr)
    *pReturned = nOutBytes;
  // A code that does not fit a positive int is still a failure.
  return nError > 0x7FFFFFFFu ? SYSTEM_ERROR_IO_DEVICE : static_cast<int>(nError);
}

std::unique_ptr<ITransferChannel> CSimulatedBus::OpenTransferChannel(const std::string &path) {
  std::unique_ptr<CSocketChannel> pChannel = std::make_unique<CSocketChannel>();
  if (!pChannel->Connect(path))
    return nullptr;
  return pChannel;
}

} // namespace vks
