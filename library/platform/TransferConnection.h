#pragma once
// The persistent transfer connection to a device on the IEEE 1394 bus, the
// way overlapped requests reach a driver: requests are sent at once and
// their answers come later, in the order in which the device completes them.
// An answer's output bytes are read straight into the caller's buffer. For
// a firewire interface path an isochronous receive context stands in for
// the socket (FirewireReceive.h).
//
// Wire format as for single requests (DeviceRequest.h): request = code,
// input size, output capacity, input bytes; answer = system error code,
// output size, output bytes; little-endian 32-bit words.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FirewireReceive.h"
#include "platform/UnixSocket.h"

namespace vks {

// A request was sent and its answer comes later.
constexpr int SYSTEM_ERROR_IO_PENDING = 997;
// An answer has not arrived yet.
constexpr int SYSTEM_ERROR_IO_INCOMPLETE = 996;

class CTransferConnection {
public:
  CTransferConnection() = default;
  CTransferConnection(const CTransferConnection &) = delete;
  CTransferConnection &operator=(const CTransferConnection &) = delete;

  // False when nobody serves the path.
  bool Open(const std::string &path);
  void Close();
  bool IsOpen() const { return m_pFirewire != nullptr ? m_pFirewire->IsOpen() : m_Socket.IsOpen(); }

  // Sends a request: SYSTEM_ERROR_IO_PENDING, or the error that keeps it
  // from reaching the device.
  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity);
  // Waits up to nTimeoutMs (0: just looks) for the next answer; then reads
  // it: its system error into *pError, its output bytes (at most nCapacity,
  // the rest is dropped) into pOut, and how many it stored into *pStored
  // when given. Returns 0 when an answer was read, SYSTEM_ERROR_IO_INCOMPLETE
  // when none came in time, or the error of a broken connection.
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError,
              uint32_t *pStored = nullptr);

private:
  CUnixSocket m_Socket;
  // The receive context instead of the socket, for a firewire interface path.
  std::unique_ptr<CFirewireReceive> m_pFirewire;
};

} // namespace vks
