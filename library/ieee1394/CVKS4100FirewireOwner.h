#pragma once
// What the IEEE 1394 device layer reads and writes of the acquisition object
// that owns it. The acquisition object implements this; tests can stand in.
#include <cstdint>

#include "VKS.h"
#include "platform/CriticalSection.h"

namespace vks {

class CVKS4100FirewireOwner {
public:
  // Five entries for the profile video modes 2 to 6: low 16 bits points per
  // profile, high 16 bits bytes per point.
  virtual const uint32_t *ResolutionTable() const = 0;
  virtual int ProfileConfig() const = 0;
  // Bytes per point of the profile being transferred.
  virtual void SetPointDataWidth(unsigned int nPointDataWidth) = 0;
  // The interface object's copy of the partial profile in force.
  virtual void SetPartialProfileCopy(const PartialProfile &partialProfile) = 0;
  // The lock under which received frames are published and read; none: the
  // device layer uses a lock of its own.
  virtual CCriticalSection *ProfileLock() { return nullptr; }

protected:
  ~CVKS4100FirewireOwner() = default;
};

} // namespace vks
