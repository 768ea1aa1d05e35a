#pragma once
// An owned descriptor of a firewire character device: move-only, closed
// exactly once through FirewireSystem() (the kernel, or the fake one a test
// installed), never by ::close, so that a fake descriptor never reaches the
// kernel.
#include <utility>

#include "platform/FirewireSystem.h"

namespace vks {

class CFirewireDescriptor {
public:
  CFirewireDescriptor() = default;
  CFirewireDescriptor(CFirewireDescriptor &&other) noexcept : m_nDescriptor(std::exchange(other.m_nDescriptor, -1)) {}
  CFirewireDescriptor &operator=(CFirewireDescriptor &&other) noexcept {
    Reset(std::exchange(other.m_nDescriptor, -1));
    return *this;
  }
  CFirewireDescriptor(const CFirewireDescriptor &) = delete;
  CFirewireDescriptor &operator=(const CFirewireDescriptor &) = delete;
  ~CFirewireDescriptor() { Reset(); }

  int Get() const { return m_nDescriptor; }
  bool IsValid() const { return m_nDescriptor >= 0; }
  // Closes the descriptor held (if any) and takes nDescriptor instead.
  void Reset(int nDescriptor = -1) {
    if (m_nDescriptor >= 0)
      FirewireSystem().Close(m_nDescriptor);
    m_nDescriptor = nDescriptor;
  }

private:
  int m_nDescriptor = -1;
};

} // namespace vks
