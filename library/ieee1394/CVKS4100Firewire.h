#pragma once
// The device layer of one IEEE 1394 connection: finds the scanners on the
// bus, selects and claims one, reads and writes its 32-bit registers, sets
// its video mode, packet size, partial profile and container size. Owned by
// the IEEE 1394 acquisition object, its only user.
//
// Results are signed 32-bit: 1 (or a count) on success, a negative error
// value of VKS.h on failure.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "VKS.h"
#include "ieee1394/CVKS4100FirewireOwner.h"
#include "ieee1394/ReceiveRing.h"
#include "platform/CriticalSection.h"
#include "platform/DeviceClaim.h"
#include "platform/TransferConnection.h"

namespace vks {

// GetNextProfile: a frame came shorter than the frame size; it was dropped.
constexpr int SYSTEM_ERROR_BAD_LENGTH = 24;

class CVKS4100Firewire {
public:
  CVKS4100Firewire();
  ~CVKS4100Firewire();
  CVKS4100Firewire(const CVKS4100Firewire &) = delete;
  CVKS4100Firewire &operator=(const CVKS4100Firewire &) = delete;

  // ---- enumeration, selection, claim and register access ----
  // Lists the scanners on the bus; returns how many there are.
  int GetVKSCount();
  // Selects listed scanner nIndex (0-based) after checking its unit.
  int SelectVKS(int nIndex);
  // Claims the selected scanner machine-wide and prepares it for access.
  int InitializeVKS(CVKS4100FirewireOwner *pOwner);
  // Gives the scanner up (releases the claim).
  int DeinitializeVKS();
  int ReadDWORD(uint32_t Adress, uint32_t *pValue);
  int WriteDWORD(uint32_t Adress, uint32_t Value);
  // Where a register access that failed five times is reported.
  int RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);

  // ---- video format, packet size and partial profile ----
  int SetActualVideoMode(int nMode);
  int UpdateParameters();
  int SetResolution(unsigned int nResolution);
  int GetResolution(unsigned int *pResolution);
  int GetMinMaxPacketSize(unsigned int *pMinPacketSize, unsigned int *pMaxPacketSize);
  int GetActualPacketSize(unsigned int *pPacketSize);
  int SetActualPacketSize(unsigned int nPacketSize);
  int GetPartialProfileUnitSize(unsigned int *pUnitSizePoint, unsigned int *pUnitSizePointData);
  int SetPartialProfile(const PartialProfile *pPartialProfile);
  // Bytes of one frame of the current mode (width x height of its image
  // size); 0 when the image size cannot be read.
  unsigned int GetActualProfileSize();
  int GetProfileSize(int nMode, unsigned int *pWidth, unsigned int *pHeight);
  int GetMaxProfileSize(int nMode, unsigned int *pMaxWidth, unsigned int *pMaxHeight);
  // Container (mode 7) size; 0 for either keeps it.
  int SetProfileContainerSize(unsigned int nWidth, unsigned int nHeight);

  // ---- isochronous transfer ----
  // Receive buffers of a transfer, 2 to 200.
  int GetBufferCount(int *pValue);
  int SetBufferCount(int nValue);
  // Bandwidth, channel and receive resources; the scanner's channel register.
  int AllocResources();
  bool FreeResources();
  // Start a profile transfer (transfer profile type) or a video stream
  // (type 0 or 1); 1 or an error value. A frame size (image size of the
  // mode) of 0 or beyond one receive buffer fails the start with
  // ERROR_TRANSFER_DRIVER_BUFFER, a refused stream start with the error of
  // its register write; nothing of the start is kept then.
  int StartTransferringProfiles(int nTransferType);
  int StartVideoStream(int nVideoType);
  // Bytes of one frame of the running transfer, read at its start; never
  // more than MaxBufferSize().
  uint32_t FrameBytes() const { return m_FrameBytes; }
  // On the receive thread: 0 a new frame is published in LatestFrame(), 121
  // nothing new yet, SYSTEM_ERROR_BAD_LENGTH a frame shorter than FrameBytes()
  // came and was dropped (the published one stays), any other value the
  // system error that ended the transfer. *pReceived, when given: the bytes
  // the frame brought.
  int GetNextProfile(uint32_t *pReceived = nullptr);
  // Stops a running transfer and frees everything it holds; false when none ran.
  bool StopTransferringProfiles();
  // The frame published last (m_MaxBufferSize bytes), or null; read it under
  // the owner's ProfileLock.
  const unsigned char *LatestFrame() const { return m_pLatestFrame; }
  int32_t Channel() const { return m_Channel; }

  // ---- state ----
  bool IsInitialised() const { return m_bInitialised; }
  bool IsTransferRunning() const { return m_bTransferHandleOpen; }
  const std::vector<std::string> &PathList() const { return m_PathList; }
  const std::vector<int> &MemberList() const { return m_MemberList; }
  const std::string &DevicePath() const { return m_DevicePath; }
  uint32_t MemberIndex() const { return m_MemberIndex; }
  uint32_t MaxSpeed() const { return m_MaxSpeed; }
  int ActualMode() const { return m_ActualMode; }
  int NormalMode() const { return m_NormalMode; }
  uint32_t Offset() const { return m_Offset; }
  uint32_t MaxBufferSize() const { return m_MaxBufferSize; }

private:
  int AccessRegister(const char *pOperation, uint32_t Adress, uint32_t *pValue, uint32_t nWriteValue);
  int ReadModeBlockOffset(int nMode, uint32_t *pQuadletOffset);
  int ReadSizeRegister(const char *pOperation, uint32_t nAddress, unsigned int *pHi, unsigned int *pLo);
  uint32_t ResolutionEntry(int nMode) const;
  int StartTransfer();
  // The shared end of both starts: the checks, then StartTransfer.
  int StartIfInitialised(const char *pOperation);
  // Frees what a transfer that failed to start holds; returns nResult.
  int AbandonStart(int nResult);
  CCriticalSection &FrameLock();

  // Enumeration and selection.
  std::string m_DevicePath;
  std::vector<std::string> m_PathList;
  std::vector<int> m_MemberList;
  uint32_t m_MemberIndex = 0;
  bool m_bInitialised = false;
  CVKS4100FirewireOwner *m_pOwner = nullptr;
  uint32_t m_MaxSpeed = 0;
  CDeviceClaim m_DeviceLock;
  // Set while the transfer handle of an isochronous transfer is open.
  std::atomic<bool> m_bTransferHandleOpen{false};
  uint32_t m_BufferCount = 20;
  VKSWindow m_ErrorWnd = nullptr;
  unsigned int m_ErrorMsg = 0;
  uintptr_t m_ErrorWParam = 0;
  CCriticalSection m_Lock;

  // Isochronous transfer.
  int32_t m_Channel = -1;
  uint32_t m_BandwidthHandle = 0;
  uint32_t m_ResourceHandle = 0;
  CTransferConnection m_TransferProfiles;
  uint32_t m_TransferType = 255;
  uint32_t m_VideoType = 255;
  CReceiveRing m_Ring;
  const unsigned char *m_pLatestFrame = nullptr;
  CCriticalSection m_FrameLock; // when the owner has no ProfileLock

  // Video format and packet parameters.
  int m_ActualMode = 2;
  int m_NormalMode = 2;
  unsigned int m_Resolution = 0;
  uint32_t m_Offset = 0;
  uint32_t m_MinBytesPerPacket = 0;
  uint32_t m_MaxBytesPerPacket = 0;
  uint32_t m_ActualBytesPerPacket = 1024;
  uint32_t m_MaxBufferSize = 0;
  uint32_t m_FrameBytes = 0;
};

} // namespace vks
