#pragma once
// Exit lines of the IEEE 1394 device layer's trace (prefix VF).
#include "VKS.h"
#include "trace/Trace.h"

namespace vks {

// Traces a failure exit at level ERROR; returns nResult.
inline int VFFail(const char *pOperation, const char *pReason, int nResult) {
  return TraceFailure("VF", pOperation, pReason, nResult);
}

// Traces a successful exit; returns nResult.
inline int VFOk(const char *pOperation, int nResult = GENERAL_FUNCTION_OK) {
  return TraceSuccess("VF", pOperation, nResult, TRACE);
}

} // namespace vks
