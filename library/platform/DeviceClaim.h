#pragma once
// The machine-wide claim of a device: an abstract Unix socket named after
// the device path. One claim of a name exists on the machine at a time,
// whichever process holds it; it ends with Release, with the object, or
// when the holding process ends.
#include <string>

#include "platform/UniqueFd.h"

namespace vks {

class CDeviceClaim {
public:
  CDeviceClaim() = default;
  CDeviceClaim(const CDeviceClaim &) = delete;
  CDeviceClaim &operator=(const CDeviceClaim &) = delete;

  // Claims the device at devicePath; false when it is claimed already (by
  // any process, this object included) or no socket can be made. On success
  // a claim held before under another name is released.
  bool Claim(const std::string &devicePath);
  void Release() { m_Descriptor.Reset(); }
  bool IsHeld() const { return m_Descriptor.IsValid(); }

  // The abstract socket name (without its leading zero byte) for a path.
  static std::string NameFor(const std::string &devicePath);

private:
  CUniqueFd m_Descriptor;
};

} // namespace vks
