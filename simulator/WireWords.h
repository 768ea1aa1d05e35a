#pragma once
// Little-endian 32-bit words of the requests and answers on the wire.
#include <cstdint>

namespace vkssim {

inline uint32_t Le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void PutLe(uint8_t *p, uint32_t nValue) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(nValue >> (8 * i));
}

} // namespace vkssim
