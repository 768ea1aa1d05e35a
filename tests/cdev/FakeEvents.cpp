/*
 * Builds the byte images of queued events: the kernel's event structure is copied first, then
 * Compose() lays any trailing data over it at the flexible array's offset. That offset can lie
 * inside the structure's tail padding, so the copies must keep this order, and the total size is
 * worked out by the caller.
 */
#include "FakeEvents.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The fixed part, then nData bytes at the flexible array's offset; the
// event is nSize bytes long.
template <typename T>
std::vector<uint8_t> Compose(const T &fixed, size_t nDataOffset, const void *pData, size_t nData, size_t nSize) {
  std::vector<uint8_t> event(std::max(nSize, sizeof(T)), 0);
  std::memcpy(event.data(), &fixed, sizeof(T));
  if (nData > 0)
    std::memcpy(event.data() + nDataOffset, pData, nData);
  return event;
}

} // namespace

std::vector<uint8_t> BusResetEvent(const fw_cdev_event_bus_reset &reset) {
  return Compose(reset, sizeof(reset), nullptr, 0, sizeof(reset));
}

std::vector<uint8_t> ResponseEvent(uint64_t nClosure, uint32_t nRcode, const uint8_t *pData, uint32_t nLength) {
  fw_cdev_event_response response{};
  response.closure = nClosure;
  response.type = FW_CDEV_EVENT_RESPONSE;
  response.rcode = nRcode;
  response.length = nLength;
  const size_t nOffset = offsetof(fw_cdev_event_response, data);
  // Where the data starts at offset 20 of a 24-byte structure, 4 bytes fit into its tail and the
  // event stays at 24; 8 bytes make it 32, of which the last 4 remain zero.
  const size_t nSize = nLength <= sizeof(response) - nOffset ? sizeof(response) : sizeof(response) + nLength;
  return Compose(response, nOffset, pData, nLength, nSize);
}

std::vector<uint8_t> IsoResourceEvent(uint32_t nType, uint64_t nClosure, uint32_t nHandle, int32_t nChannel,
                                      int32_t nBandwidth) {
  fw_cdev_event_iso_resource resource{};
  resource.closure = nClosure;
  resource.type = nType;
  resource.handle = nHandle;
  resource.channel = nChannel;
  resource.bandwidth = nBandwidth;
  return Compose(resource, sizeof(resource), nullptr, 0, sizeof(resource));
}

std::vector<uint8_t> IsoInterruptEvent(uint64_t nClosure, uint32_t nCycle, const std::vector<uint8_t> &headers) {
  fw_cdev_event_iso_interrupt interrupt{};
  interrupt.closure = nClosure;
  interrupt.type = FW_CDEV_EVENT_ISO_INTERRUPT;
  interrupt.cycle = nCycle;
  interrupt.header_length = static_cast<uint32_t>(headers.size());
  // The headers may start ahead of the structure's end, so the event can close with zero bytes;
  // header_length tells how much counts.
  return Compose(interrupt, offsetof(fw_cdev_event_iso_interrupt, header), headers.data(), headers.size(),
                 sizeof(interrupt) + headers.size());
}
