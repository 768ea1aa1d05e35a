#pragma once
// The points at which the fake firewire kernel lets someone else give its
// answers (the fuzz target makes them hostile from its input). Each method
// gets what the fake would answer and may change it; the defaults leave it
// as it is, so a fake without answers behaves as the kernel documents.
// Called with the fake's lock held: an implementation must not call the fake.
#include <linux/firewire-cdev.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FakeIsoReceiveContext.h"

// A call no kernel answer can explain: the client misused the kernel.
enum class EFakeKernelMisuse {
  UnknownDescriptor, // used after it was closed, or never opened
  UnknownMapping,    // unmapped that was not mapped (with that length)
  PayloadOutside,    // QUEUE_ISO with payload outside the mapped buffer
  SlotStillQueued,   // QUEUE_ISO of a slot the context still holds
};

class IFakeKernelAnswers {
public:
  virtual ~IFakeKernelAnswers() = default;

  // The client misused the kernel; the fake then fails the call as the
  // kernel would (EBADF, EINVAL) or, for a slot queued twice, goes on.
  virtual void Misused(EFakeKernelMisuse) {}
  // 0, or the errno with which an open, ioctl or mmap fails before the fake
  // carries it out. STOP_ISO is never refused.
  virtual int Refusal() { return 0; }

  // GET_INFO of node nNode: the ROM copied out, the length reported and the
  // bus reset record.
  virtual void Info(size_t, std::vector<uint32_t> *, uint32_t *, fw_cdev_event_bus_reset *) {}
  // GET_SPEED's result.
  virtual int Speed(int nSpeedCode) { return nSpeedCode; }
  // The response event to a request the fake took: its code and data.
  virtual void Response(const fw_cdev_send_request &, uint32_t *, std::vector<uint8_t> *) {}
  // The handle written back by ALLOCATE_ISO_RESOURCE.
  virtual uint32_t ResourceHandle(uint32_t nHandle) { return nHandle; }
  // What the ISO_RESOURCE_ALLOCATED event reports.
  virtual void Granted(int32_t *, int32_t *) {}
  // The handle of a new receive context.
  virtual uint32_t ContextHandle(uint32_t nHandle) { return nHandle; }
  // How many packets the context may hold after a QUEUE_ISO of nOffered
  // entries while it holds nQueued.
  virtual size_t QueueLimit(size_t nLimit, size_t, size_t) { return nLimit; }
  // The fields QUEUE_ISO writes back.
  virtual void QueueWriteBack(fw_cdev_queue_iso *) {}
  // A mapping was made: its contents.
  virtual void Mapped(uint8_t *, size_t) {}

  // Events queued on the descriptor ahead of the answer to a request.
  virtual void BeforeAnswer(const std::vector<uint8_t> &, std::vector<std::vector<uint8_t>> *) {}
  // A read; bReady: an event is readable. 0 to read as the fake would, an
  // errno to fail it, or 0 with *pInstead filled: that event is read.
  virtual int Read(bool, std::vector<uint8_t> *) { return 0; }
  // What a read handed out (after the cut to the client's buffer).
  virtual void Delivered(const uint8_t *, size_t) {}
  // Poll of one descriptor: 0 with *pRevents as it is or changed, or an
  // errno that fails the whole call.
  virtual int Poll(short *) { return 0; }
  // The longest a poll may wait, in ms, for the nTimeoutMs asked.
  virtual int PollWaitMs(int nTimeoutMs) { return nTimeoutMs; }

  // A read that finds no event on a descriptor whose receive context runs:
  // the packets that arrive now (their payload owned by the answers until
  // the next call) and an interrupt event, made up, that is queued after
  // them (empty: none).
  virtual void Stream(const CFakeIsoReceiveContext &, std::vector<SFakeIsoPacket> *, std::vector<uint8_t> *) {}
  // A packet of Stream went into a slot of the buffer: nStored bytes of it.
  virtual void Stored(const SFakeIsoPacket &, uint32_t) {}
};
