// The CMM trigger procedures of the IEEE 1394 acquisition object: a transfer
// whose profiles reach the caller (and a recording) only from the first
// profile taken while the machine's trigger output is on, and a stop that
// still passes on the profiles taken while it was on.
#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "acquisition/CmmForerun.h"
#include "base/TransferTypes.h"

#include "platform/Clock.h"
#include "profile/TimestampBlock.h"
#include "recording/CUtilizeFileIO.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr uint32_t CMM_DIVISOR_MASK = 0xFFu;
constexpr uint32_t CMM_MODE_BITS = 0xC00u;
constexpr uint32_t CMM_POLARITY = 0x200u;

// Milliseconds of nTimeout left at the tick count nNow; the tick wraps.
uint32_t TimeLeft(uint32_t nStart, uint32_t nTimeout) {
  const uint32_t nElapsed = GetTickCount() - nStart;
  return nElapsed < nTimeout ? nTimeout - nElapsed : 0;
}

} // namespace

void CUtilizeVKS4100Firewire::SwitchCallbacksToCmm() {
  // ProfileLock guards the callback fields against the receive thread;
  // SaveLock after it, in the receive path's order.
  CLockGuard profileLock(m_ProfileLock);
  CLockGuard saveLock(m_SaveLock);
  // Still switched (a procedure did not hand back): the saved fields are the
  // caller's, and saving the library's own callback would lose them for good.
  if (!IsCmmCallbackInstalled())
    m_SavedCallbacks =
        CallbackFields{m_pLegacyCallback, m_pCallbackStdcall, m_pCallbackCdecl, m_pUserDataStdcall, m_pUserDataCdecl};
  m_pLegacyCallback = nullptr;
  m_pCallbackCdecl = nullptr;
  m_pCallbackStdcall = &CUtilizeVKS4100Firewire::ProcessCmmProfile;
  m_pUserDataStdcall = this;
}

void CUtilizeVKS4100Firewire::PutCallbacksBack() {
  CLockGuard profileLock(m_ProfileLock);
  CLockGuard saveLock(m_SaveLock);
  if (m_pCallbackStdcall == &CUtilizeVKS4100Firewire::ProcessCmmProfile)
    RestoreCallbacks(m_SavedCallbacks);
}

void VKS_STDCALL CUtilizeVKS4100Firewire::ProcessCmmProfile(const unsigned char *pData, unsigned int nSize,
                                                            void *pUserData) {
  auto *pThis = static_cast<CUtilizeVKS4100Firewire *>(pUserData);
  if (pThis == nullptr || pData == nullptr || nSize < kTimestampBlockSize)
    return;
  if (pThis->m_bCmmStopPhase)
    pThis->Proc_StopTransmissionAndCmmTrigger(pData, nSize);
  else
    pThis->Proc_StartTransmissionAndCmmTrigger(pData, nSize);
}

void CUtilizeVKS4100Firewire::Proc_StartTransmissionAndCmmTrigger(const unsigned char *pData, unsigned int nSize) {
  const unsigned char *pBlock = pData + nSize - kTimestampBlockSize;
  const uint32_t nNumber = TimestampProfileCounter(pBlock);
  switch (m_CmmStartStep) {
  case ECmmStartStep::Forerun:
    // A flag here is left from an output that was on before this start; the
    // profile only counts for the forerun.
    if (CountForerunProfile(nNumber, m_CmmForerun, &m_LastProfileNumber, &m_CmmProfileCount)) {
      m_CmmStartStep = ECmmStartStep::ForerunDone;
      m_StartTransmissionAndCmmTriggerEvent.Set();
    }
    break;
  case ECmmStartStep::AwaitFlag:
    // Only a flagged profile ends this wait; lost profiles no longer matter.
    if (!TimestampCmmTriggerEnabled(pBlock))
      break;
    // The first profile taken with the output on: from here on the caller
    // and the recording get every profile, this one first.
    m_pVKSSave->SetSaveProfiles(m_bSaveStartedByTrigger);
    m_bSaveStartedByTrigger = false;
    RestoreCallbacks(m_SavedCallbacks);
    if (m_pLegacyCallback != nullptr)
      m_pLegacyCallback(pData, nSize);
    if (m_pCallbackStdcall != nullptr)
      m_pCallbackStdcall(pData, nSize, m_pUserDataStdcall);
    if (m_pCallbackCdecl != nullptr)
      m_pCallbackCdecl(pData, nSize, m_pUserDataCdecl);
    m_CmmStartStep = ECmmStartStep::HandedOver;
    m_StartTransmissionAndCmmTriggerEvent.Set();
    break;
  default: break;
  }
  m_LastProfileNumber = nNumber;
}

void CUtilizeVKS4100Firewire::Proc_StopTransmissionAndCmmTrigger(const unsigned char *pData, unsigned int nSize) {
  const unsigned char *pBlock = pData + nSize - kTimestampBlockSize;
  if (TimestampCmmTriggerEnabled(pBlock)) {
    const CallbackFields &saved = m_SavedCallbacks;
    if (saved.pLegacy != nullptr)
      saved.pLegacy(pData, nSize);
    if (saved.pStdcall != nullptr)
      saved.pStdcall(pData, nSize, saved.pUserDataStdcall);
    if (saved.pCdecl != nullptr)
      saved.pCdecl(pData, nSize, saved.pUserDataCdecl);
    return;
  }
  // The first profile taken with the output off is neither passed on nor stored.
  m_pVKSSave->SetSaveProfiles(false);
  m_StopTransmissionAndCmmTriggerEvent.Set();
}

int CUtilizeVKS4100Firewire::StartTransmissionAndCmmTrigger(unsigned int cmmTrigger, int TransferProfileType,
                                                            unsigned int nProfilesForerun, const char *pFilename,
                                                            int FileType, unsigned int nTimeout) {
  Trace(TRACE_CMD,
        "Start UVF::StartTransmissionAndCmmTrigger, cmmTrigger: 0x%08x, TransferProfileType: %i, nProfilesForerun: "
        "%u, pFilename: %s, FileType: %i, nTimeout: %u",
        cmmTrigger, TransferProfileType, nProfilesForerun, pFilename != nullptr ? pFilename : "NULL", FileType,
        nTimeout);
  m_bSaveStartedByTrigger = false;
  const uint32_t t0 = GetTickCount();
  if (pFilename != nullptr) {
    // The recording is armed before the transfer runs; the recorder accepts
    // that only while the request flag is set.
    {
      CLockGuard profileLock(m_ProfileLock);
      CLockGuard saveLock(m_SaveLock);
      m_bCmmSaveRequest = true;
      m_TransferProfileType = TransferProfileType;
    }
    const int nResult = m_pVKSSave->SaveProfiles(pFilename, m_Resolution, FileType);
    {
      CLockGuard profileLock(m_ProfileLock);
      CLockGuard saveLock(m_SaveLock);
      m_bCmmSaveRequest = false;
      m_TransferProfileType = NO_TRANSFER;
    }
    if (nResult <= 0)
      return UVF.Fail("StartTransmissionAndCmmTrigger", "the recording cannot start", nResult);
    m_bSaveStartedByTrigger = true;
  }
  m_pVKSSave->SetSaveProfiles(false);
  if ((cmmTrigger & CMM_MODE_BITS) != 0 && (cmmTrigger & CMM_DIVISOR_MASK) == 0)
    return EndCmmStart("divisor 0", ERROR_CMM_ZERO_DIVISOR, false);
  int nResult = SetFeature(FEATURE_FUNCTION_CMMTRIGGER, cmmTrigger & ~CMM_DIVISOR_MASK);
  if (nResult <= 0)
    return EndCmmStart("trigger register", nResult, false);
  {
    CLockGuard profileLock(m_ProfileLock);
    m_CmmForerun = nProfilesForerun;
    m_CmmProfileCount = 0;
    m_LastProfileNumber = 0;
    m_bCmmStopPhase = false;
    m_CmmStartStep = ECmmStartStep::Forerun;
  }
  SwitchCallbacksToCmm();

  m_StartTransmissionAndCmmTriggerEvent.Reset();
  nResult = TransferProfiles(TransferProfileType, true);
  if (nResult <= 1)
    return EndCmmStart("transfer", nResult <= 0 ? nResult : ERROR_CMM_NO_PROFILES, true);
  uint32_t nLeft = TimeLeft(t0, nTimeout);
  if ((nLeft == 0 || !m_StartTransmissionAndCmmTriggerEvent.Wait(nLeft)) &&
      !CmmStepReachedOrAbandon(ECmmStartStep::ForerunDone))
    return EndCmmStart("no steady forerun", ERROR_CMM_NO_PROFILES, true);
  {
    CLockGuard profileLock(m_ProfileLock);
    m_StartTransmissionAndCmmTriggerEvent.Reset();
    m_CmmStartStep = ECmmStartStep::AwaitFlag;
  }
  nResult = SetFeature(FEATURE_FUNCTION_CMMTRIGGER, cmmTrigger);
  if (nResult != GENERAL_FUNCTION_OK)
    return EndCmmStart("trigger register", nResult, true);
  nLeft = TimeLeft(t0, nTimeout);
  if ((nLeft == 0 || !m_StartTransmissionAndCmmTriggerEvent.Wait(nLeft)) &&
      !CmmStepReachedOrAbandon(ECmmStartStep::HandedOver))
    return EndCmmStart("no flagged profile", ERROR_CMM_NOT_ENOUGH_TRIGGERED, true);
  return UVF.Ok("StartTransmissionAndCmmTrigger");
}

bool CUtilizeVKS4100Firewire::CmmStepReachedOrAbandon(ECmmStartStep nStep) {
  CLockGuard profileLock(m_ProfileLock);
  if (m_CmmStartStep == nStep)
    return true;
  m_CmmStartStep = ECmmStartStep::Abandoned;
  return false;
}

int CUtilizeVKS4100Firewire::EndCmmStart(const char *pReason, int nResult, bool bTransferStarted) {
  {
    CLockGuard profileLock(m_ProfileLock);
    m_CmmStartStep = ECmmStartStep::Abandoned;
  }
  if (bTransferStarted)
    TransferProfiles(CONTINUOUS_TRANSFER, false);
  PutCallbacksBack();
  // A recording this start armed is held back, where a stop of the caller's
  // would not reach it: it is closed here.
  if (m_bSaveStartedByTrigger) {
    m_bSaveStartedByTrigger = false;
    m_pVKSSave->SetSaveProfiles(true);
    m_pVKSSave->SaveProfiles(nullptr, m_Resolution, FILE_TYPE_AVI);
  }
  return UVF.Fail("StartTransmissionAndCmmTrigger", pReason, nResult);
}

int CUtilizeVKS4100Firewire::StopTransmissionAndCmmTrigger(bool bCmmTriggerPolarity, unsigned int nTimeout) {
  Trace(TRACE_CMD, "Start UVF::StopTransmissionAndCmmTrigger, bCmmTriggerPolarity: %i, nTimeout: %u",
        bCmmTriggerPolarity ? 1 : 0, nTimeout);
  const bool bSaving = m_pVKSSave->IsSaving();
  {
    CLockGuard profileLock(m_ProfileLock);
    m_bCmmStopPhase = true;
  }
  SwitchCallbacksToCmm();
  int nResult = SetFeature(FEATURE_FUNCTION_CMMTRIGGER, bCmmTriggerPolarity ? CMM_POLARITY : 0);
  if (nResult != GENERAL_FUNCTION_OK)
    return EndCmmStop("trigger register", nResult);
  m_StopTransmissionAndCmmTriggerEvent.Reset();
  if (!m_StopTransmissionAndCmmTriggerEvent.Wait(nTimeout))
    return EndCmmStop("no profile without the trigger", ERROR_CMM_NO_PROFILES);
  nResult = TransferProfiles(CONTINUOUS_TRANSFER, false);
  PutCallbacksBack();
  if (nResult != GENERAL_FUNCTION_OK)
    return UVF.Fail("StopTransmissionAndCmmTrigger", "the transfer does not stop", nResult);
  m_pVKSSave->SetSaveProfiles(bSaving);
  nResult = m_pVKSSave->SaveProfiles(nullptr, m_Resolution, FILE_TYPE_AVI);
  if (nResult != GENERAL_FUNCTION_OK)
    return UVF.Fail("StopTransmissionAndCmmTrigger", "the recording does not stop", nResult);
  return UVF.Ok("StopTransmissionAndCmmTrigger");
}

int CUtilizeVKS4100Firewire::EndCmmStop(const char *pReason, int nResult) {
  TransferProfiles(CONTINUOUS_TRANSFER, false);
  // A failed stop never leaves the library's own callback installed.
  PutCallbacksBack();
  return UVF.Fail("StopTransmissionAndCmmTrigger", pReason, nResult);
}

} // namespace vks
