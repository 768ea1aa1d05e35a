/*
 * Turns a device path into a loopback TCP port and talks to the device there. One-shot requests
 * and transfer channels both start by reading the port file and connecting to the port it names.
 * No port or socket is remembered between calls, so a port file that changes takes effect on the
 * next call. Listing runs the same lookup for each port file and keeps the paths whose port
 * accepts a connection.
 */
#include "platform/win/bus/CLoopbackBus.h"

#include <chrono>

#include "platform/DeviceInterfaces.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/bus/BusRequestExchange.h"
#include "platform/win/bus/CLoopbackChannel.h"
#include "platform/win/bus/LoopbackSocket.h"

namespace vks {

namespace {

// Room for five digits and a line end; the reading callback answers false once the text is longer.
constexpr size_t MAX_PORT_TEXT = 16;

// Keeps a passed deadline apart from a broken connection, so that callers can tell a slow device
// from one that has gone.
int ErrorOf(ELoopbackResult result) {
  if (result == ELoopbackResult::Ok)
    return 0;
  return result == ELoopbackResult::TimedOut ? SYSTEM_ERROR_SEM_TIMEOUT : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

bool EndsWith(const std::string &text, const std::string &end) {
  // The strict comparison rejects a file named just ".tcp", which would give a device without a
  // name.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool LoopbackPortOf(const std::string &path, uint16_t *pPort) {
  std::string text;
  const EReadRegularFile result = ReadRegularFile(path + LOOPBACK_PORT_SUFFIX, [&](const uint8_t *pData, size_t nSize) {
    text.append(reinterpret_cast<const char *>(pData), nSize);
    return text.size() <= MAX_PORT_TEXT;
  });
  if (result != EReadRegularFile::Read)
    return false;
  uint32_t nPort = 0;
  size_t nDigits = 0;
  for (char c : text) {
    // Five digits reach at most 99999, so nPort cannot overflow; a sixth digit ends in the
    // rejection below. "49152" followed by a line end gives 49152, while "70000" passes here and
    // fails the range check after the loop.
    if (c >= '0' && c <= '9' && nDigits < 5) {
      nPort = nPort * 10 + static_cast<uint32_t>(c - '0');
      ++nDigits;
    } else if (c == '\n' || c == '\r') {
      // Text after the first line end is ignored; an empty first line leaves nDigits at 0 and is
      // refused.
      break;
    } else {
      return false;
    }
  }
  if (nDigits == 0 || nPort == 0 || nPort > 0xFFFFu)
    return false;
  *pPort = static_cast<uint16_t>(nPort);
  return true;
}

bool CLoopbackBus::ListInterfaces(std::vector<std::string> *pPaths) {
  pPaths->clear();
  std::string directory = BusDirectory();
  std::vector<SDirectoryEntry> entries;
  const EDirectoryResult result = ListDirectory(directory, &entries);
  // No bus directory means no devices: an empty list and success, unlike a directory that cannot
  // be read.
  if (result == EDirectoryResult::Missing)
    return true;
  if (result != EDirectoryResult::Ok)
    return false;
  if (directory.back() != '\\' && directory.back() != '/')
    directory += '\\';
  const std::string suffix = LOOPBACK_PORT_SUFFIX;
  for (const SDirectoryEntry &entry : entries) {
    if (!EndsWith(entry.Name, suffix))
      continue;
    const std::string path = directory + entry.Name.substr(0, entry.Name.size() - suffix.size());
    if (IsPresent(path))
      pPaths->push_back(path);
  }
  return true;
}

bool CLoopbackBus::IsOwnPath(const std::string &) const { return true; }

bool CLoopbackBus::IsPresent(const std::string &path) {
  uint16_t nPort = 0;
  return LoopbackPortOf(path, &nPort) && IsLoopbackPortListening(nPort);
}

int CLoopbackBus::Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                          uint32_t nOutSize, uint32_t *pReturned) {
  // The sizes go in by address, so the exchange must use them as this call leaves them.
  PrepareBusRequest(pIn, &nInSize, pOut, &nOutSize, pReturned);
  // The time-out bounds the request as a whole, however slowly its answer
  // trickles in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DEVICE_REQUEST_TIMEOUT_MS);
  uint16_t nPort = 0;
  CLoopbackSocket socket;
  if (!LoopbackPortOf(path, &nPort) || !socket.Connect(nPort))
    return DEVICE_PATH_UNAVAILABLE;
  // Both callbacks share the one deadline, and the socket closes itself on return whatever the
  // outcome.
  return ExchangeBusRequest(
      [&](void *pData, size_t nSize) { return ErrorOf(socket.SendAll(pData, nSize, deadline)); },
      [&](void *pData, size_t nSize) { return ErrorOf(socket.ReceiveAll(pData, nSize, deadline)); }, nCode, pIn,
      nInSize, pOut, nOutSize, pReturned);
}

std::unique_ptr<ITransferChannel> CLoopbackBus::OpenTransferChannel(const std::string &path) {
  uint16_t nPort = 0;
  std::unique_ptr<CLoopbackChannel> pChannel = std::make_unique<CLoopbackChannel>();
  if (!LoopbackPortOf(path, &nPort) || !pChannel->Connect(nPort))
    return nullptr;
  return pChannel;
}

} // namespace vks
