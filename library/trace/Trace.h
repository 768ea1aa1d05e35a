#pragma once
// The library's trace: one writer per process, present while at least one
// device exists. Every part of the library traces through Trace().
#include <cstdint>

#include "VKS.h"
#include "base/PrintfFormat.h"

namespace vks {

class CTraceLog;

// Writes one line through pWriter (nothing when pWriter is null or its file
// is not open). pModule is the module name, "VKS.dll" for library lines.
void TraceMessage(CTraceLog *pWriter, int nLevel, const char *pModule, const char *pFormat, ...)
    __attribute__((format(VKS_PRINTF_ARCHETYPE, 4, 5)));

// Creates the process's writer from the program's INI file (the file VKS_INI
// names, else VKS.ini next to the executable); null
// only when memory runs out.
CTraceLog *SetUpTraceWriter();
// Closes the writer's file (closing separator) and destroys it.
void DestroyTraceWriter(CTraceLog *pWriter);

// The writer the library traces through; set and cleared by the device table.
// The library owns the writer it is given and destroys it (DestroyTraceWriter)
// when it is replaced or cleared.
void SetLibraryTraceWriter(CTraceLog *pWriter);
CTraceLog *LibraryTraceWriter();

// An address as traced in "0x%08lx" form (at least eight hex digits).
// Where unsigned long is narrower than an address (64-bit Windows) the low
// bits are traced.
inline unsigned long TraceAddress(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// TraceMessage through the library's writer with the module name "VKS.dll".
void Trace(int nLevel, const char *pFormat, ...) __attribute__((format(VKS_PRINTF_ARCHETYPE, 2, 3)));

// Exit lines of an operation "<prefix>::<operation>": a failure at level
// ERROR naming the reason, a success at nLevel. Both return nResult.
int TraceFailure(const char *pPrefix, const char *pOperation, const char *pReason, int nResult);
int TraceSuccess(const char *pPrefix, const char *pOperation, int nResult, int nLevel);

// The exit lines of one class's operations: its prefix and the level of its
// successful exits.
class CTraceExit {
public:
  constexpr CTraceExit(const char *pPrefix, int nOkLevel) : m_pPrefix(pPrefix), m_nOkLevel(nOkLevel) {}
  int Fail(const char *pOperation, const char *pReason, int nResult) const {
    return TraceFailure(m_pPrefix, pOperation, pReason, nResult);
  }
  int Ok(const char *pOperation, int nResult = GENERAL_FUNCTION_OK) const {
    return TraceSuccess(m_pPrefix, pOperation, nResult, m_nOkLevel);
  }

private:
  const char *m_pPrefix;
  int m_nOkLevel;
};

// The interface object, the IEEE 1394 acquisition object and its device layer.
constexpr CTraceExit IFV{"IFV", TRACE_CMD};
constexpr CTraceExit UVF{"UVF", TRACE_CMD};
constexpr CTraceExit VF{"VF", TRACE};
// The recorder.
constexpr CTraceExit UFIO{"UFIO", TRACE};

} // namespace vks
