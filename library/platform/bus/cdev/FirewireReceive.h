#pragma once
// The transfer channel over a firewire character device: an isochronous
// receive context on the channel of a receive resource, with a ring of
// packet slots in the mapped DMA buffer. Frames are put together from the
// packets (a frame starts at the packet whose sy field is 1) straight into
// the buffer of the oldest attached request; it ends when the buffer is
// full, at the next frame's first packet, or when no packet follows for a
// few cycles' time. Answers come as on the
// simulated bus: StartListening and StopListening at once, an attached
// buffer when its frame has come (fewer bytes than the buffer when packets
// went missing), with 121 when no frame came within the receive time-out,
// or aborted (995) by StopListening.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bus/IBusBackend.h"
#include "platform/bus/cdev/FirewireDescriptor.h"

namespace vks {

class CFirewireRequests;

class CFirewireReceive final : public ITransferChannel {
public:
  // The receive resources that StartListening names are looked up in
  // requests, which outlives this object.
  explicit CFirewireReceive(CFirewireRequests &requests) : m_Requests(requests) {}
  ~CFirewireReceive() override { Close(); }
  CFirewireReceive(const CFirewireReceive &) = delete;
  CFirewireReceive &operator=(const CFirewireReceive &) = delete;

  // False when the node of the interface path is not there.
  bool Open(const std::string &path);
  void Close();
  bool IsOpen() const { return m_Descriptor.IsValid(); }

  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) override;
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) override;

private:
  using Clock = std::chrono::steady_clock;
  struct SAnswer {
    uint32_t nError;
    uint32_t nCapacity; // of an attached buffer
  };
  // Answers in order. Storage grows only past the most ever held, so a
  // running transfer (a buffer attached and answered per frame) does not
  // allocate.
  class CAnswers {
  public:
    bool empty() const { return m_nCount == 0; }
    size_t size() const { return m_nCount; }
    const SAnswer &operator[](size_t nIndex) const { return m_Items[(m_nHead + nIndex) % m_Items.size()]; }
    const SAnswer &front() const { return (*this)[0]; }
    void pop_front() {
      m_nHead = (m_nHead + 1) % m_Items.size();
      --m_nCount;
    }
    void clear() { m_nHead = m_nCount = 0; }
    void push_back(const SAnswer &answer) {
      if (m_nCount == m_Items.size()) {
        std::vector<SAnswer> items(m_Items.size() * 2 + 8);
        for (size_t i = 0; i < m_nCount; ++i)
          items[i] = (*this)[i];
        m_Items.swap(items);
        m_nHead = 0;
      }
      m_Items[(m_nHead + m_nCount++) % m_Items.size()] = answer;
    }

  private:
    std::vector<SAnswer> m_Items;
    size_t m_nHead = 0;
    size_t m_nCount = 0;
  };

  int StartListening(uint32_t nResourceHandle);
  void StopListening();
  // Queues nCount slots from nFirst on (in ring order) for reception; the
  // number the kernel took (fewer when it refused the rest).
  uint32_t QueueSlots(uint32_t nFirst, uint32_t nCount);
  // Takes the packets completed so far into the frame; true when the frame
  // has ended (whole, or cut short by the next frame's first packet).
  bool Assemble(uint8_t *pOut, uint32_t nCapacity);
  // Waits up to nWaitMs for an event and takes it: 0, or 1167 when the node
  // has gone.
  int Pump(int nWaitMs);
  void TakeInterrupt(const uint8_t *pEvent, size_t nSize);
  void ResetFrame();

  CFirewireRequests &m_Requests;
  CFirewireDescriptor m_Descriptor;
  std::string m_Path;
  CAnswers m_Ready;   // complete answers, in the order they completed
  CAnswers m_Pending; // attached buffers waiting for frames
  Clock::time_point m_WaitingSince;

  bool m_bListening = false;
  uint32_t m_Context = 0;
  uint8_t *m_pMap = nullptr;
  size_t m_MapLength = 0;
  uint32_t m_SlotBytes = 0;
  uint32_t m_Slots = 0;
  std::vector<uint32_t> m_Headers; // the iso packet header of each completed slot
  uint32_t m_NextSlot = 0;         // the oldest completed slot not yet taken
  uint32_t m_Completed = 0;        // completed slots not yet taken
  uint32_t m_Unqueued = 0;         // taken slots not yet queued again, from m_RequeueFrom
  uint32_t m_RequeueFrom = 0;
  std::vector<uint8_t> m_EventBuffer;

  bool m_bInFrame = false;
  uint32_t m_FrameBytes = 0;
  uint8_t *m_pFrame = nullptr;      // where the frame begun so far lies
  Clock::time_point m_LastPacketAt; // the frame's last packet was taken
  Clock::time_point m_EmptyFlushAt; // a flush last found no packet
};

} // namespace vks
