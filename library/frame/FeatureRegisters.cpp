// Feature registers and device identity of the interface object, built on
// the connection's ReadDWORD and WriteDWORD.
#include <algorithm>
#include <cstring>

#include "frame/CDLLInterfaceVKS.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr uint32_t FEATURE_HI = 0xF0F00404u;
constexpr uint32_t FEATURE_LO = 0xF0F00408u;
// An inquiry register lies this far below its feature register: 0xF0F00808 is described at
// 0xF0F00508.
constexpr uint32_t INQUIRY_OFFSET = 0x300u;
// Lies just above the 25 bits MaskFromInquiry starts from, so GetFeatureFunctions has to add it to
// the trigger's mask separately.
constexpr uint32_t TRIGGER_BIT = 0x02000000u;

// Every bit below the highest set bit of the inquiry's 25 value bits.
uint32_t MaskFromInquiry(uint32_t nInquiry) {
  uint32_t nBits = nInquiry & 0x01FFFFFFu;
  // The doubling shifts copy the highest set bit into all lower places: 0x400 becomes 0x600,
  // 0x780, 0x7F8 and then 0x7FF. An inquiry of 0 gives mask 0, which makes GetFeature clear
  // whatever it reads.
  for (uint32_t nShift = 1; nShift < 32; nShift <<= 1)
    nBits |= nBits >> nShift;
  return nBits;
}

// Digit value of a version character: '0'..'9' give 0..9, 'A'..'F' give 10..15.
int DigitValue(char c) {
  unsigned int nValue = static_cast<unsigned char>(c) - 48u;
  // Seven characters lie between '9' and 'A' in ASCII: 'A' is 65, 65 - 48 gives 17, and 17 - 7
  // gives 10.
  if (nValue > 9)
    nValue -= 7;
  return static_cast<int>(nValue);
}

// True when any of bits 0 to 11 or 16 to 23 is set; the top byte and bits 12 to 15 alone do not
// count. So 0x00001001 asks for a resize and 0x0000F000 does not.
bool IsRearrangementResize(uint32_t Value) { return (Value & 0x00FFFFFFu) != 0 && (Value & 0x00FF0FFFu) != 0; }

} // namespace

// Rebuilds the list that GetFeature and SetFeature check addresses against. It stops at the first
// failed read, which leaves the entries found so far in the list, so a caller must heed the
// result.
int CDLLInterfaceVKS::GetFeatureFunctions() {
  Trace(TRACE, "Start IFV::GetFeatureFunctions");
  m_FeatureList.clear();
  // Listed without asking the device, so that SetFeature finds the address and refuses the write
  // with its own message.
  m_FeatureList.push_back(FeatureEntry{0xFFFFFFFFu, FEATURE_FUNCTION_SERIAL});
  uint32_t nPresence[2] = {0, 0};
  int nResult = ReadDWORD(FEATURE_HI, &nPresence[0]);
  if (nResult <= 0)
    return IFV.Fail("GetFeatureFunctions", "reading FeatureHi failed", nResult);
  nResult = ReadDWORD(FEATURE_LO, &nPresence[1]);
  if (nResult <= 0)
    return IFV.Fail("GetFeatureFunctions", "reading FeatureLo failed", nResult);
  const uint32_t nBase[2] = {0xF0F00800u, 0xF0F00880u};
  for (int nGroup = 0; nGroup < 2; ++nGroup) {
    for (uint32_t j = 0; j < 32; ++j) {
      if ((nPresence[nGroup] & (0x80000000u >> j)) == 0)
        continue;
      // Flag 0x80000000 stands for j = 0. In the first group 0x20000000 is j = 2, which gives
      // address 0xF0F00808; the second base follows the first by 32 * 4 = 0x80 bytes.
      const uint32_t nAddress = nBase[nGroup] + 4 * j;
      uint32_t nInquiry = 0;
      nResult = ReadDWORD(nAddress - INQUIRY_OFFSET, &nInquiry);
      if (nResult <= 0)
        return IFV.Fail("GetFeatureFunctions", "reading an inquiry register failed", nResult);
      uint32_t nMask = MaskFromInquiry(nInquiry);
      if (nAddress == FEATURE_FUNCTION_TRIGGER)
        nMask |= TRIGGER_BIT;
      m_FeatureList.push_back(FeatureEntry{nMask, nAddress});
    }
  }
  Trace(TRACE, "End IFV::GetFeatureFunctions, OK return: 1");
  return GENERAL_FUNCTION_OK;
}

int CDLLInterfaceVKS::GetFeature(uint32_t Function, uint32_t *pValue) {
  Trace(TRACE_CMD, "Start IFV::GetFeature, Function: 0x%08x, pValue: 0x%08lx", Function, TraceAddress(pValue));
  if (pValue == nullptr)
    return IFV.Fail("GetFeature", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (!IsConnected())
    return IFV.Fail("GetFeature", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  // Tested before the list, so a device without rearrangement gives 0 here and not the address
  // error.
  if (Function == FEATURE_FUNCTION_REARRANGEMENT_PROFILE && !m_bRearrangementAvailable) {
    Trace(TRACE, "End IFV::GetFeature, rearrangement not available, return: 0");
    return GENERAL_FUNCTION_NOT_AVAILABLE;
  }
  if (Function == FEATURE_FUNCTION_SERIAL) {
    *pValue = m_SerialNumber;
    return IFV.Ok("GetFeature");
  }
  auto entry = std::find_if(m_FeatureList.begin(), m_FeatureList.end(),
                            [Function](const FeatureEntry &e) { return e.nAddress == Function; });
  if (entry == m_FeatureList.end())
    return IFV.Fail("GetFeature", "wrong address", ERROR_SETTING_FEATURE_ADDRESS);
  const uint32_t nMask = entry->nMask;
  int nResult = ReadDWORD(Function, pValue);
  if (nResult <= 0)
    return IFV.Fail("GetFeature", "ReadDWORD failed", nResult);
  *pValue &= nMask;
  // A value read back that describes a resize goes through the same container update as one being
  // written, and the result is then that of the height calculation.
  if (Function == FEATURE_FUNCTION_REARRANGEMENT_PROFILE && IsRearrangementResize(*pValue)) {
    nResult = UpdateProfileContainerSize(*pValue);
    if (nResult <= 0)
      return IFV.Fail("GetFeature", "UpdateProfileContainerSize failed", nResult);
    return IFV.Ok("GetFeature", CalculateNewContainerHight());
  }
  return IFV.Ok("GetFeature");
}

int CDLLInterfaceVKS::SetFeature(uint32_t Function, uint32_t Value) {
  Trace(TRACE_CMD, "Start IFV::SetFeature, Function: 0x%08x, Value: 0x%08x", Function, Value);
  if (!IsConnected())
    return IFV.Fail("SetFeature", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  bool bListed = std::any_of(m_FeatureList.begin(), m_FeatureList.end(),
                             [Function](const FeatureEntry &e) { return e.nAddress == Function; });
  // Only listed addresses get past this point; while the list is empty, every write ends here.
  if (!bListed)
    return IFV.Fail("SetFeature", "wrong address", ERROR_SETTING_FEATURE_ADDRESS);
  if (Function == FEATURE_FUNCTION_SERIAL)
    return IFV.Fail("SetFeature", "can't write serial", ERROR_SETTING_FEATURE_ADDRESS);
  const bool bRearrangement = Function == FEATURE_FUNCTION_REARRANGEMENT_PROFILE;
  int nUpdate = GENERAL_FUNCTION_OK;
  if (bRearrangement) {
    if (!m_bRearrangementAvailable)
      return IFV.Fail("SetFeature", "rearrangement not available", GENERAL_FUNCTION_NOT_AVAILABLE);
    if (IsRearrangementResize(Value)) {
      // Comes before the register write, so a size that is refused leaves the device register
      // unchanged.
      nUpdate = UpdateProfileContainerSize(Value);
      if (nUpdate <= 0)
        return IFV.Fail("SetFeature", "UpdateProfileContainerSize failed", nUpdate);
    }
  }
  int nResult = WriteDWORD(Function, Value);
  if (nResult <= 0)
    return IFV.Fail("SetFeature", "WriteDWORD failed", nResult);
  // The height is calculated after the write for each rearrangement value, resizing or not; a
  // failure here leaves the register already written.
  if (bRearrangement) {
    int nHeight = CalculateNewContainerHight();
    if (nHeight <= 0)
      return IFV.Fail("SetFeature", "CalculateNewContainerHight failed", nHeight);
    // Both values are positive here, and the larger one is returned so that a result above the
    // plain OK from either step is not lost: 1 and 2 give 2.
    return IFV.Ok("SetFeature", std::max(nUpdate, nHeight));
  }
  return IFV.Ok("SetFeature", nResult);
}

int CDLLInterfaceVKS::GetName(uint32_t Adress, char *pName, unsigned int nNameSize) {
  Trace(TRACE, "Start IFV::GetName, Adress: 0x%08x, pName: 0x%08lx, nNameSize: %u", Adress, TraceAddress(pName),
        nNameSize);
  // A cached name is cut to a shorter buffer, while the register path below refuses such a buffer.
  // A name that fills the buffer exactly gets no terminating zero in either case.
  if (Adress == ADDRESS_DEVICE_NAME && m_NameCache[0] != 0) {
    std::memset(pName, 0, nNameSize);
    std::memcpy(pName, m_NameCache, std::min<unsigned int>(sizeof(m_NameCache), nNameSize));
    Trace(TRACE, "End IFV::GetName, from cache, return: 1");
    return GENERAL_FUNCTION_OK;
  }
  uint32_t nHeader = 0;
  int nResult = ReadDWORD(Adress, &nHeader);
  if (nResult <= 0)
    return IFV.Fail("GetName", "reading the leaf header failed", nResult);
  // The upper half of the header counts the quadlets after it, two of which come before the text:
  // 10 gives 8 text quadlets, or 32 bytes. A count below 2 wraps to a huge number and is refused
  // by the next check.
  const uint32_t nQuadlets = (nHeader >> 16) - 2u;
  if (nQuadlets > nNameSize / 4)
    return IFV.Fail("GetName", "leaf longer than the buffer", ERROR_BUFFER_TOO_SMALL);
  std::memset(pName, 0, nNameSize);
  for (uint32_t i = 0; i < nQuadlets; ++i) {
    uint32_t nQuadlet = 0;
    // The text starts after the header and the two quadlets subtracted above, at 4 + 8 = 12.
    nResult = ReadDWORD(Adress + 12 + 4 * i, &nQuadlet);
    if (nResult <= 0)
      return IFV.Fail("GetName", "reading a leaf quadlet failed", nResult);
    // The first character is in the highest byte, whatever the byte order of the host: 0x41424300
    // gives 'A', 'B', 'C' and a zero.
    pName[4 * i] = static_cast<char>(nQuadlet >> 24);
    pName[4 * i + 1] = static_cast<char>(nQuadlet >> 16);
    pName[4 * i + 2] = static_cast<char>(nQuadlet >> 8);
    pName[4 * i + 3] = static_cast<char>(nQuadlet);
  }
  Trace(TRACE, "End IFV::GetName, OK return: 1");
  return GENERAL_FUNCTION_OK;
}

int CDLLInterfaceVKS::GetDeviceName(char *pDevName, unsigned int nDevNameSize, char *pVenName,
                                    unsigned int nVenNameSize) {
  Trace(TRACE_CMD, "Start IFV::GetDeviceName, pDevName: 0x%08lx, nDevNameSize: %u, pVenName: 0x%08lx, nVenNameSize: %u",
        TraceAddress(pDevName), nDevNameSize, TraceAddress(pVenName), nVenNameSize);
  if (pDevName != nullptr) {
    int nResult = GetName(ADDRESS_DEVICE_NAME, pDevName, nDevNameSize);
    if (nResult <= 0)
      return IFV.Fail("GetDeviceName", "device name failed", nResult);
  }
  if (pVenName != nullptr) {
    int nResult = GetName(ADDRESS_VENDOR_NAME, pVenName, nVenNameSize);
    if (nResult <= 0)
      return IFV.Fail("GetDeviceName", "vendor name failed", nResult);
  }
  return IFV.Ok("GetDeviceName");
}

// Takes the versions from fixed places after the first 'v': "v12-C1" gives DSP 12, FPGA1 12 and
// FPGA2 1. A name without them, or one that starts with the 'v', leaves the earlier values in the
// members.
void CDLLInterfaceVKS::ParseVersionsFromName() {
  // A name may fill the whole cache without a terminating zero.
  const size_t nLength = strnlen(m_NameCache, sizeof(m_NameCache));
  const char *pName = m_NameCache;
  const char *pV = static_cast<const char *>(std::memchr(pName, 'v', nLength));
  // The versions need the five characters after the v; a shorter name keeps them.
  if (pV != nullptr && pV > pName && static_cast<size_t>(pV - pName) + 5 < nLength) {
    const char *p = pV + 1;
    int nDSP = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i)
      nDSP = nDSP * 10 + (p[i] - '0');
    m_DSPVersion = nDSP;
    m_FPGA1Version = DigitValue(pV[4]);
    m_FPGA2Version = DigitValue(pV[5]);
  }
  // The guard keeps the unsigned nLength - 8 from wrapping. A name that matches neither text
  // leaves m_ScannerType as it was.
  if (nLength > 8) {
    const size_t nTail = std::min<size_t>(3, nLength - 8);
    if (nTail == 3 && std::memcmp(pName + 8, "100", 3) == 0)
      m_ScannerType = SCANNER_TYPE_100;
    else if (nTail == 2 && std::memcmp(pName + 8, "25", 2) == 0)
      m_ScannerType = SCANNER_TYPE_25;
  }
}

int CDLLInterfaceVKS::GetVKSVersions(int *pDSP, int *pFPGA1, int *pFPGA2) {
  Trace(TRACE_CMD, "Start IFV::GetVKSVersions, pDSP: 0x%08lx, pFPGA1: 0x%08lx, pFPGA2: 0x%08lx", TraceAddress(pDSP),
        TraceAddress(pFPGA1), TraceAddress(pFPGA2));
  if (!IsConnected())
    return IFV.Fail("GetVKSVersions", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if (pDSP != nullptr)
    *pDSP = m_DSPVersion;
  if (pFPGA1 != nullptr)
    *pFPGA1 = m_FPGA1Version;
  if (pFPGA2 != nullptr)
    *pFPGA2 = m_FPGA2Version;
  return IFV.Ok("GetVKSVersions");
}

int CDLLInterfaceVKS::GetScannerType(int *pScannerType) {
  Trace(TRACE_CMD, "Start IFV::GetScannerType, pScannerType: 0x%08lx", TraceAddress(pScannerType));
  if (pScannerType == nullptr)
    return IFV.Fail("GetScannerType", "pScannerType is NULL", ERROR_GENERAL_POINTER_MISSING);
  // The type read at the last connect stays in the object after a disconnect;
  // it names a scanner only while one is connected.
  if (!IsConnected())
    return IFV.Fail("GetScannerType", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  *pScannerType = m_ScannerType;
  return IFV.Ok("GetScannerType");
}

int CDLLInterfaceVKS::GetResolutions(unsigned int *pValue, unsigned int nSize) {
  Trace(TRACE_CMD, "Start IFV::GetResolutions, pValue: 0x%08lx, nSize: %u", TraceAddress(pValue), nSize);
  if (!IsConnected())
    return IFV.Fail("GetResolutions", "not connected", ERROR_GENERAL_NOT_CONNECTED);
  if (pValue == nullptr)
    return IFV.Fail("GetResolutions", "pValue is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (m_bLoadingActive)
    return IFV.Fail("GetResolutions", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  unsigned int nWritten = 0;
  for (uint32_t nEntry : m_ResolutionTable) {
    // Only entries with 64 in the upper half count, and the lower half is the value handed out:
    // 0x00400280 gives 640.
    if ((nEntry >> 16) != 64)
      continue;
    // Tested only when another match turns up, so an array of exactly the right size succeeds. On
    // failure the first nSize elements are already filled.
    if (nWritten == nSize)
      return IFV.Fail("GetResolutions", "array too small", ERROR_SETTING_ARRAY_TOO_SMALL);
    pValue[nWritten++] = nEntry & 0xFFFFu;
  }
  return IFV.Ok("GetResolutions", static_cast<int>(nWritten));
}

int CDLLInterfaceVKS::WritePostProcessingParameter(const unsigned int *pParameter, unsigned int nSize) {
  Trace(TRACE_CMD, "Start IFV::WritePostProcessingParameter, pParameter: 0x%08lx, nSize: %u", TraceAddress(pParameter),
        nSize);
  if (pParameter == nullptr)
    return IFV.Fail("WritePostProcessingParameter", "pParameter is NULL", ERROR_GENERAL_POINTER_MISSING);
  // The words are 4 bytes apart and written in order, so after a failure the first i words have
  // already been written.
  for (unsigned int i = 0; i < nSize; ++i) {
    int nResult = WriteDWORD(ADDRESS_POST_PROCESSING + 4 * i, pParameter[i]);
    if (nResult <= 0) {
      // This code ends the run without an error trace; either way the caller gets the count of the
      // words before it.
      if (nResult != ERROR_GENERAL_ADDRESS_ACCESS)
        Trace(ERROR, "IFV::WritePostProcessingParameter, word %u failed: %i", i, nResult);
      return IFV.Ok("WritePostProcessingParameter", static_cast<int>(i));
    }
  }
  return IFV.Ok("WritePostProcessingParameter", static_cast<int>(nSize));
}

int CDLLInterfaceVKS::ReadPostProcessingParameter(unsigned int *pParameter, unsigned int nSize) {
  Trace(TRACE_CMD, "Start IFV::ReadPostProcessingParameter, pParameter: 0x%08lx, nSize: %u", TraceAddress(pParameter),
        nSize);
  if (pParameter == nullptr)
    return IFV.Fail("ReadPostProcessingParameter", "pParameter is NULL", ERROR_GENERAL_POINTER_MISSING);
  for (unsigned int i = 0; i < nSize; ++i) {
    uint32_t nValue = 0;
    int nResult = ReadDWORD(ADDRESS_POST_PROCESSING + 4 * i, &nValue);
    if (nResult <= 0) {
      if (nResult != ERROR_GENERAL_ADDRESS_ACCESS)
        Trace(ERROR, "IFV::ReadPostProcessingParameter, word %u failed: %i", i, nResult);
      return IFV.Ok("ReadPostProcessingParameter", static_cast<int>(i));
    }
    // Stored only after a good read, so elements from the returned count on keep their contents.
    pParameter[i] = nValue;
  }
  return IFV.Ok("ReadPostProcessingParameter", static_cast<int>(nSize));
}

} // namespace vks
