/*
 * Creates the trace writer, opens its file if the INI file names one, and forwards variadic
 * messages to it. The caller owns the writer and ends it with DestroyTraceWriter.
 */
#include <cstdarg>
#include <new>

#include "platform/IniFile.h"
#include "trace/PackedTraceLog.h"
#include "trace/Trace.h"
#include "trace/TraceSettings.h"

namespace vks {

namespace {
// A trace file larger than this is kept as ".old" when the trace starts.
constexpr uint32_t TRACE_FILE_SIZE_LIMIT = 10000000;
} // namespace

void TraceMessage(CTraceLog *pWriter, int nLevel, const char *pModule, const char *pFormat, ...) {
  // SetUpTraceWriter returns null when memory runs out, so a null writer is accepted here.
  if (pWriter == nullptr)
    return;
  va_list args;
  va_start(args, pFormat);
  pWriter->TraceMessageV(nLevel, pModule, pFormat, args);
  va_end(args);
}

CTraceLog *SetUpTraceWriter() {
  CPackedTraceLog *pWriter = new (std::nothrow) CPackedTraceLog();
  if (pWriter == nullptr)
    return nullptr;
  std::string iniPath;
  if (!ProgramIniPath(&iniPath))
    return pWriter;
  STraceSettings settings = ReadTraceSettings(iniPath);
  // Without a file name the caller still gets a writer, with no file opened and the threshold left
  // at 0.
  if (settings.TraceFile.empty())
    return pWriter;
  pWriter->OpenFile(settings.TraceFile.c_str(), TRACE_FILE_SIZE_LIMIT);
  pWriter->SetThreshold(settings.nTraceLevel);
  return pWriter;
}

void DestroyTraceWriter(CTraceLog *pWriter) { delete pWriter; }

} // namespace vks
