#pragma once
// The system calls through which the IIDC bus driver's backend (CDriverBus.h)
// reaches the driver: the setup library's enumeration of the driver's
// device interface class, opening an interface path, device I/O controls
// with completion records, and the waits on those records. Every call
// answers with a system error code (0: success) instead of a flag and a
// last error. The system's own form (DriverSystemWin.cpp) is the only place
// with those calls; tests put a fake driver in its place.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bus/BusErrors.h"

namespace vks {

// The driver's device interface class {F390415A-2EAF-4FD4-ACCC-3D17D38F2898},
// as it ends every interface path of the class (lower case).
constexpr const char DRIVER_INTERFACE_CLASS[] = "{f390415a-2eaf-4fd4-accc-3d17d38f2898}";

// System error codes the enumeration and the completion records use.
constexpr uint32_t SYSTEM_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t SYSTEM_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t SYSTEM_ERROR_NO_MORE_ITEMS = 259;
// Of OpenInterfaceSet, and no system error code: the setup library cannot
// be loaded or lacks one of the entry points the enumeration uses.
constexpr uint32_t DRIVER_SETUP_LIBRARY_MISSING = 0xFFFFFFFFu;

// A request's system error code as the bus backends report it: a value
// beyond a positive int is no code a driver request fails with.
inline int RequestError(uint32_t nError) {
  return nError > 0x7FFFFFFFu ? SYSTEM_ERROR_IO_DEVICE : static_cast<int>(nError);
}

// An opened set of the present interfaces of the class.
using DriverInterfaceSet = void *;
// An opened interface path.
using DriverHandle = void *;

// One interface of a set, as the enumeration gives it and the path query
// takes it back.
struct SDriverInterface {
  uint32_t nFlags = 0;
  uintptr_t nReserved = 0;
};

// The completion record of one overlapped request: its event and the
// system's own record. Its address must stay put while the request runs.
class IDriverCompletion {
public:
  virtual ~IDriverCompletion() = default;
};

class IDriverSystem {
public:
  virtual ~IDriverSystem() = default;

  // ---- enumeration (the setup library) ----
  // The present devices that expose the class; null with the error when
  // the set cannot be had (DRIVER_SETUP_LIBRARY_MISSING without the setup
  // library).
  virtual DriverInterfaceSet OpenInterfaceSet(uint32_t *pError) = 0;
  // Interface nMember of the set; SYSTEM_ERROR_NO_MORE_ITEMS after the last.
  virtual uint32_t EnumInterface(DriverInterfaceSet hSet, uint32_t nMember, SDriverInterface *pInterface) = 0;
  // The size of the interface's detail record: the query without a record,
  // which fails with SYSTEM_ERROR_INSUFFICIENT_BUFFER and gives *pRequired.
  virtual uint32_t InterfaceDetailSize(DriverInterfaceSet hSet, const SDriverInterface &interface,
                                       uint32_t *pRequired) = 0;
  // The interface's path, through a zeroed detail record of nRequired bytes.
  virtual uint32_t InterfacePath(DriverInterfaceSet hSet, const SDriverInterface &interface, uint32_t nRequired,
                                 std::string *pPath) = 0;
  virtual void CloseInterfaceSet(DriverInterfaceSet hSet) = 0;

  // ---- the device ----
  // Opens the path for reading and writing, shared for reading and writing,
  // for overlapped requests; null with the error when it cannot be opened.
  virtual DriverHandle Open(const std::string &path, uint32_t *pError) = 0;
  virtual void Close(DriverHandle hDevice) = 0;
  // A new completion record (its event manual-reset, clear); null when the
  // system has no event left.
  virtual std::unique_ptr<IDriverCompletion> NewCompletion() = 0;
  // Starts one request on the record (whose event it clears first): pOut
  // must stay valid until the request is done. SYSTEM_ERROR_IO_PENDING when
  // it runs on, 0 when it completed at once, else its error.
  virtual uint32_t Control(DriverHandle hDevice, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                           uint32_t nOutSize, IDriverCompletion &completion) = 0;
  // Waits up to nTimeoutMs (0: only looks) until one of the nCount records
  // is signalled: its index, or -1 when none was in time.
  virtual int WaitAny(IDriverCompletion *const *ppCompletions, uint32_t nCount, uint32_t nTimeoutMs) = 0;
  // The result of a request, without waiting: SYSTEM_ERROR_IO_INCOMPLETE
  // while it runs, else its error (0: done) and *pReturned its output bytes.
  virtual uint32_t Result(DriverHandle hDevice, IDriverCompletion &completion, uint32_t *pReturned) = 0;
  // Asks the driver to end the request early (it completes, usually with
  // SYSTEM_ERROR_OPERATION_ABORTED).
  virtual void Cancel(DriverHandle hDevice, IDriverCompletion &completion) = 0;
};

// The system's driver interface, or the one a test installed.
IDriverSystem &DriverSystem();
// Installs a replacement (tests); nullptr goes back to the system's. Only
// while no interface path is open.
void SetDriverSystem(IDriverSystem *pSystem);

} // namespace vks
