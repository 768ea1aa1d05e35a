#pragma once
// The machine-wide claim of a device: an abstract Unix socket named after
// the device path. One claim of a name exists on the machine at a time,
// whichever process holds it; it ends with Release, with the object, or
// when the holding process ends.
#include <string>

namespace vks {

class CDeviceClaim {
public:
  CDeviceClaim() = default;
  CDeviceClaim(const CDeviceClaim &) = delete;
  CDeviceClaim &operator=(const CDeviceClaim &) = delete;
  ~CDeviceClaim() { Release(); }

  // Claims the device at devicePath; false when it is claimed already (by
  // any process, this object included) or no socket can be made. On success
  // a claim held before under another name is released.
  bool Claim(const std::string &devicePath);
  void Release();
  bool IsHeld() const { return m_nDescriptor >= 0; }

  // The abstract socket name (without its leading zero byte) for a path.
  static std::string NameFor(const std::string &devicePath);

private:
  int m_nDescriptor = -1;
};

} // namespace vks
