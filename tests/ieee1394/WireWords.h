#pragma once
// Answer bytes as a device sends them: little-endian 32-bit words, then
// nExtraBytes filler bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, size_t nExtraBytes = 0) {
  std::vector<uint8_t> bytes;
  for (uint32_t nWord : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(nWord >> (8 * i)));
  bytes.insert(bytes.end(), nExtraBytes, 0x5A);
  return bytes;
}
