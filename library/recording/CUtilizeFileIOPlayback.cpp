// Playback: a loaded recording answers GetActualProfile record by record,
// converted to the configuration the caller asks for, from a position that
// can be read and set.
#include "base/TransferTypes.h"
#include "recording/CUtilizeFileIO.h"

#include <cstring>
#include <new>

#include "profile/ProfileConfigConversion.h"
#include "trace/Trace.h"

namespace vks {

// Decides which reader loads the file and refuses what cannot be loaded, all under m_Lock. A null
// pFilename is accepted only while a recording is loaded; pPartialProfile and
// pRearrengementProfile are then optional here, whereas a call with a name needs both. A running
// transfer blocks only calls with a name, an active save blocks both kinds.
int CUtilizeFileIO::LoadProfiles(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig,
                                 int *pScannerType, unsigned int *pRearrengementProfile) {
  Trace(TRACE, "Start UFIO::LoadProfiles, pFilename: %s", pFilename != nullptr ? pFilename : "NULL");
  CLockGuard lock(m_Lock);
  if (pFilename != nullptr &&
      (m_Source.TransferProfileType() != NO_TRANSFER || m_Source.TransferVideoType() != NO_TRANSFER))
    return UFIO.Fail("LoadProfiles", "transfer running", ERROR_GENERAL_TRANSFER_ACTIVE);
  if (m_bSaveProfiles)
    return UFIO.Fail("LoadProfiles", "saving active", ERROR_FILE_SAVING_ACTIVE);
  if (pFilename != nullptr && pPartialProfile == nullptr)
    return UFIO.Fail("LoadProfiles", "pPartialProfile is NULL", ERROR_FILE_NO_LENGTH_POINTER);
  if (pFilename != nullptr && pRearrengementProfile == nullptr)
    return UFIO.Fail("LoadProfiles", "pRearrengementProfile is NULL", ERROR_FILE_NO_REARRANGEMENT_POINTER);
  if (pFilename == nullptr && !m_bLoadProfiles)
    return UFIO.Fail("LoadProfiles", "no file name, no file", ERROR_FILE_NO_NAME_NO_FILE);
  // While a recording is loaded its own type picks the reader, even if pFilename names another
  // file. The start of the file is examined only when nothing is loaded yet.
  bool bAvi = m_bLoadProfiles && m_FileType == FILE_TYPE_AVI;
  if (pFilename != nullptr && !m_bLoadProfiles) {
    // Whatever is not "RIFF" (also a file that cannot be read) goes to the
    // native reader, which reports the failure.
    char start[4] = {};
    // The length is compared first, so a file shorter than four bytes never counts as AVI.
    bAvi = ReadFileStart(pFilename, start, sizeof(start)) == sizeof(start) && std::memcmp(start, "RIFF", 4) == 0;
  }
  if (bAvi)
    return LoadProfilesAVI(pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile);
  return LoadProfilesVKS(pFilename, pPartialProfile, pProfileConfig, pScannerType, pRearrengementProfile);
}

// Returns the number of bytes delivered, or an error code. The checks at the top leave the
// position alone, so a call refused there can be repeated for the same record. Once the size check
// has refused a record, the position has moved on and the next call sees the following one.
int CUtilizeFileIO::GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                                     unsigned int *pLostProfiles) {
  if (m_bLoadedContainer && ProfileConfig != PROFILE)
    return UFIO.Fail("GetActualProfile", "a container is not converted", ERROR_TRANSFER_CANNOT_CONVERT);
  if (pProfileBuffer == nullptr)
    return UFIO.Fail("GetActualProfile", "pProfileBuffer is NULL", ERROR_GENERAL_POINTER_MISSING);
  if (!m_bLoadProfiles)
    return UFIO.Fail("GetActualProfile", "nothing loaded", ERROR_FILE_NO_NAME_NO_FILE);
  // Playback skips nothing by itself, so the count is zero; it is written only after the argument
  // checks have passed.
  if (pLostProfiles != nullptr)
    *pLostProfiles = 0;
  if (m_FileType == FILE_TYPE_AVI)
    return GetActualProfileAVI(pProfileBuffer, nProfileBufferSize, ProfileConfig);
  const unsigned int nRecordSize = static_cast<unsigned int>(m_RecordSize);
  // A record must fit whole, so a cut-off tail ends the playback. With a 10-byte header, 1040-byte
  // records and a file of 2000 bytes, the first record ends at 1050 and is delivered; the second
  // would end at 2090 and gives end of file.
  if (m_ReadFile.Position() + m_RecordSize > m_ReadFile.Size()) {
    Trace(WARNING, "UFIO::GetActualProfile, end of file");
    return ERROR_TRANSFER_END_OF_FILE;
  }
  // What the caller cannot take is refused before anything is read (a
  // record can be up to 2 GiB); the record still counts as consumed.
  const int nResult = DeliverableSize(nRecordSize, nProfileBufferSize, ProfileConfig);
  if (nResult < 0) {
    // Steps over the record without reading it, which keeps the position on a record boundary.
    m_ReadFile.Seek(m_ReadFile.Position() + m_RecordSize);
    return nResult;
  }
  // The same configuration: read straight into the caller's buffer.
  if (ProfileConfig == m_LoadProfiles.ProfileConfig) {
    if (!ReadRecord(pProfileBuffer)) {
      Trace(WARNING, "UFIO::GetActualProfile, end of file");
      return ERROR_TRANSFER_END_OF_FILE;
    }
    return static_cast<int>(nRecordSize);
  }
  // The work buffer only grows here and is kept between calls, so records of one size allocate
  // once. If memory runs out, the position has not moved and the record can be asked for again.
  if (m_WorkBuffer.size() < nRecordSize) {
    try {
      m_WorkBuffer.resize(nRecordSize);
    } catch (const std::bad_alloc &) {
      return UFIO.Fail("GetActualProfile", "no memory for the record", ERROR_TRANSFER_BUFFER_TOO_SMALL);
    }
  }
  if (!ReadRecord(m_WorkBuffer.data())) {
    Trace(WARNING, "UFIO::GetActualProfile, end of file");
    return ERROR_TRANSFER_END_OF_FILE;
  }
  return ConvertProfileConfig(pProfileBuffer, nProfileBufferSize, m_WorkBuffer.data(), nRecordSize,
                              m_LoadProfiles.ProfileConfig, ProfileConfig, m_Source.MainReflection(),
                              m_LoadProfiles.PointCount);
}

// Gives the size the record will have in the caller's configuration, or an error code. Both
// playback paths call it before reading, and its success is what lets them write to the caller's
// buffer.
int CUtilizeFileIO::DeliverableSize(unsigned int nRecordSize, unsigned int nProfileBufferSize, int ProfileConfig) {
  const int nSize = m_bLoadedContainer ? static_cast<int>(nRecordSize)
                                       : ConvertedProfileSize(nRecordSize, m_LoadProfiles.ProfileConfig, ProfileConfig,
                                                              m_Source.MainReflection(), m_LoadProfiles.PointCount);
  // Has to come before the comparison below: cast to unsigned, a negative code would look like a
  // huge size and be reported as a buffer that is too small.
  if (nSize < 0)
    return UFIO.Fail("GetActualProfile", "the record cannot be delivered so", nSize);
  if (nProfileBufferSize < static_cast<unsigned int>(nSize))
    return UFIO.Fail("GetActualProfile", "buffer too small", ERROR_TRANSFER_BUFFER_TOO_SMALL);
  return nSize;
}

// The AVI counterpart of the path above: the position is a frame index, not a file offset, and
// each record goes through m_WorkBuffer, even when no conversion is asked for.
int CUtilizeFileIO::GetActualProfileAVI(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                        int ProfileConfig) {
  // The record length is worked out anew from the loaded window, the saved transfer type and the
  // configuration; m_RecordSize is not used for AVI.
  const int nRecordSize =
      GetProfileLength(m_LoadProfiles.Partial, m_Source.SavedTransferProfileType(), m_LoadProfiles.ProfileConfig);
  if (nRecordSize <= 0)
    return UFIO.Fail("GetActualProfile", "no length rule", ERROR_TRANSFER_CANNOT_CONVERT);
  if (m_AviCurrentFrame >= m_AviFrameCount) {
    Trace(WARNING, "UFIO::GetActualProfile, end of file");
    return ERROR_TRANSFER_END_OF_FILE;
  }
  const int nResult = DeliverableSize(static_cast<unsigned int>(nRecordSize), nProfileBufferSize, ProfileConfig);
  if (nResult < 0) {
    // A refused frame counts as consumed, as in the native path.
    ++m_AviCurrentFrame;
    return nResult;
  }
  if (!ReadAVIRecord(static_cast<uint32_t>(nRecordSize))) {
    Trace(WARNING, "UFIO::GetActualProfile, end of file");
    return ERROR_TRANSFER_END_OF_FILE;
  }
  // Containers are copied as they are. DeliverableSize has already checked that the caller's
  // buffer holds nRecordSize bytes.
  if (m_bLoadedContainer) {
    std::memcpy(pProfileBuffer, m_WorkBuffer.data(), static_cast<size_t>(nRecordSize));
    return nRecordSize;
  }
  return ConvertProfileConfig(pProfileBuffer, nProfileBufferSize, m_WorkBuffer.data(),
                              static_cast<unsigned int>(nRecordSize), m_LoadProfiles.ProfileConfig, ProfileConfig,
                              m_Source.MainReflection(), m_LoadProfiles.PointCount);
}

// Both values count records, not bytes, and either pointer may be null.
int CUtilizeFileIO::LoadProfilesGetPos(unsigned int *pActualPosition, unsigned int *pMaxPosition) {
  Trace(TRACE, "Start UFIO::LoadProfilesGetPos");
  if (!m_bLoadProfiles)
    return UFIO.Fail("LoadProfilesGetPos", "nothing loaded", ERROR_FILE_NO_NAME_NO_FILE);
  if (m_FileType == FILE_TYPE_AVI) {
    if (pActualPosition != nullptr)
      *pActualPosition = m_AviCurrentFrame;
    if (pMaxPosition != nullptr)
      *pMaxPosition = m_AviFrameCount;
    return UFIO.Ok("LoadProfilesGetPos");
  }
  const uint64_t nSize = m_ReadFile.Size();
  // The comparison keeps the unsigned subtraction from wrapping when the file ends within the
  // header. The division drops an incomplete last record: a 10-byte header and 1040-byte records
  // in 2100 bytes give 2090 / 1040 = 2.
  const uint64_t nMax = nSize > m_LoadHeaderLength ? (nSize - m_LoadHeaderLength) / m_RecordSize : 0;
  const uint64_t nActual = (m_ReadFile.Position() - m_LoadHeaderLength) / m_RecordSize;
  if (pActualPosition != nullptr)
    *pActualPosition = static_cast<unsigned int>(nActual);
  if (pMaxPosition != nullptr)
    *pMaxPosition = static_cast<unsigned int>(nMax);
  return UFIO.Ok("LoadProfilesGetPos");
}

// Position 0 is the first record. The maximum itself is allowed and means behind the last record,
// so the next GetActualProfile reports end of file.
int CUtilizeFileIO::LoadProfilesSetPos(unsigned int nNewPosition) {
  Trace(TRACE, "Start UFIO::LoadProfilesSetPos, nNewPosition: %u", nNewPosition);
  if (!m_bLoadProfiles)
    return UFIO.Fail("LoadProfilesSetPos", "nothing loaded", ERROR_FILE_NO_NAME_NO_FILE);
  if (m_FileType == FILE_TYPE_AVI) {
    if (nNewPosition > m_AviFrameCount)
      return UFIO.Fail("LoadProfilesSetPos", "position too high", ERROR_FILE_POSITION_TOO_HIGH);
    m_AviCurrentFrame = nNewPosition;
    return UFIO.Ok("LoadProfilesSetPos");
  }
  const uint64_t nSize = m_ReadFile.Size();
  const uint64_t nMax = nSize > m_LoadHeaderLength ? (nSize - m_LoadHeaderLength) / m_RecordSize : 0;
  if (nNewPosition > nMax)
    return UFIO.Fail("LoadProfilesSetPos", "position too high", ERROR_FILE_POSITION_TOO_HIGH);
  m_ReadFile.Seek(m_LoadHeaderLength + nNewPosition * m_RecordSize);
  return UFIO.Ok("LoadProfilesSetPos");
}

} // namespace vks
