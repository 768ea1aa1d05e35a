/*
 * Joins the backend interface to the firewire functions: paths are handled without state, while
 * requests and transfer channels share m_Requests, where a channel looks up the resource handle it
 * is to listen on.
 */
#include "platform/bus/cdev/CCdevBus.h"

#include "platform/bus/cdev/FirewireBus.h"
#include "platform/bus/cdev/FirewireReceive.h"

namespace vks {

// True even when no node can be opened; the list is then empty.
bool CCdevBus::ListInterfaces(std::vector<std::string> *pPaths) { return ListFirewireInterfaces(pPaths); }

bool CCdevBus::IsOwnPath(const std::string &path) const { return IsFirewireInterfacePath(path); }

bool CCdevBus::IsPresent(const std::string &path) { return IsFirewireInterfacePresent(path); }

int CCdevBus::Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                      uint32_t nOutSize, uint32_t *pReturned) {
  return m_Requests.Send(path, nCode, pIn, nInSize, pOut, nOutSize, pReturned);
}

std::unique_ptr<ITransferChannel> CCdevBus::OpenTransferChannel(const std::string &path) {
  std::unique_ptr<CFirewireReceive> pChannel = std::make_unique<CFirewireReceive>(m_Requests);
  // Also fails when the node number now belongs to a device with another identifier.
  if (!pChannel->Open(path))
    return nullptr;
  return pChannel;
}

} // namespace vks
