#pragma once
// What the device layer's tests share: an owner that stands in for the
// acquisition object, and a device layer connected to a simulated scanner.
#include <gtest/gtest.h>

#include <vector>

#include "ieee1394/CVKS4100Firewire.h"
#include "simulator/PrivateBus.h"

class CTestOwner : public vks::CVKS4100FirewireOwner {
public:
  uint32_t Table[5] = {0x00400100u, 0x00400200u, 0x00400400u, 0x00400080u, 0x00400040u};
  int nProfileConfig = QUARTER_PROFILE;
  unsigned int nPointDataWidth = 0;
  PartialProfile Partial = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

  const uint32_t *ResolutionTable() const override { return Table; }
  int ProfileConfig() const override { return nProfileConfig; }
  void SetPointDataWidth(unsigned int nWidth) override { nPointDataWidth = nWidth; }
  void SetPartialProfileCopy(const PartialProfile &partial) override { Partial = partial; }
};

inline uint32_t SimRegister(vkssim::CSimDevice &device, uint32_t nAddress) {
  uint32_t nValue = 0;
  EXPECT_EQ(0u, device.Registers().Read(nAddress, &nValue)) << std::hex << nAddress;
  return nValue;
}

// Register requests the simulated driver saw, with nCode 0 for both kinds.
inline std::vector<vkssim::SRequestRecord> RegisterRequests(vkssim::CSimDevice &device, uint32_t nCode = 0) {
  std::vector<vkssim::SRequestRecord> requests;
  for (const vkssim::SRequestRecord &record : device.Driver().RequestLog())
    if ((nCode == 0 && (record.nCode == vkssim::CODE_READ_DWORD || record.nCode == vkssim::CODE_WRITE_DWORD)) ||
        record.nCode == nCode)
      requests.push_back(record);
  return requests;
}

// Lists the bus (nCount scanners expected) and selects scanner nIndex.
inline void SelectScanner(vks::CVKS4100Firewire &firewire, int nCount = 1, int nIndex = 0) {
  ASSERT_EQ(nCount, firewire.GetVKSCount());
  ASSERT_EQ(1, firewire.SelectVKS(nIndex));
}

// A device layer that has selected and claimed the bus's only scanner.
class ConnectedFirewire : public ::testing::Test {
protected:
  explicit ConnectedFirewire(vkssim::SScannerSettings settings = vkssim::SScannerSettings())
      : m_Scanner(m_Bus.AddScanner(settings)) {}

  void SetUp() override {
    SelectScanner(m_Firewire);
    ASSERT_EQ(1, m_Firewire.InitializeVKS(&m_Owner));
    m_Scanner.Driver().ClearRequestLog();
  }

  CPrivateBus m_Bus;
  vkssim::CSimDevice &m_Scanner;
  CTestOwner m_Owner;
  vks::CVKS4100Firewire m_Firewire;
};
