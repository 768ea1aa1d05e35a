#pragma once
// The transfer channel of the simulated bus: one connection to the device's
// socket that stays open, requests written as they are sent, answers read
// in the order the device writes them (wire format in CSimulatedBus.h). An
// answer's output bytes are read straight into the caller's buffer.
#include <cstdint>
#include <string>

#include "platform/UnixSocket.h"
#include "platform/bus/IBusBackend.h"

namespace vks {

class CSocketChannel final : public ITransferChannel {
public:
  // False when nobody serves the path.
  bool Connect(const std::string &path);

  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) override;
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) override;

private:
  CUnixSocket m_Socket;
};

} // namespace vks
