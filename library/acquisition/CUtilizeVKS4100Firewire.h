#pragma once
// The acquisition object of a scanner on the IEEE 1394 bus: connection,
// device selection and the guarded settings, on top of the device layer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "frame/CDLLInterfaceVKS.h"
#include "ieee1394/CVKS4100Firewire.h"
#include "ieee1394/CVKS4100FirewireOwner.h"
#include "platform/Event.h"

namespace vks {

// The five callback fields of the interface object, saved and put back.
struct CallbackFields {
  ProfileCallback pLegacy = nullptr;
  ProfileCallbackStdcall pStdcall = nullptr;
  ProfileCallbackCdecl pCdecl = nullptr;
  void *pUserDataStdcall = nullptr;
  void *pUserDataCdecl = nullptr;
};

// Final: the device table destroys it as this class (the base has no virtual destructor).
class CUtilizeVKS4100Firewire final : public CDLLInterfaceVKS, public CVKS4100FirewireOwner {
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

  // Transfers, the receive thread and polling.
  int TransferProfiles(int TransferProfileType, bool bEnable) override;
  int TransferVideoStream(int TransferVideoStream, bool bEnable, unsigned int *pWidth, unsigned int *pHeight) override;
  int GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                       unsigned int *pLostProfiles) override;
  int MultiShot(unsigned int nCount) override;

  // CMM trigger procedures.
  int StartTransmissionAndCmmTrigger(unsigned int cmmTrigger, int TransferProfileType, unsigned int nProfilesForerun,
                                     const char *pFilename, int FileType, unsigned int nTimeout) override;
  int StopTransmissionAndCmmTrigger(bool bCmmTriggerPolarity, unsigned int nTimeout) override;

  // Container sizing.
  int SetProfileContainerSize(unsigned int nWidth, unsigned int nHeight) override;
  int GetMaxProfileContainerSize(unsigned int *pMaxWidth, unsigned int *pMaxHeight) override;
  int GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight) override;
  int UpdateProfileContainerSize(uint32_t Value) override;
  int CalculateNewContainerHight() override;

  // What the device layer reads and writes of this object.
  const uint32_t *ResolutionTable() const override { return m_ResolutionTable; }
  int ProfileConfig() const override { return m_ProfileConfig; }
  void SetPointDataWidth(unsigned int nPointDataWidth) override { m_PointDataWidth = nPointDataWidth; }
  void SetPartialProfileCopy(const PartialProfile &partialProfile) override { m_PartialProfile = partialProfile; }
  CCriticalSection *ProfileLock() override { return &m_ProfileLock; }

  // ---- fields, in declaration order ----
  std::atomic<bool> m_bReceiveLoopRunning{false};
  bool m_bNewProfile = false;
  int32_t m_ProfileCounter = -1;
  // The CMM procedure whose per-profile step runs: false start, true stop.
  bool m_bCmmStopPhase = false;
  // Where a CMM start stands; the per-profile step and the waiting caller
  // change it under ProfileLock, so that each wait ends only on its own cause.
  enum class ECmmStartStep { Forerun, ForerunDone, AwaitFlag, HandedOver, Abandoned };
  ECmmStartStep m_CmmStartStep = ECmmStartStep::Abandoned;
  unsigned int m_PointDataWidth = 0;
  std::unique_ptr<CEvent> m_pCloseEvent;
  // Shared with the receive thread, so that a late start signal finds it.
  std::shared_ptr<CEvent> m_pStartSignal;
  CVKS4100Firewire m_VKS4100;
  int m_DeviceInterface = 0;
  bool m_bImageTransfer = false;
  std::atomic<bool> m_bTransferActive{false};
  bool m_bSaveStartedByTrigger = false;
  int32_t m_SavedPacketSize = -1;
  uint32_t m_CmmForerun = 0;
  uint32_t m_CmmProfileCount = 0;
  CEvent m_StartTransmissionAndCmmTriggerEvent{false};
  CEvent m_StopTransmissionAndCmmTriggerEvent{false};
  uint32_t m_LastProfileNumber = 0;
  CallbackFields m_SavedCallbacks;
  // For the statistics of the receive thread, set before it starts: bytes of
  // one container row, and whether frames end in TimestampBlocks (video
  // images do not).
  unsigned int m_ContainerRowBytes = 0;
  bool m_bFramesCarryTimestamps = true;
  // The running transfer was started as a shot transfer: its end cancels
  // the shots still pending in the scanner.
  bool m_bShotsRequested = false;
  // A stop fills the queued buffers with shots of its own; the receive
  // thread hands none of them out (ProfileLock).
  bool m_bFlushingShots = false;

private:
  // The library's own callback while a CMM procedure runs (user data: this
  // object); it runs the procedure's per-profile step.
  static void VKS_STDCALL ProcessCmmProfile(const unsigned char *pData, unsigned int nSize, void *pUserData);
  void Proc_StartTransmissionAndCmmTrigger(const unsigned char *pData, unsigned int nSize);
  void Proc_StopTransmissionAndCmmTrigger(const unsigned char *pData, unsigned int nSize);
  void SwitchCallbacksToCmm();
  void PutCallbacksBack();
  int EndCmmStart(const char *pReason, int nResult, bool bTransferStarted);
  // Ends the start's wait for nStep: true when the per-profile step got there
  // after all, else the start is abandoned and the step does nothing more.
  bool CmmStepReachedOrAbandon(ECmmStartStep nStep);
  int EndCmmStop(const char *pReason, int nResult);
  // True while ProcessCmmProfile is the stdcall callback.
  bool IsCmmCallbackInstalled() const { return m_pCallbackStdcall == &ProcessCmmProfile; }

  // The receive thread: takes every frame from the device layer and hands it
  // out until the receive loop flag is cleared or the transfer fails.
  void ReciveData(std::shared_ptr<CEvent> pStartSignal);
  void StartReceiveThread();
  int EnableProfileTransfer(int TransferProfileType);
  int EnableVideoStream(int TransferVideoStream, unsigned int *pWidth, unsigned int *pHeight);
  // Ends a transfer whose receive loop flag the caller has cleared.
  int DisableTransfer();
  // Packet size that suits the container, before a container transfer.
  int CalculateNewPacketSize();
  // After a shot transfer: the scanner keeps no shot for the next one.
  void CancelPendingShots();
  // Clears the three callbacks (the user data stay) and returns what was there.
  CallbackFields ClearCallbacks();
  void RestoreCallbacks(const CallbackFields &fields);
  // Gives the packet size in force before a container transfer back.
  void RestoreSavedPacketSize();
  // Hands one received frame to the callbacks and the recorder; ProfileLock held.
  void DeliverFrame(const unsigned char *pFrame, bool bWholeImages, unsigned char *pConversion,
                    unsigned int nConversionSize);
  // Counts a frame of nSize bytes for the stream statistics.
  void CountFrame(const unsigned char *pFrame, uint64_t nSize);
  // Counts the profiles of a frame that came with only nReceived bytes as
  // lost on the bus; ProfileLock held.
  void CountShortFrame(uint32_t nReceived);

  std::thread m_ReceiveThread;
  // Joins a receive thread that has ended or is ending; not from itself.
  void JoinReceiveThread();

  // Reads the resolution table of the profile modes; the defaults when the
  // scanner offers none.
  void ReadResolutionTable();
};

} // namespace vks
