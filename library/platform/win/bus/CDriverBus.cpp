#include "platform/win/bus/CDriverBus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/bus/BusRequestExchange.h"
#include "platform/win/bus/CDriverChannel.h"
#include "platform/win/bus/DriverSystem.h"

namespace vks {

namespace {

constexpr char PATH_PREFIX[] = "\\\\?\\";
constexpr size_t PATH_PREFIX_LENGTH = sizeof(PATH_PREFIX) - 1;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One request on its own handle: the completion record and the output the
// driver writes. When the driver does not end a request even after it was
// cancelled, the record is left to it rather than freed under its feet.
struct SPendingRequest {
  std::unique_ptr<IDriverCompletion> pCompletion;
  std::vector<unsigned char> Output;
};

// Lists the interfaces of the set; false on any failure of the setup library.
bool ListSet(IDriverSystem &system, DriverInterfaceSet hSet, std::vector<std::string> *pPaths) {
  for (uint32_t nMember = 0;; ++nMember) {
    SDriverInterface interface;
    const uint32_t nEnum = system.EnumInterface(hSet, nMember, &interface);
    if (nEnum == SYSTEM_ERROR_NO_MORE_ITEMS)
      return true;
    if (nEnum != 0)
      return false;
    uint32_t nRequired = 0;
    // The first query only tells the size of the record: it must fail so.
    if (system.InterfaceDetailSize(hSet, interface, &nRequired) != SYSTEM_ERROR_INSUFFICIENT_BUFFER || nRequired == 0)
      return false;
    std::string path;
    if (system.InterfacePath(hSet, interface, nRequired, &path) != 0)
      return false;
    pPaths->push_back(path);
  }
}

// The path opened for a request or a channel; null for a path that is not
// the driver's or cannot be opened.
DriverHandle OpenPath(IDriverSystem &system, const std::string &path) {
  if (!IsDriverInterfacePath(path))
    return nullptr;
  uint32_t nError = 0;
  return system.Open(path, &nError);
}

} // namespace

bool IsDriverInterfacePath(const std::string &path) {
  return path.compare(0, PATH_PREFIX_LENGTH, PATH_PREFIX) == 0 &&
         Lower(path).find(std::string("#") + DRIVER_INTERFACE_CLASS) != std::string::npos;
}

EBusListing CDriverBus::Enumerate(std::vector<std::string> *pPaths) {
  pPaths->clear();
  IDriverSystem &system = DriverSystem();
  uint32_t nError = 0;
  const DriverInterfaceSet hSet = system.OpenInterfaceSet(&nError);
  if (hSet == nullptr)
    return nError == DRIVER_SETUP_LIBRARY_MISSING ? EBusListing::SystemLacksEnumeration : EBusListing::Unavailable;
  const bool bListed = ListSet(system, hSet, pPaths);
  system.CloseInterfaceSet(hSet);
  if (!bListed)
    pPaths->clear();
  return bListed ? EBusListing::Listed : EBusListing::Unavailable;
}

bool CDriverBus::ListInterfaces(std::vector<std::string> *pPaths) { return Enumerate(pPaths) == EBusListing::Listed; }

bool CDriverBus::IsPresent(const std::string &path) {
  if (!IsOwnPath(path))
    return false;
  std::vector<std::string> paths;
  if (!ListInterfaces(&paths))
    return false;
  const std::string wanted = Lower(path);
  return std::any_of(paths.begin(), paths.end(), [&](const std::string &listed) { return Lower(listed) == wanted; });
}

int CDriverBus::Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                        uint32_t nOutSize, uint32_t *pReturned) {
  PrepareBusRequest(pIn, &nInSize, pOut, &nOutSize, pReturned);
  IDriverSystem &system = DriverSystem();
  const DriverHandle hDevice = OpenPath(system, path);
  if (hDevice == nullptr)
    return DEVICE_PATH_UNAVAILABLE;
  auto pRequest = std::make_unique<SPendingRequest>();
  pRequest->pCompletion = system.NewCompletion();
  if (pRequest->pCompletion == nullptr) {
    system.Close(hDevice);
    return SYSTEM_ERROR_NO_RESOURCES;
  }
  pRequest->Output.assign(nOutSize, 0);
  IDriverCompletion &completion = *pRequest->pCompletion;
  uint32_t nError = system.Control(hDevice, nCode, pIn, nInSize, nOutSize > 0 ? pRequest->Output.data() : nullptr,
                                   nOutSize, completion);
  uint32_t nReturned = 0;
  if (nError == 0 || nError == SYSTEM_ERROR_IO_PENDING) {
    IDriverCompletion *pWaited = &completion;
    if (system.WaitAny(&pWaited, 1, DEVICE_REQUEST_TIMEOUT_MS) < 0) {
      // No answer within the driver's own time: the request is called off.
      system.Cancel(hDevice, completion);
      if (system.WaitAny(&pWaited, 1, DEVICE_REQUEST_TIMEOUT_MS) < 0)
        pRequest.release(); // still running in the driver: its record stays its own
      system.Close(hDevice);
      return SYSTEM_ERROR_SEM_TIMEOUT;
    }
    nError = system.Result(hDevice, completion, &nReturned);
  }
  system.Close(hDevice);
  if (nError != 0)
    return RequestError(nError);
  nReturned = std::min(nReturned, nOutSize);
  if (nReturned > 0)
    std::memcpy(pOut, pRequest->Output.data(), nReturned);
  if (pReturned != nullptr)
    *pReturned = nReturned;
  return 0;
}

std::unique_ptr<ITransferChannel> CDriverBus::OpenTransferChannel(const std::string &path) {
  IDriverSystem &system = DriverSystem();
  const DriverHandle hDevice = OpenPath(system, path);
  if (hDevice == nullptr)
    return nullptr;
  return std::make_unique<CDriverChannel>(system, hDevice);
}

} // namespace vks
