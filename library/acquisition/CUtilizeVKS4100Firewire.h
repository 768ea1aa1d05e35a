#pragma once
// The acquisition object of a scanner on the IEEE 1394 bus: connection,
// device selection and the guarded settings, on top of the device layer.
#include <cstdint>
#include <memory>

#include "frame/CDLLInterfaceVKS.h"
#include "ieee1394/CVKS4100Firewire.h"
#include "ieee1394/CVKS4100FirewireOwner.h"
#include "platform/Event.h"

namespace vks {

class CUtilizeVKS4100Firewire : public CDLLInterfaceVKS, public CVKS4100FirewireOwner {
public:
  CUtilizeVKS4100Firewire();
  ~CUtilizeVKS4100Firewire();

  int Connect() override;
  int Disconnect() override;
  int GetDeviceInterfaces(unsigned int *pInterfaces, int nSize) override;
  int SetDeviceInterface(unsigned int nInterface, int nAdditional) override;
  int GetResolution(unsigned int *pValue) override;
  int SetResolution(unsigned int Value) override;
  int GetBufferCount(int *pValue) override;
  int SetBufferCount(int Value) override;
  int GetPacketSize(unsigned int *pValue) override;
  int SetPacketSize(unsigned int Value) override;
  int GetMinMaxPacketSize(unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize) override;
  int GetMainReflection(unsigned int *pValue) override;
  int RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) override;
  int GetPartialProfileUnitSize(unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData) override;
  int GetPartialProfile(PartialProfile *pPartialProfile) override;
  int SetPartialProfile(PartialProfile *pPartialProfile) override;
  int IsTransferingProfiles() override;
  int IsFirewire() override;
  int ReadDWORD(uint32_t Adress, uint32_t *pValue) override;
  int WriteDWORD(uint32_t Adress, uint32_t Value) override;

  // What the device layer reads and writes of this object.
  const uint32_t *ResolutionTable() const override { return m_ResolutionTable; }
  int ProfileConfig() const override { return m_ProfileConfig; }
  void SetPointDataWidth(unsigned int nPointDataWidth) override { m_PointDataWidth = nPointDataWidth; }
  void SetPartialProfileCopy(const PartialProfile &partialProfile) override { m_PartialProfile = partialProfile; }

  // ---- fields, in declaration order ----
  bool m_bReceiveLoopRunning = false;
  bool m_bNewProfile = false;
  int32_t m_ProfileCounter = -1;
  bool m_bCmmPhase = false;
  unsigned int m_PointDataWidth = 0;
  std::unique_ptr<CEvent> m_pCloseEvent;
  std::unique_ptr<CEvent> m_pStartSignal;
  CVKS4100Firewire m_VKS4100;
  int m_DeviceInterface = 0;
  bool m_bImageTransfer = false;
  bool m_bTransferActive = false;
  bool m_bSaveStartedByTrigger = false;
  int32_t m_SavedPacketSize = -1;
  uint32_t m_CmmForerun = 0;
  uint32_t m_CmmProfileCount = 0;
  CEvent m_StartTransmissionAndCmmTriggerEvent{false};
  CEvent m_StopTransmissionAndCmmTriggerEvent{false};
  uint32_t m_LastProfileNumber = 0;

private:
  // Reads the resolution table of the profile modes; the defaults when the
  // scanner offers none.
  void ReadResolutionTable();
};

} // namespace vks
