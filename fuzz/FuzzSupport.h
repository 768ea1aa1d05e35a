#pragma once
// What the fuzz targets share: one temporary directory per process for the
// files they write, and the peer side of a Unix-domain socket that answers
// the library with the fuzzer's bytes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/TempDirectory.h"

namespace vks_fuzz {

// Every file a target writes lives here; removed when the process ends.
inline const CTempDirectory &FuzzDirectory() {
  static const CTempDirectory s_Directory;
  return s_Directory;
}

// Writes the input as a file of the temporary directory; returns its path.
inline std::string WriteInputFile(const std::string &name, const uint8_t *pData, size_t nSize) {
  const std::string path = FuzzDirectory().File(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(pData), static_cast<std::streamsize>(nSize));
  return path;
}

// Little-endian 32-bit word, as on the driver's wire.
inline uint32_t WireWord(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A socket listening at path (an old one there is replaced); -1 on failure.
inline int ListenAt(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path))
    return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ::unlink(path.c_str());
  const int nDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (nDescriptor < 0)
    return -1;
  if (::bind(nDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
      ::listen(nDescriptor, 16) != 0) {
    ::close(nDescriptor);
    return -1;
  }
  return nDescriptor;
}

// Reads exactly nSize bytes (pData null: drops them); false when the peer
// closes first or nothing comes within nTimeoutMs.
inline bool ReadAll(int nDescriptor, void *pData, size_t nSize, int nTimeoutMs = 2000) {
  unsigned char discard[4096];
  auto *p = static_cast<unsigned char *>(pData);
  while (nSize > 0) {
    pollfd fd = {nDescriptor, POLLIN, 0};
    if (::poll(&fd, 1, nTimeoutMs) != 1)
      return false;
    const size_t nWant = p != nullptr ? nSize : (nSize < sizeof(discard) ? nSize : sizeof(discard));
    const ssize_t nRead = ::recv(nDescriptor, p != nullptr ? p : discard, nWant, 0);
    if (nRead < 0 && errno == EINTR)
      continue;
    if (nRead <= 0)
      return false;
    if (p != nullptr)
      p += nRead;
    nSize -= static_cast<size_t>(nRead);
  }
  return true;
}

inline bool WriteAll(int nDescriptor, const void *pData, size_t nSize) {
  auto *p = static_cast<const unsigned char *>(pData);
  while (nSize > 0) {
    const ssize_t nWritten = ::send(nDescriptor, p, nSize, MSG_NOSIGNAL);
    if (nWritten < 0 && errno == EINTR)
      continue;
    if (nWritten <= 0)
      return false;
    p += nWritten;
    nSize -= static_cast<size_t>(nWritten);
  }
  return true;
}

// Reads one request from the library's side whole (code, input size,
// output capacity, input bytes) into *pRequest; false when it does not come
// whole or brings more input than any request of the driver.
inline bool ReadRequest(int nDescriptor, std::vector<uint8_t> *pRequest) {
  pRequest->assign(12, 0);
  if (!ReadAll(nDescriptor, pRequest->data(), 12) || WireWord(&(*pRequest)[4]) > 4096)
    return false;
  pRequest->resize(12 + WireWord(&(*pRequest)[4]));
  return ReadAll(nDescriptor, pRequest->data() + 12, pRequest->size() - 12);
}

// Serves the socket at path on a thread of its own for the rest of the
// process: each connection's first request goes to onRequest, which owns
// the connection from then on.
inline void ServeRequests(const std::string &path,
                          std::function<void(int nConnection, const std::vector<uint8_t> &request)> onRequest) {
  const int nListener = ListenAt(path);
  if (nListener < 0)
    ::abort();
  std::thread([nListener, onRequest] {
    for (;;) {
      const int nConnection = ::accept4(nListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (nConnection < 0)
        continue;
      std::vector<uint8_t> request;
      if (ReadRequest(nConnection, &request))
        onRequest(nConnection, request);
      else
        ::close(nConnection);
    }
  }).detach();
}

// Sends pData to the library's side while dropping whatever requests it
// sends meanwhile, then ends the stream (the library reads its end) and
// waits, up to nTimeoutMs, for the library to close its side.
inline void StreamThenClose(int nDescriptor, const uint8_t *pData, size_t nSize, int nTimeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  bool bWriting = true;
  for (;;) {
    if (bWriting && nSize == 0) {
      ::shutdown(nDescriptor, SHUT_WR);
      bWriting = false;
    }
    pollfd fd = {nDescriptor, static_cast<short>(POLLIN | (bWriting ? POLLOUT : 0)), 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
      break;
    if (fd.revents & POLLIN) {
      unsigned char discard[4096];
      const ssize_t nRead = ::recv(nDescriptor, discard, sizeof(discard), MSG_DONTWAIT);
      if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR))
        break;
    }
    if (bWriting && (fd.revents & POLLOUT)) {
      const ssize_t nWritten = ::send(nDescriptor, pData, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (nWritten < 0 && errno != EAGAIN && errno != EINTR)
        break;
      if (nWritten > 0) {
        pData += nWritten;
        nSize -= static_cast<size_t>(nWritten);
      }
    } else if (fd.revents & (POLLERR | POLLHUP)) {
      break;
    }
  }
  ::close(nDescriptor);
}

} // namespace vks_fuzz
