#pragma once
// What the fake firewire kernel keeps for one open node file (a client, in
// the kernel's words).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "FakeEventQueue.h"
#include "FakeIsoReceiveContext.h"
#include "FakeIsoResources.h"

// A persistent allocation: what it got and the closure of its events.
struct SHeldIsoResource {
  SIsoGrant Grant;
  uint64_t nClosure;
};

struct SFakeDescriptor {
  explicit SFakeDescriptor(size_t nNodeIndex) : nNode(nNodeIndex) {}

  const size_t nNode;
  // FW_CDEV_IOC_GET_INFO starts the bus reset events.
  bool bBusResetEvents = false;
  uint64_t nBusResetClosure = 0;
  CFakeEventQueue Events;
  std::unique_ptr<CFakeIsoReceiveContext> pContext; // at most one
  bool bMapped = false;                             // the buffer is mapped once in a descriptor's life
  SFakeIsoBuffer Buffer;                            // empty once unmapped
  // Allocations of FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE, by handle; they end
  // with the descriptor.
  std::map<uint32_t, SHeldIsoResource> Resources;
  uint32_t nNextResource = 0;
};
