#pragma once
// A kernel client's side of the firewire character devices, for the tests
// of the fake kernel: raw ioctls, events read back within a deadline.
#include <gtest/gtest.h>

#include <linux/firewire-cdev.h>
#include <linux/firewire-constants.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bus/cdev/FirewireSystem.h"

// Bounds every wait for an event.
constexpr int EVENT_WAIT_MS = 5000;

// The next event of a descriptor, waiting up to nMs; empty when none came.
inline std::vector<uint8_t> NextEvent(vks::IFirewireSystem &system, int nDescriptor, int nMs = EVENT_WAIT_MS) {
  pollfd entry{nDescriptor, POLLIN, 0};
  if (system.Poll(&entry, 1, nMs) != 1 || (entry.revents & POLLIN) == 0)
    return {};
  std::vector<uint8_t> event(1 << 16);
  const ssize_t nRead = system.Read(nDescriptor, event.data(), event.size());
  event.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
  return event;
}

// The fixed part of an event (zeros where the event is shorter).
template <typename T> T EventAs(const std::vector<uint8_t> &event) {
  T fixed{};
  std::memcpy(&fixed, event.data(), std::min(sizeof(T), event.size()));
  return fixed;
}

inline uint32_t BigEndian(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// GET_INFO: the bus reset record; the ROM into *pRom when asked.
inline fw_cdev_event_bus_reset GetInfo(vks::IFirewireSystem &system, int nDescriptor, uint64_t nClosure = 0,
                                       std::vector<uint32_t> *pRom = nullptr) {
  std::vector<uint32_t> rom(256, 0);
  fw_cdev_event_bus_reset reset{};
  fw_cdev_get_info info{};
  info.version = 5;
  info.rom_length = static_cast<uint32_t>(rom.size() * sizeof(uint32_t));
  info.rom = reinterpret_cast<uintptr_t>(rom.data());
  info.bus_reset = reinterpret_cast<uintptr_t>(&reset);
  info.bus_reset_closure = nClosure;
  EXPECT_EQ(0, system.Ioctl(nDescriptor, FW_CDEV_IOC_GET_INFO, &info));
  rom.resize(std::min<size_t>(rom.size(), info.rom_length / sizeof(uint32_t)));
  if (pRom != nullptr)
    *pRom = rom;
  return reset;
}

struct SResponse {
  uint64_t nClosure = 0;
  uint32_t nType = 0xFFFFFFFFu;
  uint32_t nRcode = 0xFFFFFFFFu;
  uint32_t nLength = 0;
  uint32_t nValue = 0; // the quadlet read
  size_t nEventSize = 0;
};

// A quadlet read or write of a register (address as 0xF0F00614), and the
// response event it gets.
inline SResponse QuadletRequest(vks::IFirewireSystem &system, int nDescriptor, uint32_t nTcode, uint32_t nAddress,
                                uint32_t nValue, uint32_t nGeneration, uint64_t nClosure = 0xC105u) {
  const uint8_t data[4] = {static_cast<uint8_t>(nValue >> 24), static_cast<uint8_t>(nValue >> 16),
                           static_cast<uint8_t>(nValue >> 8), static_cast<uint8_t>(nValue)};
  fw_cdev_send_request request{};
  request.tcode = nTcode;
  request.length = 4;
  request.offset = 0xFFFF00000000ull | nAddress;
  request.closure = nClosure;
  request.data = reinterpret_cast<uintptr_t>(data);
  request.generation = nGeneration;
  SResponse response;
  if (system.Ioctl(nDescriptor, FW_CDEV_IOC_SEND_REQUEST, &request) != 0) {
    ADD_FAILURE() << "SEND_REQUEST failed: " << errno;
    return response;
  }
  const std::vector<uint8_t> event = NextEvent(system, nDescriptor);
  const auto fixed = EventAs<fw_cdev_event_response>(event);
  response = SResponse{fixed.closure, fixed.type, fixed.rcode, fixed.length, 0, event.size()};
  const size_t nData = offsetof(fw_cdev_event_response, data);
  if (fixed.length == 4 && event.size() >= nData + 4)
    response.nValue = BigEndian(event.data() + nData);
  return response;
}
