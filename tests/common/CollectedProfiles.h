#pragma once
// Every profile a cdecl callback of the exported functions received, for
// the serial tests of both systems.
#include <mutex>
#include <vector>

#include "VKS.h"

struct SCollected {
  std::mutex Mutex;
  std::vector<std::vector<unsigned char>> Profiles;
  static void VKS_CDECL Callback(const unsigned char *pData, unsigned int nSize, void *pUser) {
    auto *pThis = static_cast<SCollected *>(pUser);
    std::lock_guard<std::mutex> lock(pThis->Mutex);
    pThis->Profiles.emplace_back(pData, pData + nSize);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Profiles.size();
  }
  std::vector<unsigned char> Last() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Profiles.back();
  }
};
