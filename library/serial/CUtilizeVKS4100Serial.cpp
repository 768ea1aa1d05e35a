#include "serial/CUtilizeVKS4100Serial.h"

#include "recording/CUtilizeFileIO.h"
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

int CUtilizeVKS4100Serial::GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                            int ProfileConfig, unsigned int *pLostProfiles) {
  Trace(TRACE_CMD, "Start CUtilizeVKS4100Serial::GetActualProfile, nProfileBufferSize: %u, ProfileConfig: %i",
        nProfileBufferSize, ProfileConfig);
  if (pProfileBuffer == nullptr)
    return TraceFailure("CUtilizeVKS4100Serial", "GetActualProfile", "pProfileBuffer is NULL",
                        ERROR_GENERAL_POINTER_MISSING);
  if (!m_bLoadingActive)
    return TraceSuccess("CUtilizeVKS4100Serial", "GetActualProfile", GENERAL_FUNCTION_NOT_AVAILABLE, TRACE_CMD);
  const int nResult = m_pVKSSave->GetActualProfile(pProfileBuffer, nProfileBufferSize, ProfileConfig, pLostProfiles);
  return nResult > 0 ? TraceSuccess("CUtilizeVKS4100Serial", "GetActualProfile", nResult, TRACE_CMD)
                     : TraceFailure("CUtilizeVKS4100Serial", "GetActualProfile", "playback", nResult);
}

} // namespace vks
