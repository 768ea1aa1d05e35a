#include "StreamModel.h"

#include <utility>

namespace vkssim {

bool IsTransferCode(uint32_t nCode) {
  return nCode == CODE_ATTACH_BUFFER || nCode == CODE_START_LISTENING || nCode == CODE_STOP_LISTENING;
}

CStreamModel::CStreamModel(CScannerRegisters &registers, std::function<void()> leaveBus)
    : m_Registers(registers), m_LeaveBus(std::move(leaveBus)) {
  // The profile counter at the time of the write decides which profile
  // first shows a new CMM trigger setting.
  m_Registers.SetCmmTriggerObserver([this](uint32_t nRegister) { m_Cmm.Write(nRegister, m_ProfileCounter.load()); });
}

CStreamModel::~CStreamModel() { m_Registers.SetCmmTriggerObserver(nullptr); }

void CStreamModel::ShortenFrames(uint32_t nEvery, uint32_t nBytes) {
  std::lock_guard<std::mutex> lock(m_ShortMutex);
  m_ShortEvery = nEvery;
  m_ShortBytes = nBytes;
  m_ShortCount = 0;
}

bool CStreamModel::NextFrameShort(uint32_t *pBytes) {
  std::lock_guard<std::mutex> lock(m_ShortMutex);
  if (m_ShortEvery == 0 || ++m_ShortCount % m_ShortEvery != 0)
    return false;
  *pBytes = m_ShortBytes;
  return true;
}

} // namespace vkssim
