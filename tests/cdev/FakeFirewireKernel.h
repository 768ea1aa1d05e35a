#pragma once
// A fake of the kernel's firewire character devices (firewire-cdev) for
// tests: the nodes are devices of a simulated bus, so every register,
// stream and fault of the simulator works underneath. "/dev/fw0" is the
// host's own controller; AddNode puts each device on as the next node.
//
// What a client sees is what the kernel documents in firewire-cdev.h:
// GET_INFO (configuration ROM, bus reset record), GET_SPEED, quadlet read
// and write requests answered by response events (carried out through the
// simulator's driver model, so its register faults apply), bus resets,
// isochronous resources on the simulated bus (persistent and _ONCE forms),
// and one single-channel receive context per descriptor with its mapped
// buffer, fed by the packets the scanner sends: the simulator's frames cut
// into packets of the scanner's packet size on the scanner's channel.
// Descriptors are numbers from FIRST_DESCRIPTOR on and behave as opened
// O_NONBLOCK. Requests the fake does not model fail with ENOTTY.
//
// Its answers can be handed to an IFakeKernelAnswers (SetAnswers), which may
// change every one of them; a node can also be a bare ROM with no device
// behind it, whose requests only the answers answer.
//
// Thread-safe. The devices and the bus resources must outlive the fake.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <linux/firewire-cdev.h>

#include "platform/bus/cdev/FirewireSystem.h"

#include "BusResources.h"
#include "FakeDescriptor.h"
#include "FakeIsoResources.h"
#include "FakeKernelAnswers.h"
#include "FakeNode.h"
#include "SimDevice.h"

struct SFakeKernelStatistics {
  uint64_t nFramesFromStreams = 0;  // frames the simulated streams delivered
  uint64_t nPacketsDelivered = 0;   // into a queued slot of a receive context
  uint64_t nPacketsWithoutSlot = 0; // reached a running context with no slot queued
  uint64_t nPacketsDropped = 0;     // lost on the bus by DropNextPackets
  size_t nOpenDescriptors = 0;
  size_t nIsoContexts = 0; // created and not yet closed
  size_t nRunningIsoContexts = 0;
  size_t nMappings = 0;          // mapped and not yet unmapped
  size_t nIsoResources = 0;      // persistent allocations of open descriptors
  size_t nReadyEvents = 0;       // readable now on open descriptors
  size_t nUnreportedPackets = 0; // completed in a context, no event told of them yet
};

class CFakeFirewireKernel final : public vks::IFirewireSystem {
public:
  static constexpr int FIRST_DESCRIPTOR = 1000;
  static constexpr uint32_t ABI_VERSION = 5;
  // A request that gets no response is cancelled after this time.
  static constexpr int SPLIT_TIMEOUT_MS = 100;
  // Poll with a negative time-out waits at most this long.
  static constexpr int MAX_POLL_WAIT_MS = 30000;
  // Packets a receive context holds queued at most.
  static constexpr size_t DEFAULT_ISO_QUEUE_LIMIT = 8192;

  // Node paths are nodePrefix and the node number. The library's claims are
  // machine-wide and named after the path: fakes in parallel test
  // processes need prefixes of their own (still beginning "/dev/fw").
  explicit CFakeFirewireKernel(vkssim::CBusResources &resources, std::string nodePrefix = "/dev/fw");
  ~CFakeFirewireKernel() override;
  CFakeFirewireKernel(const CFakeFirewireKernel &) = delete;
  CFakeFirewireKernel &operator=(const CFakeFirewireKernel &) = delete;

  // The device joins as the next node; its path. A device that leaves the
  // simulated bus leaves the fake bus too.
  std::string AddNode(vkssim::CSimDevice &device);
  // A node with this configuration ROM and no device behind it: requests to
  // it end RCODE_ADDRESS_ERROR unless the answers say otherwise.
  std::string AddNode(std::vector<uint32_t> rom);
  // From now on the answers may change what the fake answers; null: the
  // fake's own answers. They must outlive the fake or be taken back.
  void SetAnswers(IFakeKernelAnswers *pAnswers);

  // ---- faults; false for a path that names no device node ----
  // The next nCount packets of the node's stream are lost on the bus.
  bool DropNextPackets(const std::string &path, uint32_t nCount);
  // Generation + 1: bus reset events on every descriptor that asked for
  // them, requests of the old generation fail with RCODE_GENERATION, what
  // the _ONCE forms allocated is gone, persistent allocations stay.
  void BusReset();
  // The node leaves the bus (and the bus resets): ListNodes no longer has
  // it, Open fails with ENOENT, its descriptors fail with ENODEV (read once
  // their queued events are read) and poll POLLHUP | POLLERR.
  bool RemoveNode(const std::string &path);
  // The next nCount requests to the node are not carried out and end with
  // RCODE_CANCELLED after the split time-out.
  bool LoseNextResponses(const std::string &path, uint32_t nCount);
  // The next nCount requests to the node are answered RCODE_BUSY, not
  // carried out.
  bool AnswerBusy(const std::string &path, uint32_t nCount);
  void SetIsoQueueLimit(size_t nPackets);

  uint32_t Generation();
  SFakeKernelStatistics Statistics();

  // ---- vks::IFirewireSystem ----
  std::vector<std::string> ListNodes() override;
  int Open(const std::string &path) override;
  int Close(int nDescriptor) override;
  int Ioctl(int nDescriptor, unsigned long nRequest, void *pArgument) override;
  ssize_t Read(int nDescriptor, void *pBuffer, size_t nSize) override;
  // Fake descriptors only: another one (0 .. FIRST_DESCRIPTOR - 1) fails
  // with EINVAL.
  int Poll(pollfd *pDescriptors, nfds_t nCount, int nTimeoutMs) override;
  void *Map(int nDescriptor, size_t nLength) override;
  int Unmap(void *pAddress, size_t nLength) override;

private:
  using Clock = std::chrono::steady_clock;
  struct SMapping {
    size_t nLength;
    int nDescriptor; // -1 once the descriptor is closed
  };

  // Each returns 0 or more, or -errno.
  int GetInfo(SFakeDescriptor &descriptor, const SFakeNode &node, fw_cdev_get_info *pInfo);
  int SendRequest(SFakeDescriptor &descriptor, SFakeNode &node, const fw_cdev_send_request &request);
  int IsoResource(SFakeDescriptor &descriptor, unsigned long nRequest, void *pArgument);
  int IsoContext(SFakeDescriptor &descriptor, unsigned long nRequest, void *pArgument);
  int QueueIso(CFakeIsoReceiveContext &context, const SFakeIsoBuffer &buffer, fw_cdev_queue_iso *pQueue);

  // The frame sink and the gone signal of a node's stream.
  void DeliverFrame(size_t nNode, const uint8_t *pFrame, size_t nBytes, const vkssim::SStreamState &state);
  void NodeLeft(size_t nNode);

  // Counts nCount more of a device node's fault; false for no such node.
  bool AddFault(const std::string &path, uint32_t SFakeNode::*pCounter, uint32_t nCount);
  // Pushes the answer to a request, after what the answers queue before it.
  void Answer(SFakeDescriptor &descriptor, std::vector<uint8_t> event);
  // The packets the answers make arrive on the descriptor's context.
  void Stream(SFakeDescriptor &descriptor);
  // The descriptor; null (after telling the answers) when it is not open.
  SFakeDescriptor *FindOpen(int nDescriptor);
  // -1 with errno set to nError.
  static int Failed(int nError);

  // With the lock held.
  SFakeDescriptor *Find(int nDescriptor);
  SFakeNode *FindNode(const std::string &path);
  bool Gone(SFakeNode &node);
  void ResetBus();
  fw_cdev_event_bus_reset BusResetRecord(const SFakeNode &node, uint64_t nClosure) const;
  void Release(int nDescriptor, SFakeDescriptor &descriptor);
  uint32_t NextCycle();

  std::mutex m_Mutex;
  std::condition_variable m_Changed; // an event was queued or a node left
  CFakeIsoResources m_Resources;
  std::vector<std::unique_ptr<SFakeNode>> m_Nodes;
  std::map<int, std::unique_ptr<SFakeDescriptor>> m_Descriptors;
  std::map<const void *, SMapping> m_Mappings;
  int m_nNextDescriptor = FIRST_DESCRIPTOR;
  uint32_t m_nGeneration = 1;
  size_t m_nIsoQueueLimit = DEFAULT_ISO_QUEUE_LIMIT;
  const std::string m_NodePrefix;
  const Clock::time_point m_Start = Clock::now();
  uint64_t m_nCycle = 0;
  bool m_bClosing = false;
  SFakeKernelStatistics m_Counters; // the packet and frame counters
  IFakeKernelAnswers m_OwnAnswers;
  IFakeKernelAnswers *m_pAnswers = &m_OwnAnswers;
};
