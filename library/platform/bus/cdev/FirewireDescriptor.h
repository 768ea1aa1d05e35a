#pragma once
// An owned descriptor of a firewire character device, closed exactly once
// through FirewireSystem() (the kernel, or the fake one a test installed),
// never by ::close, so that a fake descriptor never reaches the kernel.
#include "platform/UniqueFd.h"
#include "platform/bus/cdev/FirewireSystem.h"

namespace vks {

struct SFirewireClose {
  void operator()(int nDescriptor) const { FirewireSystem().Close(nDescriptor); }
};

using CFirewireDescriptor = TUniqueDescriptor<SFirewireClose>;

} // namespace vks
