#pragma once
// Where exceptions end: every exported function runs its work through
// ExportCall, which turns any exception into the general failure result of
// the export's family and a trace line, so that none reaches a C caller.
#include "VKS.h"

namespace vks {

// The general failure of the handle-taking s_ and c_ exports (a resource the
// operation needed was not available); the legacy exports map it like a busy
// device, the creating exports give a null handle instead.
constexpr int EXPORT_GENERAL_FAILURE = ERROR_GENERAL_DEVICE_BUSY;

// Traces the exception being handled as the end of the export pExport.
void TraceExportException(const char *pExport) noexcept;

// work() or, when it throws, nFailure.
template <typename Result, typename Work> Result ExportCall(const char *pExport, Result nFailure, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    TraceExportException(pExport);
    return nFailure;
  }
}

} // namespace vks
