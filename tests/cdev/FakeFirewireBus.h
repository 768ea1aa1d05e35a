#pragma once
// A simulated bus whose devices the library reaches through the fake
// firewire kernel: the fake stands in for the kernel while the object lives
// (no firewire node may be open when it is made or ends).
#include <string>

#include "FakeFirewireKernel.h"
#include "platform/bus/cdev/FirewireSystem.h"
#include "simulator/PrivateBus.h"

// Installs a firewire system for the life of the object.
class CFirewireSystemInstaller {
public:
  explicit CFirewireSystemInstaller(vks::IFirewireSystem &system) { vks::SetFirewireSystem(&system); }
  ~CFirewireSystemInstaller() { vks::SetFirewireSystem(nullptr); }
  CFirewireSystemInstaller(const CFirewireSystemInstaller &) = delete;
  CFirewireSystemInstaller &operator=(const CFirewireSystemInstaller &) = delete;
};

class CFakeFirewireBus {
public:
  CFakeFirewireBus() : m_Kernel(m_Bus.Bus().Resources()), m_Installed(m_Kernel) {}

  // A scanner on the simulated bus and, as the next node, on the fake one.
  vkssim::CSimDevice &AddScanner(vkssim::SScannerSettings settings = vkssim::SScannerSettings(),
                                 std::string *pPath = nullptr) {
    vkssim::CSimDevice &device = m_Bus.AddScanner(settings);
    const std::string path = m_Kernel.AddNode(device);
    if (pPath != nullptr)
      *pPath = path;
    return device;
  }

  CPrivateBus &Bus() { return m_Bus; }
  CFakeFirewireKernel &Kernel() { return m_Kernel; }

private:
  // In this order: the fake ends before the devices it reaches.
  CPrivateBus m_Bus;
  CFakeFirewireKernel m_Kernel;
  CFirewireSystemInstaller m_Installed;
};
