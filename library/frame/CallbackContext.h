#pragma once
// Which device's receive thread the calling thread is, so that calls from a
// profile callback that would wait for a receive thread (its own, or one
// waiting for the library-wide callback lock that the caller holds) are
// refused instead of hanging.
#include <mutex>

#include "platform/CriticalSection.h"

namespace vks {

class CDLLInterfaceVKS;

// Marks the calling thread as the receive thread of pDevice while it lives.
class CCallbackContext {
public:
  explicit CCallbackContext(const CDLLInterfaceVKS *pDevice);
  ~CCallbackContext();
  CCallbackContext(const CCallbackContext &) = delete;
  CCallbackContext &operator=(const CCallbackContext &) = delete;

private:
  const CDLLInterfaceVKS *m_pPrevious;
};

// The device whose receive thread calls; null on every other thread.
const CDLLInterfaceVKS *ReceivingDevice();

// Takes a profile lock of pDevice for a caller. From another device's
// callback it is only tried (the result may not own it): that device's
// receive thread holds the library-wide callback lock, and waiting here for
// a receive thread that waits for it would hang both.
std::unique_lock<CCriticalSection> LockForCall(CCriticalSection &profileLock, const CDLLInterfaceVKS *pDevice);

} // namespace vks
