#pragma once
// A simulated bus on a bus directory of its own, which the library finds
// through VKS_BUS_DIR while the object lives; so tests may run in parallel.
//
// Built with VKS_TEST_OVER_CDEV, the library reaches the same devices
// through the fake firewire kernel instead (its cdev backend), so that the
// suites written for the simulated bus run over that backend unchanged.
// Built with VKS_TEST_OVER_DRIVER (Windows), there is no bus directory: the
// scanners are the simulator's models in the fake IIDC bus driver, which
// the library reaches through its driver backend.
#ifdef VKS_TEST_OVER_DRIVER
#include "FakeDriver.h"

class CPrivateBus {
public:
  // What the tests hold of a scanner.
  using CDevice = vkssim::CSimScanner;

  CPrivateBus() : m_Installed(m_Driver) {}
  CPrivateBus(const CPrivateBus &) = delete;
  CPrivateBus &operator=(const CPrivateBus &) = delete;

  // The bus resources are the fake driver's.
  CFakeDriver &Bus() { return m_Driver; }

  CDevice &AddScanner(vkssim::SScannerSettings settings = vkssim::SScannerSettings()) {
    return m_Driver.Scanner(m_Driver.AddDevice(settings));
  }
  CDevice &AddOtherDevice() { return AddScanner(vkssim::OtherDeviceSettings()); }

private:
  // In this order: the library lets go of the fake before it ends.
  CFakeDriver m_Driver;
  CFakeDriverInstaller m_Installed;
};
#else
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "SimBus.h"
#ifdef VKS_TEST_OVER_CDEV
#include "FakeFirewireKernel.h"
#include "platform/DeviceInterfaces.h"
#include "platform/bus/cdev/FirewireSystem.h"
#endif

class CPrivateBus {
public:
  // What the tests hold of a scanner.
  using CDevice = vkssim::CSimDevice;

  CPrivateBus() {
    char directory[] = "/tmp/vks-bus-XXXXXX";
    m_Directory = ::mkdtemp(directory) != nullptr ? directory : "/tmp/vks-bus-unnamed";
    ::setenv(vkssim::BUS_DIRECTORY_VARIABLE, m_Directory.c_str(), 1);
    m_pBus = std::make_unique<vkssim::CSimBus>(m_Directory);
#ifdef VKS_TEST_OVER_CDEV
    // Node paths as unique as the bus directory, for the machine-wide claims.
    m_pKernel = std::make_unique<CFakeFirewireKernel>(
        m_pBus->Resources(), "/dev/fw-" + m_Directory.substr(m_Directory.rfind('/') + 1) + "-");
    vks::SetFirewireSystem(m_pKernel.get());
    ::setenv(vks::BACKEND_VARIABLE, "cdev", 1);
#endif
  }
  ~CPrivateBus() {
#ifdef VKS_TEST_OVER_CDEV
    ::unsetenv(vks::BACKEND_VARIABLE);
    vks::SetFirewireSystem(nullptr);
    m_pKernel.reset();
#endif
    m_pBus.reset();
    ::unsetenv(vkssim::BUS_DIRECTORY_VARIABLE);
    std::error_code error;
    std::filesystem::remove_all(m_Directory, error);
  }
  CPrivateBus(const CPrivateBus &) = delete;
  CPrivateBus &operator=(const CPrivateBus &) = delete;

  vkssim::CSimBus &Bus() { return *m_pBus; }
  const std::string &Directory() const { return m_Directory; }

  // A scanner with the given settings, whose socket name keeps the order of
  // joining; fails the test when it cannot be served.
  vkssim::CSimDevice &AddScanner(vkssim::SScannerSettings settings = vkssim::SScannerSettings()) {
    std::string error;
    vkssim::CSimDevice *pDevice = m_pBus->AddDevice(settings, &error);
    if (pDevice == nullptr)
      throw std::runtime_error(error);
#ifdef VKS_TEST_OVER_CDEV
    m_pKernel->AddNode(*pDevice);
#endif
    return *pDevice;
  }
  vkssim::CSimDevice &AddOtherDevice() { return AddScanner(vkssim::OtherDeviceSettings()); }

private:
  std::string m_Directory;
  std::unique_ptr<vkssim::CSimBus> m_pBus;
#ifdef VKS_TEST_OVER_CDEV
  std::unique_ptr<CFakeFirewireKernel> m_pKernel;
#endif
};
#endif
