#pragma once
// The IEEE 1394 bus through the IIDC bus driver itself (DriverSystem.h): the
// interface paths are those the setup library gives for the driver's
// interface class, in its enumeration order, each member index the device's
// place in that order; every request opens the path, sends the control code
// with its record unchanged through one overlapped device I/O control,
// waits for it within DEVICE_REQUEST_TIMEOUT_MS (then cancels it: error
// 121) and closes the path; the transfer channel is a second handle of the
// path that stays open (CDriverChannel.h). The driver keeps the state of
// the isochronous resources; the backend keeps none.
#include "platform/bus/IBusBackend.h"

namespace vks {

// The path has the form of an interface path of the driver's class:
// "\\?\...#{f390415a-2eaf-4fd4-accc-3d17d38f2898}..." (any case).
bool IsDriverInterfacePath(const std::string &path);

class CDriverBus final : public IBusBackend {
public:
  // Every interface of the class the setup library lists, whatever its
  // vendor (the device layer picks the scanners out by their vendor text and
  // takes a device's place in this list as its member index); none is opened.
  bool ListInterfaces(std::vector<std::string> *pPaths) override;
  // SystemLacksEnumeration when the setup library or one of its entry
  // points is missing.
  EBusListing Enumerate(std::vector<std::string> *pPaths) override;
  bool IsOwnPath(const std::string &path) const override { return IsDriverInterfacePath(path); }
  // The path is among the interfaces the setup library lists now.
  bool IsPresent(const std::string &path) override;
  int Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut, uint32_t nOutSize,
              uint32_t *pReturned) override;
  std::unique_ptr<ITransferChannel> OpenTransferChannel(const std::string &path) override;
};

} // namespace vks
