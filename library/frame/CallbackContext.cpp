/*
 * Keeps one device pointer per thread: a context object sets it and puts the earlier value back
 * when it ends, and LockForCall reads it to choose between a blocking and a tried lock.
 */
#include "frame/CallbackContext.h"

namespace vks {

namespace {
thread_local const CDLLInterfaceVKS *t_pReceivingDevice = nullptr;
} // namespace

CCallbackContext::CCallbackContext(const CDLLInterfaceVKS *pDevice) : m_pPrevious(t_pReceivingDevice) {
  t_pReceivingDevice = pDevice;
}

// Restoring instead of clearing keeps an outer context valid when contexts nest.
CCallbackContext::~CCallbackContext() { t_pReceivingDevice = m_pPrevious; }

const CDLLInterfaceVKS *ReceivingDevice() { return t_pReceivingDevice; }

std::unique_lock<CCriticalSection> LockForCall(CCriticalSection &profileLock, const CDLLInterfaceVKS *pDevice) {
  if (t_pReceivingDevice != nullptr && t_pReceivingDevice != pDevice)
    return std::unique_lock<CCriticalSection>(profileLock, std::try_to_lock);
  return std::unique_lock<CCriticalSection>(profileLock);
}

} // namespace vks
