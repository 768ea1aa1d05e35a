#pragma once
// The serial scanner's text protocol over a COM port: register reads and
// writes one at a time, single profiles in dump mode, and the parsing of
// everything the scanner sends (profile frames, read responses, write
// acknowledgements, error reports). The newest complete profile is kept for
// polling and handed to the owner's recorder and callbacks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VKS.h"
#include "platform/ComPort.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/OneShotTimer.h"

namespace vks {

class CDLLInterfaceVKS;

// The resolution register: the video mode index times 2^29.
constexpr uint32_t SERIAL_RESOLUTION_REGISTER = 0xF0F00604u;
// How long dump mode lasts without a profile.
constexpr uint32_t DUMP_TIMEOUT_MS = 3000;
// How long a command waits for a running profile dump to end: the dump's
// own time-out ends it, so the wait lasts a little longer than that, or a
// timer thread woken late on a busy machine would fail the command of a
// scanner that is fine.
constexpr uint32_t DUMP_END_WAIT_MS = DUMP_TIMEOUT_MS + 1000;

// One register read waiting for its answer.
struct SReadRequest {
  uint32_t Adress = 0;
  uint32_t Value = 0;
  bool bFailed = false;
};

class CVKS4100SerialPort : public CComPort {
public:
  // Owner: the acquisition object whose resolution, recorder and callbacks
  // the profiles go to; not owned.
  explicit CVKS4100SerialPort(CDLLInterfaceVKS &Owner);
  // Ends dump mode, stops the reader thread and closes the port.
  ~CVKS4100SerialPort() override;

  // Sends the read command of the pending request; false when a profile
  // dump does not end in time or the command cannot be written.
  bool SendNextQuestion();
  // Sends a register write; false as above.
  bool SendCommand(uint32_t Adress, uint32_t Value);
  // Requests one profile in dump mode: 1, ERROR_GENERAL_ADDRESS_ACCESS when
  // the previous dump does not end in time, ERROR_GENERAL_DEVICE_BUSY when
  // the request cannot be written (the port has gone).
  int GetProfile();
  void SetDump(bool bEnable);
  // Sizes both profile buffers for nResolution points; no complete profile
  // afterwards.
  void ResizeProfileBuffers(unsigned int nResolution);
  // The newest complete profile (4 x resolution + 16 bytes), at most once:
  // its size, or an error value (ERROR_GENERAL_DEVICE_BUSY instead of "no
  // new profile" once the port has gone).
  int CopyLastProfile(unsigned char *pBuffer, unsigned int nBufferSize, unsigned int *pLostProfiles);
  void RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam);

  // Makes pRequest the pending read (null withdraws it). The request is
  // answered (value or bFailed, then WaitEvent) or withdrawn before it dies.
  void SetReadRequest(SReadRequest *pRequest);

  // The receive handler: takes the bytes the port has queued and processes
  // every complete message.
  void ReadRecivedData();
  // Processes bytes as if they had arrived at the port.
  void ReceiveBytes(const unsigned char *pData, size_t nSize);
  void OnReceive() override { ReadRecivedData(); }
  // The port has gone: dump mode and a pending read end at once, and the
  // error window is told.
  void OnLineLost() override;

  // The resolution the profile buffers are sized for.
  unsigned int BufferResolution() const { return m_nResolution.load(); }
  // Bytes received and not yet consumed; for the receiving thread.
  size_t ReceivedBytes() const { return m_Received.size() - m_nHead; }
  // The most bytes kept unconsumed at a resolution: a few frames' worth.
  static size_t ReceiveLimit(unsigned int nResolution);

  CEvent m_WaitEvent{false};
  CEvent m_WriteEvent{false};
  CEvent m_NotRecievingProfileEvent{true, true};

private:
  // Processes messages at the front of the receive buffer until one is
  // incomplete.
  void ProcessReceived();
  // The frame at the front: false when it must wait for more bytes.
  bool ProcessProfileFrame();
  // The 28 bytes of a read response at the front: false when the rest is
  // to be left alone.
  bool ProcessReadResponse();
  // Reads the frame's numbers into the fill buffer and hands the profile
  // out; false when they cannot be read. Profile lock held.
  bool TakeProfile(const char *pText, size_t nLength, unsigned int nResolution) VKS_REQUIRES(m_ProfileLock);
  void Append(const unsigned char *pData, size_t nSize);
  void Drop(size_t nBytes);
  void DropAll();
  void PostError(int nCode);
  bool WriteText(const std::string &text);
  // Dump mode on: the time-out runs and commands wait.
  void StartDump();
  // The dump time-out: tells the error window when the scanner sent nothing
  // at all since the dump began, then ends dump mode.
  void OnDumpTimeout();

  CDLLInterfaceVKS &m_Owner;

  // Bytes that ever arrived, and how many had when the running dump began;
  // the silence of a dump is reported once until bytes arrive again.
  std::atomic<uint64_t> m_nBytesReceived{0};
  std::atomic<uint64_t> m_nBytesAtDumpStart{0};
  std::atomic<bool> m_bSilenceReported{false};

  // Receive buffer: bytes from m_nHead on are unconsumed. Reader thread only.
  std::string m_Received;
  size_t m_nHead = 0;
  // How far the frame at the front was searched, and the carriage returns
  // found there; reset whenever the front moves.
  size_t m_nFrameScanned = 0;
  int64_t m_nFrameReturns = 0;

  CMutex m_RequestLock;
  SReadRequest *m_pReadRequest VKS_GUARDED_BY(m_RequestLock) = nullptr;

  CMutex m_ErrorLock;
  unsigned int m_ErrorMsg VKS_GUARDED_BY(m_ErrorLock) = 0;
  VKSWindow m_ErrorWnd VKS_GUARDED_BY(m_ErrorLock) = nullptr;
  uintptr_t m_ErrorWParam VKS_GUARDED_BY(m_ErrorLock) = 0;

  // Guards the profile buffers and the fields up to m_LostProfiles.
  CCriticalSection m_ProfileLock;
  std::vector<unsigned char> m_ProfileBuffer[2] VKS_GUARDED_BY(m_ProfileLock);
  std::atomic<unsigned int> m_nResolution{0};
  int m_FillIndex VKS_GUARDED_BY(m_ProfileLock) = 0;
  int m_LastIndex VKS_GUARDED_BY(m_ProfileLock) = -1;
  bool m_bNewProfile VKS_GUARDED_BY(m_ProfileLock) = false;
  int32_t m_LostProfiles VKS_GUARDED_BY(m_ProfileLock) = -1;

  // Runs SetDump(false) when a dump brings no profile in time. Declared
  // last: it is stopped (a running expiry waited for) before the rest goes.
  COneShotTimer m_DumpTimer;
};

} // namespace vks
