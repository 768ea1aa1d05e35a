#pragma once
// The two kinds of profile transfer type: single profiles and containers.
#include "VKS.h"

namespace vks {

inline bool IsProfileTransfer(int nType) { return nType == CONTINUOUS_TRANSFER || nType == SHOT_TRANSFER; }
inline bool IsContainerTransfer(int nType) {
  return nType == CONTINUOUS_CONTAINER_MODE || nType == SHOT_CONTAINER_MODE;
}

} // namespace vks
