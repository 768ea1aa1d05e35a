#include "trace/Trace.h"

#include <atomic>
#include <cstdarg>
#include <memory>

#include "trace/TraceLog.h"

namespace vks {

namespace {
// Shared ownership lets a line that is being written finish even when the
// last device is deleted on another thread at that moment.
std::shared_ptr<CTraceLog> g_pLibraryWriter;
// Whether a writer is set: read first, so that a call without a trace file
// costs one load instead of the shared pointer's lock and counts.
std::atomic<bool> g_bWriterSet{false};
} // namespace

void SetLibraryTraceWriter(CTraceLog *pWriter) {
  std::shared_ptr<CTraceLog> pNew;
  if (pWriter != nullptr)
    pNew.reset(pWriter, DestroyTraceWriter);
  g_bWriterSet.store(pNew != nullptr);
  std::atomic_store(&g_pLibraryWriter, std::move(pNew));
}

CTraceLog *LibraryTraceWriter() { return std::atomic_load(&g_pLibraryWriter).get(); }

void Trace(int nLevel, const char *pFormat, ...) {
  if (!g_bWriterSet.load(std::memory_order_relaxed))
    return;
  std::shared_ptr<CTraceLog> pWriter = std::atomic_load(&g_pLibraryWriter);
  if (!pWriter)
    return;
  va_list args;
  va_start(args, pFormat);
  pWriter->TraceMessageV(nLevel, "VKS.dll", pFormat, args);
  va_end(args);
}

int TraceFailure(const char *pPrefix, const char *pOperation, const char *pReason, int nResult) {
  Trace(ERROR, "End %s::%s, %s, return: %i", pPrefix, pOperation, pReason, nResult);
  return nResult;
}

int TraceSuccess(const char *pPrefix, const char *pOperation, int nResult, int nLevel) {
  Trace(nLevel, "End %s::%s, OK return: %i", pPrefix, pOperation, nResult);
  return nResult;
}

} // namespace vks
