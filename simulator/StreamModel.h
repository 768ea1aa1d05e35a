#pragma once
// The isochronous side of one simulated scanner, free of any transport: its
// settings and faults (receive time-out, pacing, lost, timed-out and short
// frames, leaving the bus), what it counts, and the CMM trigger output that
// the frames carry. Each transfer connection is a CStreamSession on it
// (StreamSession.h); CSimStream serves those sessions on sockets.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "CmmOutput.h"
#include "ScannerRegisters.h"

namespace vkssim {

constexpr uint32_t CODE_ATTACH_BUFFER = 0x2220F5;
constexpr uint32_t CODE_START_LISTENING = 0x222034;
constexpr uint32_t CODE_STOP_LISTENING = 0x222044;
constexpr uint32_t SIM_ERROR_OPERATION_ABORTED = 995;

bool IsTransferCode(uint32_t nCode);

class CStreamModel {
public:
  // leaveBus makes the device leave the bus (RemoveAfterFrames); it is
  // called on the thread that serves the session.
  CStreamModel(CScannerRegisters &registers, std::function<void()> leaveBus);
  ~CStreamModel();
  CStreamModel(const CStreamModel &) = delete;
  CStreamModel &operator=(const CStreamModel &) = delete;

  // ---- settings and faults ----
  // Milliseconds a queued buffer waits for a frame before error 121.
  void SetReceiveTimeout(uint32_t nMilliseconds) { m_ReceiveTimeoutMs.store(nMilliseconds); }
  // Without the bus limit, frames come as fast as shutter and idle time allow.
  void SetBusLimit(bool bLimited) { m_bBusLimit.store(bLimited); }
  // Without the rate limit the scanner ignores its shutter and idle times and
  // sends a frame whenever a buffer is queued (it then waits for buffers).
  void SetRateLimit(bool bLimited) { m_bRateLimit.store(bLimited); }
  // The scanner holds a frame back until a buffer is queued instead of losing
  // it (a stand-in for a host fast enough for any rate; for stress tests).
  void SetWaitForBuffers(bool bWait) { m_bWaitForBuffers.store(bWait); }
  bool WaitsForBuffers() const { return m_bWaitForBuffers.load(); }
  // Without padding, a frame's answer ends with the frame instead of
  // filling its buffer (for a client that attaches buffers of any size).
  void SetPadFrames(bool bPad) { m_bPadFrames.store(bPad); }
  // The next nCount frames are lost on the bus (the counter moves on).
  void DropNextFrames(uint32_t nCount) { m_DropFrames.store(nCount); }
  // The next nCount queued buffers are answered with error 121 at once.
  void TimeOutNextBuffers(uint32_t nCount) { m_TimeOutBuffers.store(nCount); }
  // From now on every nEvery-th frame that fills a buffer arrives cut short:
  // without error, with only its first nBytes bytes (0: empty) and no
  // padding. nEvery 0: every frame whole.
  void ShortenFrames(uint32_t nEvery, uint32_t nBytes);
  // The scanner leaves the bus after sending nCount more frames (0: never).
  void RemoveAfterFrames(uint32_t nCount) { m_RemoveAfterFrames.store(nCount); }
  // A write of the CMM trigger register shows in the profiles taken after
  // the next nProfiles ones (default DEFAULT_CMM_DELAY); see CmmOutput.h.
  void SetCmmDelay(uint32_t nProfiles) { m_Cmm.SetDelay(nProfiles); }
  uint32_t CmmDelay() const { return m_Cmm.Delay(); }

  // ---- what happened ----
  uint64_t FramesSent() const { return m_FramesSent.load(); }
  uint64_t FramesLost() const { return m_FramesLost.load(); }
  // Frames sent cut short (counted in FramesSent too).
  uint64_t FramesShortened() const { return m_FramesShortened.load(); }
  uint32_t NextProfileCounter() const { return m_ProfileCounter.load(); }
  bool Listening() const { return m_Listening.load() > 0; }

private:
  friend class CStreamSession;
  // Whether the frame about to be sent is cut short, and to how many bytes.
  bool NextFrameShort(uint32_t *pBytes);

  CScannerRegisters &m_Registers;
  std::function<void()> m_LeaveBus;

  std::atomic<uint32_t> m_ReceiveTimeoutMs{500};
  std::atomic<bool> m_bBusLimit{true};
  std::atomic<bool> m_bWaitForBuffers{false};
  std::atomic<bool> m_bPadFrames{true};
  std::atomic<bool> m_bRateLimit{true};
  std::atomic<uint32_t> m_DropFrames{0};
  std::atomic<uint32_t> m_TimeOutBuffers{0};
  std::atomic<uint32_t> m_RemoveAfterFrames{0};
  std::mutex m_ShortMutex; // the three below
  uint32_t m_ShortEvery = 0;
  uint32_t m_ShortBytes = 0;
  uint32_t m_ShortCount = 0;
  std::atomic<uint64_t> m_FramesShortened{0};
  std::atomic<uint64_t> m_FramesSent{0};
  std::atomic<uint64_t> m_FramesLost{0};
  std::atomic<uint32_t> m_ProfileCounter{0};
  std::atomic<int> m_Listening{0};
  CCmmOutput m_Cmm;
};

} // namespace vkssim
