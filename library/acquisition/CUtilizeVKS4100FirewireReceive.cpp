// The receive thread of the IEEE 1394 acquisition object: takes every frame
// the device layer publishes, sizes it by the profile configuration, converts
// it when a callback or a recording needs another layout, and hands it to the
// callbacks and the recorder.
#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "trace/Trace.h"

#include <algorithm>
#include <vector>

#include "frame/CallbackContext.h"
#include "platform/DeviceRequest.h"
#include "profile/ProfileConfigConversion.h"
#include "profile/ProfileLayout.h"
#include "recording/CUtilizeFileIO.h"

namespace vks {

namespace {

// The conversion buffer holds a QUARTER_PROFILE of at least this many points.
constexpr unsigned int CONVERSION_POINTS = 1024;

} // namespace

void CUtilizeVKS4100Firewire::ReciveData(std::shared_ptr<CEvent> pStartSignal) {
  Trace(TRACE, "Start UVF::ReciveData");
  const CCallbackContext context(this);
  const bool bWholeImages = m_TransferProfileType == CONTINUOUS_CONTAINER_MODE ||
                            m_TransferProfileType == SHOT_CONTAINER_MODE || m_bImageTransfer;
  // Allocated once for the thread's life; the largest conversion of a
  // profile of this resolution fits.
  std::vector<unsigned char> conversion(
      static_cast<size_t>(ProfileSize(QUARTER_PROFILE, std::max(CONVERSION_POINTS, m_Resolution))), 0);
  pStartSignal->Set();
  pStartSignal.reset();

  while (m_bReceiveLoopRunning) {
    uint32_t nReceived = 0;
    const int nResult = m_VKS4100.GetNextProfile(&nReceived);
    if (nResult == SYSTEM_ERROR_SEM_TIMEOUT)
      continue;
    if (nResult == SYSTEM_ERROR_BAD_LENGTH) {
      CLockGuard lock(m_ProfileLock);
      CountShortFrame(nReceived);
      continue;
    }
    if (nResult != 0) {
      Trace(ERROR, "ReciveData, Result: %i", nResult);
      break;
    }
    CLockGuard lock(m_ProfileLock);
    DeliverFrame(m_VKS4100.LatestFrame(), bWholeImages, conversion.data(),
                 static_cast<unsigned int>(conversion.size()));
  }

  m_bReceiveLoopRunning = false;
  {
    CLockGuard lock(m_ProfileLock);
    m_bNewProfile = false;
  }
  m_VKS4100.StopTransferringProfiles();
  Trace(TRACE, "End UVF::ReciveData");
  m_pCloseEvent->Set();
}

void CUtilizeVKS4100Firewire::DeliverFrame(const unsigned char *pFrame, bool bWholeImages, unsigned char *pConversion,
                                           unsigned int nConversionSize) {
  if (pFrame == nullptr || m_bFlushingShots)
    return;
  const unsigned char *pData = pFrame;
  uint64_t nSize;
  if (bWholeImages)
    nSize = m_DataSize;
  else if (m_ProfileConfig == PARTIAL_PROFILE)
    nSize = static_cast<uint64_t>(m_PointDataWidth) * m_Resolution;
  else
    nSize = ProfileSize(PROFILE, m_Resolution);
  // A configuration changed during the transfer must not make the size reach
  // beyond the frame.
  nSize = std::min<uint64_t>(nSize, m_VKS4100.MaxBufferSize());
  const uint64_t nRawSize = nSize;
  const bool bNeeded = m_pVKSSave->IsSaving() || m_pLegacyCallback != nullptr || m_pCallbackStdcall != nullptr ||
                       m_pCallbackCdecl != nullptr;
  if (!bWholeImages && m_ProfileConfig != PROFILE && m_ProfileConfig != PARTIAL_PROFILE && bNeeded) {
    const int TargetConfig = m_ProfileConfig == PURE_PROFILE_CSV ? PURE_PROFILE : m_ProfileConfig;
    CLockGuard conversion(m_ConversionLock);
    const int nConverted = ConvertProfileConfig(pConversion, nConversionSize, pFrame, static_cast<unsigned int>(nSize),
                                                PROFILE, TargetConfig, m_MainReflection, m_Resolution);
    if (nConverted > 0) {
      pData = pConversion;
      nSize = static_cast<unsigned int>(nConverted);
    }
  }
  CountFrame(pFrame, nRawSize);
  ++m_ProfileCounter;
  m_bNewProfile = true;
  if (nSize == 0)
    return;
  const unsigned int nBytes = static_cast<unsigned int>(nSize);
  // A CMM procedure that hands the stream back to the caller's callbacks
  // has already given them this profile.
  CallProfileCallbacks(pData, nBytes, IsCmmCallbackInstalled());
  m_pVKSSave->NewProfile(pData, nBytes);
}

void CUtilizeVKS4100Firewire::CountShortFrame(uint32_t nReceived) {
  uint32_t nProfiles = 1;
  if ((m_TransferProfileType == CONTINUOUS_CONTAINER_MODE || m_TransferProfileType == SHOT_CONTAINER_MODE) &&
      !m_bImageTransfer && m_ContainerRowBytes > 0)
    nProfiles = std::max(1u, m_DataSize / m_ContainerRowBytes);
  Trace(WARNING, "UVF::ReciveData, a frame came with %u of %u bytes; %u profiles lost", nReceived, m_DataSize,
        nProfiles);
  m_ProfilesLostOnBus.fetch_add(nProfiles, std::memory_order_relaxed);
  // The frame used up its profile counters: the next whole frame shows no
  // gap for them.
  if (m_bBusCounterKnown)
    m_LastBusCounter = (m_LastBusCounter + nProfiles) & 0xFFFFFFu;
}

void CUtilizeVKS4100Firewire::CountFrame(const unsigned char *pFrame, uint64_t nSize) {
  if (!m_bFramesCarryTimestamps || nSize < kTimestampBlockSize) {
    CountReceivedProfile(nullptr, nullptr);
    return;
  }
  const unsigned char *pLast = pFrame + nSize - kTimestampBlockSize;
  const unsigned char *pFirst = pLast;
  // A container's rows each end in the TimestampBlock of their profile.
  if (m_TransferProfileType == CONTINUOUS_CONTAINER_MODE || m_TransferProfileType == SHOT_CONTAINER_MODE) {
    if (m_ContainerRowBytes < kTimestampBlockSize || nSize < m_ContainerRowBytes) {
      CountReceivedProfile(nullptr, nullptr);
      return;
    }
    pFirst = pFrame + m_ContainerRowBytes - kTimestampBlockSize;
    pLast = pFrame + nSize / m_ContainerRowBytes * m_ContainerRowBytes - kTimestampBlockSize;
  }
  CountReceivedProfile(pFirst, pLast);
}

} // namespace vks
