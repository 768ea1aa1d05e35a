// The isochronous transfer half of the IEEE 1394 device layer: so far the
// number of receive buffers.
#include "ieee1394/CVKS4100Firewire.h"

#include "ieee1394/FirewireTrace.h"

namespace vks {

namespace {

constexpr int MIN_BUFFER_COUNT = 2;
constexpr int MAX_BUFFER_COUNT = 200;

} // namespace

int CVKS4100Firewire::GetBufferCount(int *pValue) {
  Trace(TRACE, "Start VF::GetBufferCount, pValue: 0x%08lx", TraceAddress(pValue));
  if (!m_bInitialised)
    return VFFail("GetBufferCount", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (pValue == nullptr)
    return VFFail("GetBufferCount", "pointer missing", ERROR_GENERAL_POINTER_MISSING);
  *pValue = static_cast<int>(m_BufferCount);
  return VFOk("GetBufferCount");
}

int CVKS4100Firewire::SetBufferCount(int nValue) {
  Trace(TRACE, "Start VF::SetBufferCount, Value: %i", nValue);
  if (!m_bInitialised)
    return VFFail("SetBufferCount", "not initialised", ERROR_GENERAL_NOT_CONNECTED);
  if (IsTransferRunning())
    return VFFail("SetBufferCount", "transfer active", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (nValue < MIN_BUFFER_COUNT || nValue > MAX_BUFFER_COUNT)
    return VFFail("SetBufferCount", "buffer count out of range", ERROR_SETTING_BUFFER_COUNT);
  m_BufferCount = static_cast<uint32_t>(nValue);
  return VFOk("SetBufferCount");
}

} // namespace vks
