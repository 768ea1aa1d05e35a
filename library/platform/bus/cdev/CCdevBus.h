#pragma once
// The IEEE 1394 bus through the kernel's firewire character devices
// (/dev/fw*, reached through FirewireSystem.h): interface paths of the form
// "/dev/fw1#<vendor>#<16 hex digits of the unique identifier>", requests
// carried out with the node's transactions and isochronous resources, the
// transfer channel an isochronous receive context. The object keeps the
// resources its requests allocated for as long as they are held.
#include "platform/bus/IBusBackend.h"
#include "platform/bus/cdev/FirewireRequests.h"

namespace vks {

class CCdevBus final : public IBusBackend {
public:
  bool ListInterfaces(std::vector<std::string> *pPaths) override;
  bool IsOwnPath(const std::string &path) const override;
  bool IsPresent(const std::string &path) override;
  int Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut, uint32_t nOutSize,
              uint32_t *pReturned) override;
  std::unique_ptr<ITransferChannel> OpenTransferChannel(const std::string &path) override;

private:
  CFirewireRequests m_Requests;
};

} // namespace vks
