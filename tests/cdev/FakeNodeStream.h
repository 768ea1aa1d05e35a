#pragma once
// The isochronous stream of one scanner node as the fake firewire kernel
// receives it: a transfer connection to the simulated device's stream
// model, used as the simulator's driver client uses it (StartListening,
// then receive buffers kept attached), on a thread of its own. Each frame
// the stream delivers is handed on as it came: the stream's pacing, its lost
// and its short frames stay as they are. When the device leaves the bus the
// thread says so once and ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "SimDevice.h"

class CFakeNodeStream {
public:
  // Called on the stream's thread with each frame and the scanner's stream
  // registers as they were when it came.
  using FrameSink = std::function<void(const uint8_t *pFrame, size_t nBytes, const vkssim::SStreamState &state)>;

  CFakeNodeStream(vkssim::CSimDevice &device, FrameSink onFrame, std::function<void()> onGone);
  ~CFakeNodeStream();
  CFakeNodeStream(const CFakeNodeStream &) = delete;
  CFakeNodeStream &operator=(const CFakeNodeStream &) = delete;

  // Ends the thread and the connection; not from the sinks.
  void Stop();

private:
  void Run();
  bool Connect();
  // Until the connection ends, the device leaves or Stop.
  void Serve();
  bool Attach();
  // 1 ready for nEvents, 0 not within nTimeoutMs, -1 stopped or failed.
  int WaitReady(short nEvents, int nTimeoutMs);
  // Moves nSize bytes by step (a recv or send that does not block, from
  // byte nDone on), waiting for the socket in between; false when the
  // connection ends, Stop comes or the transfer time-out passes.
  bool Transfer(size_t nSize, short nEvents, const std::function<ssize_t(size_t nDone)> &step);
  bool ReadFull(void *pData, size_t nSize);
  bool SendAll(const uint8_t *pData, size_t nSize);
  void Disconnect();

  vkssim::CSimDevice &m_Device;
  const FrameSink m_OnFrame;
  const std::function<void()> m_OnGone;
  std::atomic<bool> m_bStop{false};
  int m_nWake[2] = {-1, -1};
  int m_nSocket = -1;
  std::deque<uint32_t> m_Attached; // sizes of the buffers attached, oldest first
  std::vector<uint8_t> m_Frame;
  std::thread m_Thread;
};
