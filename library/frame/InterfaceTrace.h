#pragma once
// Exit lines of the interface object's trace (prefix IFV).
#include "VKS.h"
#include "trace/Trace.h"

namespace vks {

inline int IFVFail(const char *pOperation, const char *pReason, int nResult) {
  return TraceFailure("IFV", pOperation, pReason, nResult);
}

inline int IFVOk(const char *pOperation, int nResult = GENERAL_FUNCTION_OK) {
  return TraceSuccess("IFV", pOperation, nResult, TRACE_CMD);
}

} // namespace vks
