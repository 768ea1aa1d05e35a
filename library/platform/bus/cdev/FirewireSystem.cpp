/*
 * Passes the firewire backend's calls to the kernel, behind a pointer that can be swapped.
 * FirewireSystem() chooses the target anew on each call: the installed replacement if the pointer
 * is set, otherwise the one static kernel object. That object keeps no state, so descriptors and
 * mappings belong to the caller, who has to close and unmap them.
 */
#include "platform/bus/cdev/FirewireSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/RetryOnSignal.h"

namespace vks {

namespace {

constexpr char DEVICE_DIRECTORY[] = "/dev";
constexpr char NODE_PREFIX[] = "fw";

// The node number of a name "fw<digits>", or -1.
long NodeNumber(const char *pName) {
  const size_t nPrefix = sizeof(NODE_PREFIX) - 1;
  // At least one and at most six characters may follow the prefix, which keeps strtol in range:
  // "fw999999" passes, "fw" and "fw1000000" give -1.
  if (std::strncmp(pName, NODE_PREFIX, nPrefix) != 0 || pName[nPrefix] == '\0' || std::strlen(pName) > nPrefix + 6)
    return -1;
  for (const char *p = pName + nPrefix; *p != '\0'; ++p)
    if (*p < '0' || *p > '9')
      return -1;
  return std::strtol(pName + nPrefix, nullptr, 10);
}

class CKernelFirewire final : public IFirewireSystem {
public:
  std::vector<std::string> ListNodes() override {
    std::vector<std::pair<long, std::string>> nodes;
    DIR *pDirectory = ::opendir(DEVICE_DIRECTORY);
    if (pDirectory == nullptr)
      return {};
    while (const dirent *pEntry = ::readdir(pDirectory)) {
      const long nNumber = NodeNumber(pEntry->d_name);
      if (nNumber >= 0)
        nodes.emplace_back(nNumber, std::string(DEVICE_DIRECTORY) + "/" + pEntry->d_name);
    }
    ::closedir(pDirectory);
    // Pairs compare by number first, so fw2 comes before fw10; sorting the names would reverse
    // them.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    for (auto &node : nodes)
      paths.push_back(std::move(node.second));
    return paths;
  }
  int Open(const std::string &path) override { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK); }
  // Not retried on a signal: Linux frees the descriptor even then, and a second close could hit
  // one that another thread has just been given.
  int Close(int nDescriptor) override { return ::close(nDescriptor); }
  int Ioctl(int nDescriptor, unsigned long nRequest, void *pArgument) override {
    return RetryOnSignal([&] { return ::ioctl(nDescriptor, nRequest, pArgument); });
  }
  ssize_t Read(int nDescriptor, void *pBuffer, size_t nSize) override {
    return RetryOnSignal([&] { return ::read(nDescriptor, pBuffer, nSize); });
  }
  int Poll(pollfd *pDescriptors, nfds_t nCount, int nTimeoutMs) override {
    // A signal ends the wait with EINTR, since a plain retry would start the full time-out again.
    return ::poll(pDescriptors, nCount, nTimeoutMs);
  }
  void *Map(int nDescriptor, size_t nLength) override {
    return ::mmap(nullptr, nLength, PROT_READ | PROT_WRITE, MAP_SHARED, nDescriptor, 0);
  }
  int Unmap(void *pAddress, size_t nLength) override { return ::munmap(pAddress, nLength); }
};

CKernelFirewire s_Kernel;
// Not owned: an installed object must outlive its use here.
std::atomic<IFirewireSystem *> s_pSystem{nullptr};

} // namespace

IFirewireSystem &FirewireSystem() {
  IFirewireSystem *pSystem = s_pSystem.load();
  return pSystem != nullptr ? *pSystem : s_Kernel;
}

void SetFirewireSystem(IFirewireSystem *pSystem) { s_pSystem.store(pSystem); }

} // namespace vks
