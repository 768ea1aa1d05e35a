#pragma once
// A transfer connection that is opened and closed in place: the transfer
// channel (IBusBackend.h) of whichever backend the device path belongs to.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bus/IBusBackend.h"

namespace vks {

class CTransferConnection final : public ITransferChannel {
public:
  // False when nobody serves the path. Closes a channel opened before.
  bool Open(const std::string &path);
  void Close() { m_pChannel.reset(); }
  bool IsOpen() const { return m_pChannel != nullptr; }

  // As ITransferChannel; SYSTEM_ERROR_DEVICE_NOT_CONNECTED while closed.
  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) override;
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError,
              uint32_t *pStored = nullptr) override;

private:
  std::unique_ptr<ITransferChannel> m_pChannel;
};

} // namespace vks
