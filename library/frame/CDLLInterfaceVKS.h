#pragma once
// The common base of both acquisition objects: the state every connection
// type shares, the operations that work alike for both, and the virtual
// interface through which the exported functions reach connection code.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VKS.h"
#include "base/TransferTypes.h"
#include "platform/CriticalSection.h"
#include "recording/IRecordingSource.h"

namespace vks {

class CUtilizeFileIO;

// One readable and writable feature register and the mask of its value bits.
struct FeatureEntry {
  uint32_t nMask;
  uint32_t nAddress;
};

class CDLLInterfaceVKS {
public:
  CDLLInterfaceVKS();
  // Not virtual: the device table destroys the concrete class it created.
  ~CDLLInterfaceVKS();
  CDLLInterfaceVKS(const CDLLInterfaceVKS &) = delete;
  CDLLInterfaceVKS &operator=(const CDLLInterfaceVKS &) = delete;

  // ---- virtual interface, in slot order ----
  virtual int Connect();
  virtual int Disconnect();
  virtual int GetDeviceInterfaces(unsigned int *pInterfaces, int nSize);
  virtual int SetDeviceInterface(unsigned int nInterface, int nAdditional);
  virtual int GetDeviceName(char *pDevName, unsigned int nDevNameSize, char *pVenName, unsigned int nVenNameSize);
  virtual int GetResolution(unsigned int *pValue);
  virtual int GetPacketSize(unsigned int *pValue);
  virtual int GetBufferCount(int *pValue);
  virtual int GetMainReflection(unsigned int *pValue);
  virtual int GetProfileConfig(int *pProfileConfig);
  virtual int GetMinMaxPacketSize(unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize);
  virtual int TransferVideoStream(int TransferVideoStream, bool bEnable, unsigned int *pWidth, unsigned int *pHeight);
  virtual int TransferProfiles(int TransferProfileType, bool bEnable);
  virtual int GetProfile();
  virtual int GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                               unsigned int *pLostProfiles);
  virtual int SetResolution(unsigned int Value);
  virtual int SetPacketSize(unsigned int Value);
  virtual int SetProfileConfig(int ProfileConfig);
  virtual int SetBufferCount(int Value);
  virtual int RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);
  virtual int GetPartialProfileUnitSize(unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData);
  virtual int GetPartialProfile(PartialProfile *pPartialProfile);
  virtual int SetPartialProfile(PartialProfile *pPartialProfile);
  virtual int IsTransferingProfiles();
  virtual int IsSerial();
  virtual int IsFirewire();
  virtual int WriteDWORD(uint32_t Adress, uint32_t Value);
  virtual int ReadDWORD(uint32_t Adress, uint32_t *pValue);
  virtual int StartTransmissionAndCmmTrigger(unsigned int cmmTrigger, int TransferProfileType,
                                             unsigned int nProfilesForerun, const char *pFilename, int FileType,
                                             unsigned int nTimeout);
  virtual int StopTransmissionAndCmmTrigger(bool bCmmTriggerPolarity, unsigned int nTimeout);
  virtual int MultiShot(unsigned int nCount);
  virtual int GetFeature(uint32_t Function, uint32_t *pValue);
  virtual int SetFeature(uint32_t Function, uint32_t Value);
  virtual int SetProfileContainerSize(unsigned int nWidth, unsigned int nHeight);
  virtual int GetMaxProfileContainerSize(unsigned int *pMaxWidth, unsigned int *pMaxHeight);
  virtual int GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight);
  virtual int UpdateProfileContainerSize(uint32_t Value);
  virtual int CalculateNewContainerHight();

  // ---- operations of the interface object itself ----
  int RegisterCallback(ProfileCallback pVKSProfileCallback);
  int RegisterCallback(int CallbackType, ProfileCallbackCdecl pVKSProfileCallback, void *pUserData);
  int GetMaxFileSize(int *pMaxFileSize);
  int SetMaxFileSize(int nMaxFileSize);
  int SetMainReflection(unsigned int Value);
  int SaveProfiles(const char *pFilename, int FileType);
  int LoadProfiles(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType,
                   unsigned int *pRearrengementProfile);
  int LoadProfilesGetPos(unsigned int *pActualPosition, unsigned int *pMaxPosition);
  int LoadProfilesSetPos(unsigned int nNewPosition);
  int GetStreamStatistics(VKSStreamStatistics *pStatistics);
  int SetRecordingMemory(unsigned int nMiB);
  int GetRecordingMemory(unsigned int *pMiB);

  // Feature registers and device identity.
  int GetFeatureFunctions();
  int GetName(uint32_t Adress, char *pName, unsigned int nNameSize);
  int GetVKSVersions(int *pDSP, int *pFPGA1, int *pFPGA2);
  int GetScannerType(int *pScannerType);
  int GetResolutions(unsigned int *pValue, unsigned int nSize);
  int WritePostProcessingParameter(const unsigned int *pParameter, unsigned int nSize);
  int ReadPostProcessingParameter(unsigned int *pParameter, unsigned int nSize);

  bool IsConnected() const { return m_bConnected != 0; }

  // The points per profile and the partial profile window in force, for the
  // module-result export; read without a lock, like the settings they follow.
  unsigned int Resolution() const { return m_Resolution; }
  const PartialProfile &PartialProfileWindow() const { return m_PartialProfile; }

  // For a device layer that receives profiles on a thread of its own (the
  // serial reader): counts one profile received and hands it to the
  // recorder and then to the callbacks, under ProfileLock.
  void HandOutProfile(const unsigned char *pData, unsigned int nSize);
  // Stores the resolution the device reported, under ProfileLock.
  void SetResolutionFromDevice(unsigned int nResolution);

protected:
  // True when the calling thread is a receive thread (a profile callback)
  // and this call would wait for a receive thread: this device's own, or
  // that of a transferring device, which may wait for the callback lock the
  // caller holds.
  bool WouldWaitForReceiveThread();
  // True on this device's own receive thread (in one of its callbacks),
  // where a transfer runs by definition.
  bool IsOwnReceiveThread() const;
  // ProfileLock for an operation called by a caller; only tried (the lock
  // may come back not owned) when called from another device's callback.
  std::unique_lock<CCriticalSection> LockProfileForCall();
  // Hands one received profile to the callbacks: the legacy one, then the
  // stdcall and the cdecl one (unless bSkipCdecl), each of these two under
  // the library-wide callback lock. The caller holds its profile lock.
  void CallProfileCallbacks(const unsigned char *pData, unsigned int nSize, bool bSkipCdecl = false);
  // Counts one delivered frame; pFirstBlock and pLastBlock are the
  // TimestampBlocks of its first and last profile (null for frames without).
  void CountReceivedProfile(const unsigned char *pFirstBlock, const unsigned char *pLastBlock);
  void ResetStreamCounts();
  // Derives the firmware versions and the scanner type from the cached name.
  void ParseVersionsFromName();

  // ---- state the acquisition objects share, in declaration order ----
  bool m_bLoadingActive = false;
  // Also cleared by the save thread when a save ends by itself.
  std::atomic<bool> m_bSavingActive{false};
  bool m_bCmmSaveRequest = false;
  CCriticalSection m_SaveLock;
  CCriticalSection m_ProfileLock;

private:
  // The recorder's view of this object: forwards to the fields below and to
  // the virtual interface, so a derived class's answers reach the recorder.
  class CRecordingView final : public IRecordingSource {
  public:
    explicit CRecordingView(CDLLInterfaceVKS &Owner) : m_Owner(Owner) {}
    int ProfileConfig() const override { return m_Owner.m_ProfileConfig; }
    int TransferProfileType() const override { return m_Owner.m_TransferProfileType; }
    int TransferVideoType() const override { return m_Owner.m_TransferVideoType; }
    const PartialProfile &PartialProfileWindow() const override { return m_Owner.m_PartialProfile; }
    int BufferSize() const override { return m_Owner.m_BufferSize; }
    unsigned int MainReflection() const override { return m_Owner.m_MainReflection; }
    int ScannerType() const override { return m_Owner.m_ScannerType; }
    bool IsCmmSaveRequest() const override { return m_Owner.m_bCmmSaveRequest; }
    bool IsSerialDevice() override { return m_Owner.IsSerial() != 0; }
    int GetDeviceName(char *pDevName, unsigned int nDevNameSize) override {
      return m_Owner.GetDeviceName(pDevName, nDevNameSize, nullptr, 0);
    }
    int GetFeature(uint32_t Function, uint32_t *pValue) override { return m_Owner.GetFeature(Function, pValue); }
    int ReadDWORD(uint32_t Address, uint32_t *pValue) override { return m_Owner.ReadDWORD(Address, pValue); }
    int GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight) override {
      return m_Owner.GetProfileContainerSize(pWidth, pHeight);
    }
    void PostErrorMessage(intptr_t nCode) override;
    CCriticalSection &SaveLock() override { return m_Owner.m_SaveLock; }
    void SetSavingActive(bool bActive) override { m_Owner.m_bSavingActive = bActive; }
    void SetLoadingActive(bool bActive) override { m_Owner.m_bLoadingActive = bActive; }
    int SavedTransferProfileType() const override { return m_Owner.m_SavedTransferProfileType; }
    int SavedTransferVideoType() const override { return m_Owner.m_SavedTransferVideoType; }
    void SetSavedTransfer(int nProfileType, int nVideoType) override {
      m_Owner.m_SavedTransferProfileType = nProfileType;
      m_Owner.m_SavedTransferVideoType = nVideoType;
    }

  private:
    CDLLInterfaceVKS &m_Owner;
  };
  // Before the recorder, which keeps a reference to it.
  CRecordingView m_RecordingView{*this};

protected:
  std::unique_ptr<CUtilizeFileIO> m_pVKSSave;
  int m_ProfileConfig = QUARTER_PROFILE;
  int m_TransferProfileType = NO_TRANSFER;
  int m_TransferVideoType = NO_TRANSFER;
  int m_SavedTransferProfileType = NO_TRANSFER;
  int m_SavedTransferVideoType = NO_TRANSFER;
  CCriticalSection m_ConversionLock;
  ProfileCallback m_pLegacyCallback = nullptr;
  ProfileCallbackStdcall m_pCallbackStdcall = nullptr;
  ProfileCallbackCdecl m_pCallbackCdecl = nullptr;
  void *m_pUserDataStdcall = nullptr;
  void *m_pUserDataCdecl = nullptr;
  unsigned int m_DataSize = 0;
  unsigned int m_Resolution = 0;
  int m_BufferSize = 0;
  unsigned int m_MainReflection = 0;
  // Read by calls from profile callbacks while a caller disconnects.
  std::atomic<int> m_bConnected{0};
  uint32_t m_ResolutionTable[5] = {};
  unsigned int m_ErrorMsg = 0;
  VKSWindow m_ErrorWnd = nullptr;
  uintptr_t m_ErrorWParam = 0;
  PartialProfile m_PartialProfile = {0, 0, 0, 0};
  char m_NameCache[100] = {};
  bool m_bRearrangementAvailable = false;

  // Bus losses of the current or last transfer, from the profile counters of
  // the TimestampBlocks; the receive thread also counts short frames here.
  std::atomic<uint64_t> m_ProfilesLostOnBus{0};
  uint32_t m_LastBusCounter = 0;
  bool m_bBusCounterKnown = false;

private:
  // ---- identity read at connect, and the frames received ----
  int m_ScannerType = SCANNER_TYPE_25;
  int m_DSPVersion = 0;
  int m_FPGA1Version = 0;
  int m_FPGA2Version = 0;
  std::vector<FeatureEntry> m_FeatureList;
  uint32_t m_SerialNumber = 0;
  std::atomic<uint64_t> m_ProfilesReceived{0};
};

} // namespace vks
