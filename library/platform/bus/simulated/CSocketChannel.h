#pragma once
// The transfer channel of the simulated bus: one connection to the device's
// socket that stays open, requests written as they are sent, answers read
// in the order the device writes them (wire format in CSimulatedBus.h). An
// answer's output bytes are read straight into the caller's buffer; the read
// that ends an answer also takes the header of the next one when it has come
// (kept here until the next Receive), so that queued frames cost one read each.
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
  static constexpr size_t ANSWER_HEADER_SIZE = 8;

  CUnixSocket m_Socket;
  // Bytes of the next answer's header read with the end of the one before.
  unsigned char m_Ahead[ANSWER_HEADER_SIZE] = {};
  size_t m_nAhead = 0;
};

} // namespace vks
