#pragma once
// Exit lines of the IEEE 1394 acquisition object's trace (prefix UVF).
#include "VKS.h"
#include "trace/Trace.h"

namespace vks {

// Traces a failure exit at level ERROR; returns nResult.
inline int UVFFail(const char *pOperation, const char *pReason, int nResult) {
  Trace(ERROR, "End UVF::%s, %s, return: %i", pOperation, pReason, nResult);
  return nResult;
}

// Traces a successful exit at level TRACE_CMD; returns nResult.
inline int UVFOk(const char *pOperation, int nResult = GENERAL_FUNCTION_OK) {
  Trace(TRACE_CMD, "End UVF::%s, OK return: %i", pOperation, nResult);
  return nResult;
}

} // namespace vks
