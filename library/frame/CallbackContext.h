#pragma once
// Which device's receive thread the calling thread is, so that calls from a
// profile callback that would wait for a receive thread (its own, or one
// waiting for the library-wide callback lock that the caller holds) are
// refused instead of hanging.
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

} // namespace vks
