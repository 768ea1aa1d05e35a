#include "serial/CUtilizeVKS4100Serial.h"

#include "trace/Trace.h"

namespace vks {

CUtilizeVKS4100Serial::CUtilizeVKS4100Serial() {
  m_ProfileConfig = PURE_PROFILE;
  m_BufferSize = 1;
}

CUtilizeVKS4100Serial::~CUtilizeVKS4100Serial() = default;

int CUtilizeVKS4100Serial::IsSerial() {
  Trace(TRACE_CMD, "End CUtilizeVKS4100Serial::IsSerial, OK return: 1");
  return 1;
}

} // namespace vks
