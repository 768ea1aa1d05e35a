#pragma once
// The system calls through which the firewire character-device backend
// reaches the kernel: the /dev/fw* nodes, open, close, ioctl, read of
// events, poll and the mapping of the isochronous receive buffer. Tests
// put a fake kernel in their place.
#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vks {

class IFirewireSystem {
public:
  virtual ~IFirewireSystem() = default;

  // Paths of the firewire character devices present ("/dev/fw0", ...),
  // ordered by node number.
  virtual std::vector<std::string> ListNodes() = 0;
  // As the system calls: -1 with errno set on failure.
  virtual int Open(const std::string &path) = 0; // read-write, close-on-exec
  virtual int Close(int nDescriptor) = 0;
  virtual int Ioctl(int nDescriptor, unsigned long nRequest, void *pArgument) = 0;
  virtual ssize_t Read(int nDescriptor, void *pBuffer, size_t nSize) = 0;
  virtual int Poll(pollfd *pDescriptors, nfds_t nCount, int nTimeoutMs) = 0;
  // Maps nLength bytes of the node's isochronous buffer for reading and
  // writing; MAP_FAILED with errno set on failure.
  virtual void *Map(int nDescriptor, size_t nLength) = 0;
  virtual int Unmap(void *pAddress, size_t nLength) = 0;
};

// The kernel's interface, or the one a test installed.
IFirewireSystem &FirewireSystem();
// Installs a replacement (tests); nullptr goes back to the kernel. Only
// while no firewire node is open.
void SetFirewireSystem(IFirewireSystem *pSystem);

} // namespace vks
