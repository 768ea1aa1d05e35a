#include "frame/CallbackContext.h"

namespace vks {

namespace {
thread_local const CDLLInterfaceVKS *t_pReceivingDevice = nullptr;
} // namespace

CCallbackContext::CCallbackContext(const CDLLInterfaceVKS *pDevice) : m_pPrevious(t_pReceivingDevice) {
  t_pReceivingDevice = pDevice;
}

CCallbackContext::~CCallbackContext() { t_pReceivingDevice = m_pPrevious; }

const CDLLInterfaceVKS *ReceivingDevice() { return t_pReceivingDevice; }

} // namespace vks
