#include "platform/DeviceClaim.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/UniqueFd.h"
#include <sys/socket.h>
#include <sys/un.h>

namespace vks {

namespace {

constexpr const char CLAIM_PREFIX[] = "VKS.DeviceLock:";
// An abstract name has the socket address's path bytes minus the zero byte.
constexpr size_t MAX_NAME = sizeof(sockaddr_un{}.sun_path) - 1;

uint64_t Fnv1a(const std::string &text) {
  uint64_t nHash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    nHash ^= c;
    nHash *= 0x100000001b3ull;
  }
  return nHash;
}

} // namespace

std::string CDeviceClaim::NameFor(const std::string &devicePath) {
  std::string name = CLAIM_PREFIX + devicePath;
  if (name.size() <= MAX_NAME)
    return name;
  // Too long for a socket name: the hash of the whole path and as much of
  // its end as fits keep the name unique in practice.
  char hash[24];
  std::snprintf(hash, sizeof(hash), "%016llx:", static_cast<unsigned long long>(Fnv1a(devicePath)));
  name = std::string(CLAIM_PREFIX) + hash;
  return name + devicePath.substr(devicePath.size() - (MAX_NAME - name.size()));
}

bool CDeviceClaim::Claim(const std::string &devicePath) {
  const std::string name = NameFor(devicePath);
  sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t nLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  CUniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!descriptor || ::bind(descriptor.Get(), reinterpret_cast<const sockaddr *>(&address), nLength) != 0)
    return false;
  m_Descriptor = std::move(descriptor);
  return true;
}

} // namespace vks
