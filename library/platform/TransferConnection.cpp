/*
 * Forwards requests to the channel of the backend that the opened path selects, and answers with a
 * fixed error while there is none.
 */
#include "platform/TransferConnection.h"

#include "platform/bus/BusBackends.h"

namespace vks {

bool CTransferConnection::Open(const std::string &path) {
  // Closing first means that a failed open leaves the connection closed, not still attached to the
  // previous device.
  Close();
  m_pChannel = BusOfPath(path).OpenTransferChannel(path);
  return m_pChannel != nullptr;
}

int CTransferConnection::Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) {
  return m_pChannel != nullptr ? m_pChannel->Send(nCode, pIn, nInSize, nOutCapacity)
                               : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

int CTransferConnection::Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError,
                                 uint32_t *pStored) {
  return m_pChannel != nullptr ? m_pChannel->Receive(nTimeoutMs, pOut, nCapacity, pError, pStored)
                               : SYSTEM_ERROR_DEVICE_NOT_CONNECTED;
}

} // namespace vks
