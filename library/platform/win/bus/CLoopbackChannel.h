#pragma once
// The transfer channel of the loopback bus: one connection to the device's
// port that stays open, requests written as they are sent, answers read in
// the order the device writes them (wire in CLoopbackBus.h). An answer's
// output bytes are read straight into the caller's buffer.
#include <cstdint>

#include "platform/bus/IBusBackend.h"
#include "platform/win/bus/LoopbackSocket.h"

namespace vks {

class CLoopbackChannel final : public ITransferChannel {
public:
  // False when nobody listens on the port.
  bool Connect(uint16_t nPort) { return m_Socket.Connect(nPort); }

  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) override;
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) override;

private:
  CLoopbackSocket m_Socket;
};

} // namespace vks
