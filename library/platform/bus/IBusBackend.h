#pragma once
// The operations through which the IEEE 1394 device layer reaches a bus:
// what a backend (the simulated bus, the kernel's firewire character
// devices, a bus driver reached by device I/O controls) has to provide, and
// what every caller may rely on. Results are the system error codes of
// BusErrors.h; nothing here throws.
//
// Requests are the bus driver's own: a control code of DriverCodes.h with
// its little-endian input record, answered by a system error code and an
// output record. A backend over that driver passes them through unchanged;
// a backend over another bus carries them out so that the caller cannot tell
// the difference (same codes, same records, same errors).
//
// Isochronous receive resources are not an operation of their own: the
// handle that IOCTL_ALLOCATE_RESOURCES answers through Request names them in
// IOCTL_START_LISTENING on a transfer channel of the same backend, and how
// the backend finds them again (the driver's own handle, or a table of its
// own) is its business.
//
// Lifetime: the backends live as long as the process (BusBackends.h hands
// them out); a transfer channel may therefore be used until it is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus/BusErrors.h"

namespace vks {

// The persistent transfer connection to one device, the way overlapped
// requests reach a driver: a request is sent at once and its answer is taken
// later, answers in the order in which the device completes them.
//
// Threads: one thread at a time per channel (the device's transfer thread);
// Send and Receive never run at the same time on one channel. Different
// channels are independent. Destroying the channel ends its requests: what
// is still queued is dropped, the device's receive stops, and every resource
// the channel holds (descriptors, handles, mappings) is given back.
class ITransferChannel {
public:
  virtual ~ITransferChannel() = default;

  // Queues one request: nCode with nInSize input bytes at pIn (pIn may be
  // null when nInSize is 0), whose answer may carry up to nOutCapacity output
  // bytes. The channel uses the requests of the isochronous receive:
  // IOCTL_ATTACH_BUFFER (a 52-byte attach record; its answer's output is one
  // frame), IOCTL_START_LISTENING and IOCTL_STOP_LISTENING (4 bytes, the
  // resource handle that IOCTL_ALLOCATE_RESOURCES gave through Request).
  // Returns SYSTEM_ERROR_IO_PENDING when the request is on its way (its
  // answer comes through Receive), SYSTEM_ERROR_SEM_TIMEOUT when it could not
  // be handed over within DEVICE_REQUEST_TIMEOUT_MS,
  // SYSTEM_ERROR_DEVICE_NOT_CONNECTED when the device has gone, or
  // SYSTEM_ERROR_IO_DEVICE when the channel refuses input of more than 64
  // bytes (callers send at most 52); no answer follows for any result but SYSTEM_ERROR_IO_PENDING.
  // A code the channel does not know is still pending: its answer carries
  // SYSTEM_ERROR_INVALID_PARAMETER (or the device's own code).
  // Blocks at most DEVICE_REQUEST_TIMEOUT_MS; does not allocate once the
  // channel has held as many requests as it holds now (it runs per frame).
  virtual int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) = 0;

  // Waits up to nTimeoutMs (0: only looks) for the next answer, then takes
  // it: the request's own system error code into *pError (0, or e.g.
  // SYSTEM_ERROR_SEM_TIMEOUT when no frame came for an attached buffer,
  // SYSTEM_ERROR_OPERATION_ABORTED for a buffer that StopListening ended),
  // its output bytes straight into pOut (at most nCapacity; the rest is
  // dropped; pOut may be null to drop them all), and how many it stored into
  // *pStored when pStored is not null. *pError and *pStored are written only
  // when the result is 0.
  // Returns 0 when an answer was taken, SYSTEM_ERROR_IO_INCOMPLETE when none
  // came in time (or none can come: nothing is outstanding), or
  // SYSTEM_ERROR_DEVICE_NOT_CONNECTED when the connection broke (also for an
  // answer begun but not finished within DEVICE_REQUEST_TIMEOUT_MS; the
  // channel is useless afterwards).
  // Blocks at most nTimeoutMs plus DEVICE_REQUEST_TIMEOUT_MS. Does not
  // allocate.
  virtual int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) = 0;
};

// What listing a bus came to (IBusBackend::Enumerate).
enum class EBusListing { Listed, Unavailable, SystemLacksEnumeration };

class IBusBackend {
public:
  virtual ~IBusBackend() = default;

  // The interface paths of the devices (IIDC units) present on this bus now,
  // in a stable order; the host's own controller is not one of them. A path
  // is an opaque string that the other operations take back; it names one
  // device for as long as that device stays on the bus (a path of a device
  // that left and another that took its place must not reach the newcomer).
  // Devices that cannot be opened (no access, gone meanwhile) are left out.
  // False when the bus itself cannot be looked at (*pPaths then empty); a
  // bus with nothing on it is true with no paths. *pPaths is cleared first.
  // Blocks while it asks each device for its identity; at most
  // DEVICE_REQUEST_TIMEOUT_MS per device. Any thread.
  virtual bool ListInterfaces(std::vector<std::string> *pPaths) = 0;

  // ListInterfaces, telling why it failed: the bus cannot be looked at now,
  // or the system lacks the very means of listing it (a library or an entry
  // point of it is missing), which no retry mends. Backends whose listing
  // needs nothing of the kind keep this form.
  virtual EBusListing Enumerate(std::vector<std::string> *pPaths) {
    return ListInterfaces(pPaths) ? EBusListing::Listed : EBusListing::Unavailable;
  }

  // The path has the form of this backend's paths (says nothing of whether
  // the device is there). Decides which backend a path given by a caller goes
  // to; a backend whose paths have no form of their own may answer true for
  // every path and is then asked last. Never blocks. Any thread.
  virtual bool IsOwnPath(const std::string &path) const = 0;

  // The device of the path is on the bus now and is still the device the
  // path named; false for anything else, a malformed or foreign path too.
  // Blocks at most DEVICE_REQUEST_TIMEOUT_MS. Any thread.
  virtual bool IsPresent(const std::string &path) = 0;

  // One request to the device of the path, as a device I/O control: the
  // control code nCode with nInSize input bytes at pIn (null: none), the
  // answer's output into pOut (capacity nOutSize; null: none).
  // The output buffer is zeroed first and *pReturned (optional) is set to 0;
  // on an answer *pReturned receives the number of output bytes written
  // (never more than nOutSize).
  // Returns 0 on success; DEVICE_PATH_UNAVAILABLE when the path cannot be
  // opened (unknown or foreign path, device gone or replaced);
  // SYSTEM_ERROR_SEM_TIMEOUT when the answer did not come within
  // DEVICE_REQUEST_TIMEOUT_MS; SYSTEM_ERROR_DEVICE_NOT_CONNECTED when the
  // device went away during the request; SYSTEM_ERROR_IO_DEVICE when the
  // answer is malformed; SYSTEM_ERROR_INVALID_FUNCTION for a code the backend
  // does not know; SYSTEM_ERROR_INVALID_PARAMETER for records that are too
  // short or malformed; otherwise the device's or driver's own code
  // (SYSTEM_ERROR_ACCESS_DENIED, SYSTEM_ERROR_INVALID_ADDRESS,
  // SYSTEM_ERROR_NO_RESOURCES, ...). Never a negative value but
  // DEVICE_PATH_UNAVAILABLE.
  // Isochronous resources (bandwidth, channel, receive resource) that a
  // request allocates belong to the process until the matching free request
  // or the end of the process; the backend keeps what it needs for them.
  // Blocks at most DEVICE_REQUEST_TIMEOUT_MS. Any thread, also several at
  // once (for one path or several).
  virtual int Request(const std::string &path, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                      uint32_t nOutSize, uint32_t *pReturned) = 0;

  // Opens the transfer channel to the device of the path: owned by the
  // caller, null when the device is not there (or the path is not this
  // backend's). Blocks at most DEVICE_REQUEST_TIMEOUT_MS. Any thread; the
  // channel is then used as ITransferChannel says.
  virtual std::unique_ptr<ITransferChannel> OpenTransferChannel(const std::string &path) = 0;
};

} // namespace vks
