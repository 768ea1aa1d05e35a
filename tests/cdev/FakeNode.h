#pragma once
// One node of the fake firewire bus: the host's controller or a device of
// the simulated bus, with the faults a test set on it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeNodeStream.h"
#include "SimDevice.h"

struct SFakeNode {
  SFakeNode(std::string path, vkssim::CSimDevice *pSimDevice, uint32_t nId)
      : Path(std::move(path)), pDevice(pSimDevice), nNodeId(nId) {}

  const std::string Path;
  vkssim::CSimDevice *const pDevice; // null: the local node or a bare ROM
  std::vector<uint32_t> Rom;         // a bare ROM's; empty for the others
  const uint32_t nNodeId;
  bool bGone = false;
  uint32_t nDropPackets = 0;
  uint32_t nLoseResponses = 0;
  uint32_t nBusyAnswers = 0;
  std::unique_ptr<CFakeNodeStream> pStream; // a device's isochronous stream
};
