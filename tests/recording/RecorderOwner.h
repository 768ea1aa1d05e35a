#pragma once
// A device object without a bus that owns a real recorder: the tests set the
// transfer state the recorder reads and feed it profiles as the receive
// thread would. Also a message window and a few file helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VKS.h"
#include "common/TempDirectory.h"
#include "frame/CDLLInterfaceVKS.h"
#include "platform/RecordingFile.h"
#include "recording/CUtilizeFileIO.h"

namespace vks_test {

constexpr unsigned int kStopMessage = 0x8001;

class RecorderOwner : public vks::CDLLInterfaceVKS {
public:
  unsigned int m_ContainerWidth = 0;
  unsigned int m_ContainerHeight = 0;
  uint32_t m_Rearrangement = 0;
  bool m_bSerial = false;

  // The transfer and configuration state the recorder reads, and the flags
  // it sets, for the tests to set up and check.
  using CDLLInterfaceVKS::m_bCmmSaveRequest;
  using CDLLInterfaceVKS::m_bLoadingActive;
  using CDLLInterfaceVKS::m_bSavingActive;
  using CDLLInterfaceVKS::m_BufferSize;
  using CDLLInterfaceVKS::m_MainReflection;
  using CDLLInterfaceVKS::m_PartialProfile;
  using CDLLInterfaceVKS::m_ProfileConfig;
  using CDLLInterfaceVKS::m_Resolution;
  using CDLLInterfaceVKS::m_SavedTransferProfileType;
  using CDLLInterfaceVKS::m_SavedTransferVideoType;
  using CDLLInterfaceVKS::m_TransferProfileType;
  using CDLLInterfaceVKS::m_TransferVideoType;

  RecorderOwner() {
    m_BufferSize = 100;
    m_Resolution = 1024;
    m_PartialProfile = {0, 0, 1024, 64};
    m_ProfileConfig = PURE_PROFILE;
  }
  int IsSerial() override { return m_bSerial ? 1 : 0; }
  int GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight) override {
    *pWidth = m_ContainerWidth;
    *pHeight = m_ContainerHeight;
    return 1;
  }
  int ReadDWORD(uint32_t, uint32_t *pValue) override {
    *pValue = m_Rearrangement;
    return 1;
  }
  std::string m_DeviceName = "VKS4100-100 v17-3F";
  uint32_t m_Serial = 12345;
  uint32_t m_Maintenance = 0;
  int GetDeviceName(char *pDevName, unsigned int nDevNameSize, char *, unsigned int) override {
    std::snprintf(pDevName, nDevNameSize, "%s", m_DeviceName.c_str());
    return 1;
  }
  int GetFeature(uint32_t Function, uint32_t *pValue) override {
    *pValue = Function == 0xF0000410u ? m_Serial : Function == 0xF0F0088Cu ? m_Maintenance : m_Rearrangement;
    return 1;
  }
  vks::CUtilizeFileIO &Recorder() { return *m_pVKSSave; }
  void StartTransfer(int TransferType) { m_TransferProfileType = TransferType; }
  void Feed(const std::vector<unsigned char> &profile) {
    Recorder().NewProfile(profile.data(), static_cast<unsigned int>(profile.size()));
  }
};

// A PURE_PROFILE of nPoints points whose bytes tell its number n apart and
// whose TimestampBlock carries n as profile counter.
inline std::vector<unsigned char> PureProfile(unsigned int nPoints, uint32_t n) {
  std::vector<unsigned char> profile(nPoints * 4 + 16);
  for (size_t i = 0; i < profile.size() - 16; ++i)
    profile[i] = static_cast<unsigned char>(n * 7 + i);
  unsigned char *pBlock = profile.data() + profile.size() - 16;
  std::memset(pBlock, 0, 16);
  pBlock[1] = static_cast<unsigned char>(n >> 16);
  pBlock[2] = static_cast<unsigned char>(n >> 8);
  pBlock[3] = static_cast<unsigned char>(n);
  return profile;
}

// The counter that PureProfile put into a record of nSize bytes.
inline uint32_t RecordNumber(const unsigned char *pRecord, size_t nSize) {
  const unsigned char *p = pRecord + nSize - 16;
  return static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A message window registered with the device, deleted at the end.
class StopWindow {
public:
  explicit StopWindow(vks::CDLLInterfaceVKS &device) : m_Window(VKS_CreateMessageWindow()) {
    device.RegisterErrorMsg(kStopMessage, m_Window, 7);
  }
  ~StopWindow() { VKS_DeleteMessageWindow(m_Window); }
  // The lParam values of the messages that arrive within nTimeoutMs.
  std::vector<intptr_t> Take(unsigned int nTimeoutMs = 0) {
    std::vector<intptr_t> codes;
    VKSMessage message;
    while (VKS_GetMessage(m_Window, &message, nTimeoutMs) == 1) {
      EXPECT_EQ(message.Msg, kStopMessage);
      EXPECT_EQ(message.WParam, 7u);
      codes.push_back(message.LParam);
      nTimeoutMs = 0;
    }
    return codes;
  }

private:
  VKSWindow m_Window;
};

inline std::vector<unsigned char> FileBytes(const std::string &path) {
  const std::string text = ReadFileBytes(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace vks_test
