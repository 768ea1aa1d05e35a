#pragma once
// The transfer types: the value that says none runs (or none was saved), and
// the two kinds of profile transfer, single profiles and containers.
#include "VKS.h"

namespace vks {

// A transfer profile or video type that says no transfer runs, or that a
// save recorded none.
constexpr int NO_TRANSFER = 255;

inline bool IsProfileTransfer(int nType) { return nType == CONTINUOUS_TRANSFER || nType == SHOT_TRANSFER; }
inline bool IsContainerTransfer(int nType) {
  return nType == CONTINUOUS_CONTAINER_MODE || nType == SHOT_CONTAINER_MODE;
}

} // namespace vks
