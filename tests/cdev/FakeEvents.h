#pragma once
// The events the fake firewire kernel queues on a descriptor, laid out byte
// for byte as the kernel's read(2) returns them: the event structure, with
// trailing data starting at its flexible array.
#include <linux/firewire-cdev.h>

#include <cstdint>
#include <vector>

std::vector<uint8_t> BusResetEvent(const fw_cdev_event_bus_reset &reset);
// The kernel sends a response of up to one quadlet of data in the
// structure's own size, a longer one with the data after it.
std::vector<uint8_t> ResponseEvent(uint64_t nClosure, uint32_t nRcode, const uint8_t *pData, uint32_t nLength);
std::vector<uint8_t> IsoResourceEvent(uint32_t nType, uint64_t nClosure, uint32_t nHandle, int32_t nChannel,
                                      int32_t nBandwidth);
std::vector<uint8_t> IsoInterruptEvent(uint64_t nClosure, uint32_t nCycle, const std::vector<uint8_t> &headers);
