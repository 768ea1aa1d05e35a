// The native recording format: a short header that describes the records,
// then every profile or container as it was received, back to back.
#include "base/TransferTypes.h"
#include "recording/CUtilizeFileIO.h"

#include <cstring>

#include "recording/VKSHeader.h"
#include "trace/Trace.h"

namespace vks {

namespace {

constexpr uint32_t REARRANGEMENT_REGISTER = 0xF0F0080Cu;

} // namespace

// ---- writer ----

void CUtilizeFileIO::PrepareVKSHeader(const PartialProfile &partial, unsigned int nWidth, unsigned int nHeight) {
  // Taken on the caller's thread when the save starts, so that the save
  // thread never calls into the device object.
  const int ScannerType = m_SaveProfiles.ScannerType;
  if (IsContainerTransfer(m_Source.SavedTransferProfileType()) && !m_Source.IsSerialDevice()) {
    uint32_t nRearrangement = 0;
    if (m_Source.ReadDWORD(REARRANGEMENT_REGISTER, &nRearrangement) <= 0)
      Trace(ERROR, "UFIO::SaveVKSProfileInit, the rearrangement register cannot be read");
    m_HeaderLength = EncodeVKSContainerHeader(nWidth, nHeight, nRearrangement, ScannerType, m_Header);
  } else {
    m_HeaderLength =
        EncodeVKSProfileHeader(m_SaveProfiles.ProfileConfig, partial, m_Source.MainReflection(), ScannerType, m_Header);
  }
}

bool CUtilizeFileIO::SaveVKSProfileInit() {
  m_WriteFile.Close();
  m_bFileCreated = false;
  m_bWriteFailed = false;
  m_FileBytes = 0;
  return true;
}

uint32_t CUtilizeFileIO::WriteBufferToVKSFile(int nBuffer) {
  const size_t nBytes = m_SaveProfiles.Ring.Bytes(nBuffer);
  if (nBytes == 0)
    return 0;
  int nErrno = 0;
  if (!m_bFileCreated) {
    m_bFileCreated = true;
    if (!m_WriteFile.Create(m_SaveProfiles.FileName, &nErrno)) {
      Trace(ERROR, "UFIO::WriteBufferToVKSFile, the file cannot be created, system error %i", nErrno);
      m_bWriteFailed = true;
      m_WriteFailures.fetch_add(1);
      m_ProfilesDropped.fetch_add(nBytes / m_ProfileSize);
      return 0;
    }
    if (m_WriteFile.Write(m_Header, m_HeaderLength, &nErrno) != m_HeaderLength) {
      Trace(ERROR, "UFIO::WriteBufferToVKSFile, the header cannot be written, system error %i", nErrno);
      m_WriteFile.Truncate(0);
      m_WriteFile.Close();
      m_bWriteFailed = true;
      m_WriteFailures.fetch_add(1);
      m_ProfilesDropped.fetch_add(nBytes / m_ProfileSize);
      return 0;
    }
    m_FileBytes = m_HeaderLength;
  }
  if (!m_WriteFile.IsOpen())
    return 0;
  const size_t nWritten = m_WriteFile.Write(m_SaveProfiles.Ring.Data(nBuffer), nBytes, &nErrno);
  if (nWritten == nBytes) {
    m_FileBytes += nBytes;
    return static_cast<uint32_t>(nBytes);
  }
  // A short write (disk full, file size limit): the file keeps the whole
  // records only, so that every record in it loads back.
  const size_t nWhole = nWritten / m_ProfileSize * m_ProfileSize;
  Trace(ERROR, "UFIO::WriteBufferToVKSFile, %zu of %zu bytes written, system error %i", nWritten, nBytes, nErrno);
  if (!m_WriteFile.Truncate(m_FileBytes + nWhole))
    Trace(ERROR, "UFIO::WriteBufferToVKSFile, the partly written record cannot be cut off");
  m_FileBytes += nWhole;
  m_bWriteFailed = true;
  m_WriteFailures.fetch_add(1);
  m_ProfilesDropped.fetch_add((nBytes - nWhole) / m_ProfileSize);
  return static_cast<uint32_t>(nWhole);
}

bool CUtilizeFileIO::SaveVKSProfileDeinit() {
  m_WriteFile.Close();
  m_SaveProfiles.SaveEndEvent.Set();
  return true;
}

// ---- reader ----

int CUtilizeFileIO::LoadProfilesVKS(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig,
                                    int *pScannerType, unsigned int *pRearrengementProfile) {
  Trace(TRACE, "Start UFIO::LoadProfilesVKS, pFilename: %s", pFilename != nullptr ? pFilename : "NULL");
  if (pFilename == nullptr) {
    StopLoading();
    return UFIO.Ok("LoadProfilesVKS");
  }
  if (m_bLoadProfiles) {
    StopLoading();
    return UFIO.Fail("LoadProfilesVKS", "a file was loaded", ERROR_FILE_LOADING_STOPPED);
  }
  int nErrno = 0;
  if (!m_ReadFile.OpenRead(pFilename, &nErrno)) {
    Trace(ERROR, "UFIO::LoadProfilesVKS, the file cannot be opened, system error %i", nErrno);
    return UFIO.Fail("LoadProfilesVKS", "cannot open", ERROR_FILE_CANNOT_OPEN);
  }
  unsigned char header[kVKSHeaderMaxLength] = {};
  if (m_ReadFile.Read(header, 2) < 2) {
    StopLoading();
    return UFIO.Fail("LoadProfilesVKS", "fewer than 2 bytes", ERROR_FILE_CANNOT_OPEN);
  }
  const unsigned int nLength =
      2 + static_cast<unsigned int>(m_ReadFile.Read(header + 2, VKSHeaderLength(header[0]) - 2));
  VKSHeaderFields fields;
  const bool bDecoded = DecodeVKSHeader(header, nLength, &fields);
  const uint64_t nRecordSize = bDecoded ? VKSRecordSize(fields) : 0;
  // A record of no bytes would make every count a division by zero; one
  // above 2 GiB cannot be delivered as a result; one that does not hold its
  // points would make every conversion read past it.
  if (!bDecoded || nRecordSize == 0 || nRecordSize > 0x7FFFFFFFu || !VKSRecordsHoldPoints(fields)) {
    StopLoading();
    return UFIO.Fail("LoadProfilesVKS", "wrong header", ERROR_FILE_WRONG_HEADER);
  }
  m_bLoadedContainer = fields.bContainers;
  m_LoadHeaderLength = nLength;
  m_RecordSize = nRecordSize;
  m_LoadProfiles.ProfileConfig = fields.ProfileConfig;
  m_LoadProfiles.Partial = fields.Partial;
  m_LoadProfiles.PointCount = fields.Partial.PointCount;
  *pPartialProfile = fields.Partial;
  *pRearrengementProfile = fields.Rearrangement;
  if (pProfileConfig != nullptr)
    *pProfileConfig = fields.ProfileConfig;
  if (pScannerType != nullptr)
    *pScannerType = fields.ScannerType;
  m_Source.SetLoadingActive(true);
  m_bLoadProfiles = true;
  const uint64_t nFileSize = m_ReadFile.Size();
  const uint64_t nCount = nFileSize > nLength ? (nFileSize - nLength) / nRecordSize : 0;
  if (nCount == 0) {
    Trace(WARNING, "UFIO::LoadProfilesVKS, the file holds no record");
    StopLoading();
    return UFIO.Ok("LoadProfilesVKS", 0);
  }
  m_FileType = FILE_TYPE_VKS;
  m_ReadFile.Seek(nLength);
  // A count that does not fit a result is reported as the largest one.
  return UFIO.Ok("LoadProfilesVKS", nCount > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(nCount));
}

void CUtilizeFileIO::StopLoading() {
  m_Source.SetLoadingActive(false);
  m_bLoadProfiles = false;
  m_ReadFile.Close();
  StopLoadingAVI();
}

bool CUtilizeFileIO::ReadRecord(unsigned char *pTarget) {
  if (m_ReadFile.Read(pTarget, static_cast<size_t>(m_RecordSize)) == m_RecordSize)
    return true;
  // A partly present last record stays unread: the position returns to its start.
  m_ReadFile.Seek(m_LoadHeaderLength + (m_ReadFile.Position() - m_LoadHeaderLength) / m_RecordSize * m_RecordSize);
  return false;
}

} // namespace vks
