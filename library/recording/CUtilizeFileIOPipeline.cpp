// The save pipeline: the receiving thread's NewProfile fills the write
// buffers of the ring, the save thread writes the buffers handed to it.
#include "base/TransferTypes.h"
#include "recording/CUtilizeFileIO.h"

#include <cstring>

#include "recording/ProfileExport.h"
#include "trace/Trace.h"

namespace vks {

void CUtilizeFileIO::NewProfile(const unsigned char *pData, unsigned int nSize) {
  if (!m_bSaveProfiles)
    return;
  CLockGuard lock(m_Lock);
  CLockGuard ownerLock(m_Source.SaveLock());
  if (!m_bSaveProfiles)
    return;
  SaveProfilesState &save = m_SaveProfiles;
  const int SavedType = m_Source.SavedTransferProfileType();

  if (m_FileType == FILE_TYPE_CSV || m_FileType == FILE_TYPE_CSV_NEGATIVE_Z) {
    if (IsProfileTransfer(SavedType) || m_Source.IsSerialDevice())
      NewProfileForCSV(pData, nSize);
    else
      PostStopSaving();
    return;
  }
  if (m_FileType == FILE_TYPE_BMP) {
    if (m_Source.SavedTransferVideoType() == NO_TRANSFER)
      PostStopSaving();
    else
      NewProfileForBMP(pData, nSize);
    return;
  }

  if (save.ProfileConfig != PROFILE && IsContainerTransfer(SavedType)) {
    PostStopSaving();
    return;
  }
  PartialProfile partial = m_Source.PartialProfileWindow();
  if (IsContainerTransfer(SavedType)) {
    partial.PointCount = nSize;
    partial.PointDataWidth = 1;
  }
  const int nExpected = GetProfileLength(partial, m_Source.TransferProfileType(), save.ProfileConfig);
  if (nExpected < 0)
    return;
  // Every record of the file has the size the save started with; a profile
  // of another size (also a container) would corrupt the file or overrun
  // the buffer, so it ends the save.
  const int nWriteBuffer = save.Ring.WriteIndex();
  if (nSize != static_cast<unsigned int>(nExpected) || nSize != m_ProfileSize || nWriteBuffer == -1) {
    Trace(ERROR, "UFIO::NewProfile, profile of %u bytes, expected %i and %u", nSize, nExpected, m_ProfileSize);
    m_ProfilesDropped.fetch_add(1);
    EndStreamedSave();
    PostStopSaving();
    return;
  }
  std::memcpy(save.Ring.Data(nWriteBuffer) + static_cast<size_t>(save.ProfilesInWriteBuffer) * m_ProfileSize, pData,
              nSize);
  ++save.ProfilesInWriteBuffer;
  if (save.ProfilesInWriteBuffer < save.ProfilesPerBuffer)
    return;
  if (!save.bThreadLife) {
    // The save thread has ended (write failure or size limit).
    m_ProfilesDropped.fetch_add(save.ProfilesInWriteBuffer);
    save.ProfilesInWriteBuffer = 0;
    m_bSaveProfiles = false;
    m_Source.SetSavingActive(false);
    PostStopSaving();
    return;
  }
  if (save.Ring.HasFreeBuffer())
    HandOverWriteBuffer();
  else
    DropWriteBuffer();
  save.ProfilesInWriteBuffer = 0;
}

void CUtilizeFileIO::NewProfileForCSV(const unsigned char *pData, unsigned int nSize) {
  if (!WriteProfileCSV(m_SaveProfiles.FileName, pData, nSize, m_ExportDeviceName, m_ExportSerialNumber,
                       m_SaveProfiles.ScannerType, m_FileType == FILE_TYPE_CSV_NEGATIVE_Z)) {
    Trace(ERROR, "UFIO::NewProfileForCSV, the file cannot be written");
    m_WriteFailures.fetch_add(1);
  } else {
    m_BytesWritten = nSize;
  }
  DisableSaveProfiles();
  PostStopSaving();
}

void CUtilizeFileIO::NewProfileForBMP(const unsigned char *pData, unsigned int nSize) {
  if (static_cast<uint64_t>(m_VideoWidth) * m_VideoHeight != nSize) {
    // The save stays armed for the next frame.
    Trace(ERROR, "End UFIO::NewProfileForBMP, wrong Bmp size, Width: %i * Height: %i != nSize: %i",
          static_cast<int>(m_VideoWidth), static_cast<int>(m_VideoHeight), static_cast<int>(nSize));
    return;
  }
  if (!WriteFrameBMP(m_SaveProfiles.FileName, pData, nSize, m_VideoWidth, m_VideoHeight)) {
    Trace(ERROR, "UFIO::NewProfileForBMP, the file cannot be written");
    m_WriteFailures.fetch_add(1);
  } else {
    m_BytesWritten = nSize;
  }
  DisableSaveProfiles();
  PostStopSaving();
}

void CUtilizeFileIO::HandOverWriteBuffer() {
  SaveProfilesState &save = m_SaveProfiles;
  save.Ring.HandOver(static_cast<size_t>(save.ProfilesInWriteBuffer) * m_ProfileSize, false);
  save.SaveEndEvent.Reset();
  save.SaveEvent.Set();
}

void CUtilizeFileIO::DropWriteBuffer() {
  // Every other buffer of the ring waits to be written: the receiving
  // thread does not wait, this buffer is filled again from its start.
  m_ProfilesDropped.fetch_add(m_SaveProfiles.ProfilesInWriteBuffer);
  if (!m_bDropTraced) {
    m_bDropTraced = true;
    Trace(WARNING, "UFIO::NewProfile, the save thread is behind, %u profiles dropped",
          m_SaveProfiles.ProfilesInWriteBuffer);
  }
}

void CUtilizeFileIO::EndStreamedSave() {
  SaveProfilesState &save = m_SaveProfiles;
  if (save.Ring.WriteIndex() != -1 && save.ProfilesInWriteBuffer > 0 && save.bThreadLife) {
    // Written after the buffers handed over before it.
    save.Ring.HandOver(static_cast<size_t>(save.ProfilesInWriteBuffer) * m_ProfileSize, true);
    save.ProfilesInWriteBuffer = 0;
  }
  DisableSaveProfiles();
  save.SaveEndEvent.Reset();
  save.SaveEvent.Set();
}

void CUtilizeFileIO::SaveThread() {
  Trace(TRACE, "Start UFIO::SaveData");
  SaveProfilesState &save = m_SaveProfiles;
  const bool bAvi = m_FileType == FILE_TYPE_AVI;
  // A failed AVI set-up shows as a failed write of the first buffer.
  if (bAvi)
    SaveAVIProfileInit();
  else
    SaveVKSProfileInit();
  uint64_t nBytesWritten = 0;
  for (;;) {
    int nBuffer;
    {
      CLockGuard ownerLock(m_Source.SaveLock());
      nBuffer = save.Ring.Oldest();
      if (nBuffer == -1) {
        if (!save.bThreadLife)
          break;
        // Nothing to write: a set event was only a wake-up.
        save.SaveEvent.Reset();
      }
    }
    if (nBuffer == -1) {
      save.SaveEvent.Wait(SAVE_WAIT_MS);
      continue;
    }
    const uint32_t nWritten = bAvi ? WriteBufferToAVIFile(nBuffer) : WriteBufferToVKSFile(nBuffer);
    bool bEnd = false;
    {
      CLockGuard ownerLock(m_Source.SaveLock());
      nBytesWritten += nWritten;
      m_BytesWritten = nBytesWritten;
      save.Ring.Written();
      if (save.Ring.Queued() == 0)
        save.SaveEvent.Reset();
      bEnd = m_bWriteFailed || nBytesWritten > save.MaxFileSize.load();
      if (bEnd) {
        // What is still waiting in the buffers will not reach the file.
        uint64_t nLost = save.Ring.DropQueued() / m_ProfileSize;
        if (m_bSaveProfiles)
          nLost += save.ProfilesInWriteBuffer;
        save.ProfilesInWriteBuffer = 0;
        m_ProfilesDropped.fetch_add(nLost);
        DisableSaveProfiles();
      } else if (save.bThreadLife) {
        save.SaveEndEvent.Set();
      }
    }
    if (bEnd) {
      Trace(m_bWriteFailed ? ERROR : WARNING, "UFIO::SaveData, %s after %llu bytes",
            m_bWriteFailed ? "a write failed" : "maximum file size reached",
            static_cast<unsigned long long>(nBytesWritten));
      PostStopSaving();
      break;
    }
  }
  if (bAvi)
    SaveAVIProfileDeinit();
  else
    SaveVKSProfileDeinit();
  Trace(TRACE, "End UFIO::SaveData");
}

} // namespace vks
