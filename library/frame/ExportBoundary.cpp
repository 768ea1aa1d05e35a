#include "frame/ExportBoundary.h"

#include <exception>

#include "trace/Trace.h"

namespace vks {

void TraceExportException(const char *pExport) noexcept {
  // A trace line that cannot be written (memory may have run out) is dropped.
  try {
    try {
      throw;
    } catch (const std::exception &exception) {
      Trace(ERROR, "End %s, exception: %s, returns the general failure", pExport, exception.what());
    } catch (...) {
      Trace(ERROR, "End %s, unknown exception, returns the general failure", pExport);
    }
  } catch (...) {
  }
}

} // namespace vks
