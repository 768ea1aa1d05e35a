#pragma once
// An acquisition object whose registers are a map, for testing the interface
// object's own logic without a bus.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frame/CDLLInterfaceVKS.h"

namespace vks_test {

class FakeRegisterDevice : public vks::CDLLInterfaceVKS {
public:
  std::map<uint32_t, uint32_t> m_Registers;
  std::vector<uint32_t> m_Reads;
  std::vector<std::pair<uint32_t, uint32_t>> m_Writes;
  std::vector<PartialProfile> m_PartialProfileCalls;
  bool m_bSerial = false;

  // Connection, loading and saving state and the settings the interface
  // object's own operations look at, set up and read by the tests; and the
  // hand-over of a profile to the callbacks.
  using CDLLInterfaceVKS::CallProfileCallbacks;
  using CDLLInterfaceVKS::m_bConnected;
  using CDLLInterfaceVKS::m_bLoadingActive;
  using CDLLInterfaceVKS::m_bSavingActive;
  using CDLLInterfaceVKS::m_MainReflection;
  using CDLLInterfaceVKS::m_ProfileConfig;
  using CDLLInterfaceVKS::m_ResolutionTable;

  // Connects the way the acquisition objects do: flag first, then the steps.
  int Connect() override {
    m_bConnected = 1;
    int nResult = CDLLInterfaceVKS::Connect();
    if (nResult <= 0)
      m_bConnected = 0;
    return nResult;
  }
  int ReadDWORD(uint32_t Adress, uint32_t *pValue) override {
    m_Reads.push_back(Adress);
    auto it = m_Registers.find(Adress);
    if (it == m_Registers.end())
      return ERROR_GENERAL_ADDRESS_ACCESS;
    *pValue = it->second;
    return 1;
  }
  int WriteDWORD(uint32_t Adress, uint32_t Value) override {
    if (m_Registers.find(Adress) == m_Registers.end())
      return ERROR_GENERAL_ADDRESS_ACCESS;
    m_Writes.emplace_back(Adress, Value);
    m_Registers[Adress] = Value;
    return 1;
  }
  int SetPartialProfile(PartialProfile *pPartialProfile) override {
    m_PartialProfileCalls.push_back(*pPartialProfile);
    return 1;
  }
  int IsSerial() override { return m_bSerial ? 1 : 0; }

  // Stores a text leaf: header with the leaf length, two skipped quadlets,
  // then the text four characters a quadlet, most significant byte first.
  void SetTextLeaf(uint32_t nAddress, const std::string &text, uint32_t nLeafLength = 0) {
    const uint32_t nTextQuadlets = static_cast<uint32_t>((text.size() + 3) / 4);
    m_Registers[nAddress] = (nLeafLength ? nLeafLength : nTextQuadlets + 2) << 16;
    m_Registers[nAddress + 4] = 0;
    m_Registers[nAddress + 8] = 0;
    for (uint32_t i = 0; i < nTextQuadlets; ++i) {
      uint32_t q = 0;
      for (uint32_t b = 0; b < 4; ++b) {
        const size_t n = 4 * i + b;
        q = (q << 8) | (n < text.size() ? static_cast<unsigned char>(text[n]) : 0u);
      }
      m_Registers[nAddress + 12 + 4 * i] = q;
    }
  }

  // A scanner with a name, a serial number and the features given.
  void SetUpScanner(const std::string &name, uint32_t nFeatureHi, uint32_t nFeatureLo) {
    SetTextLeaf(ADDRESS_DEVICE_NAME, name);
    SetTextLeaf(ADDRESS_VENDOR_NAME, "Vendor");
    m_Registers[FEATURE_FUNCTION_SERIAL] = 0x12345678;
    m_Registers[0xF0F00404] = nFeatureHi;
    m_Registers[0xF0F00408] = nFeatureLo;
    for (uint32_t j = 0; j < 32; ++j) {
      if (nFeatureHi & (0x80000000u >> j)) {
        m_Registers[0xF0F00800 + 4 * j - 0x300] = 0x80000FFF;
        m_Registers[0xF0F00800 + 4 * j] = 0;
      }
      if (nFeatureLo & (0x80000000u >> j)) {
        m_Registers[0xF0F00880 + 4 * j - 0x300] = 0x80000FFF;
        m_Registers[0xF0F00880 + 4 * j] = 0;
      }
    }
  }
};

} // namespace vks_test
