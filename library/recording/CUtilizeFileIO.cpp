// The recorder's start and stop of a save, its settings and its statistics.
#include "recording/CUtilizeFileIO.h"
#include "base/ScopeGuard.h"
#include "base/TransferTypes.h"

#include <cstring>
#include <system_error>

#include "platform/Clock.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// AVI files are written and read by the library's own AVI layer, so they
// are supported everywhere.
constexpr bool kAviSupported = true;
constexpr uint64_t MAX_BUFFER_BYTES = 1048576;

// Profiles per write buffer: the device's buffer size, reduced in steps of
// 10 until the buffer holds at most 1 MiB (never below one profile).
uint32_t ProfilesPerBuffer(int nBufferSize, uint32_t nProfileSize) {
  const uint64_t nStart = static_cast<uint32_t>(nBufferSize);
  const uint64_t nBytes = nStart * nProfileSize;
  uint64_t nSteps = 0;
  if (nBytes > MAX_BUFFER_BYTES && nStart >= 10) {
    // Steps until the buffer fits, but no more than the loop "while >= 10"
    // would take.
    const uint64_t nStepBytes = 10ull * nProfileSize;
    const uint64_t nToFit = (nBytes - MAX_BUFFER_BYTES + nStepBytes - 1) / nStepBytes;
    nSteps = std::min(nToFit, nStart / 10);
  }
  const uint64_t nResult = nStart - 10 * nSteps;
  if (nResult == 0 || nResult > 2147483648ull)
    return 1;
  return static_cast<uint32_t>(nResult);
}

} // namespace

CUtilizeFileIO::CUtilizeFileIO(IRecordingSource &Source) : m_Source(Source) {}

CUtilizeFileIO::~CUtilizeFileIO() {
  if (m_bSaveProfiles)
    SaveProfiles(nullptr, 0, FILE_TYPE_VKS);
  if (m_bLoadProfiles)
    LoadProfiles(nullptr, nullptr, nullptr, nullptr, nullptr);
  // A save thread that runs with saving off (ended by itself, or held back)
  // is told to end; it writes what it was given and closes the file.
  if (m_SaveThread.joinable()) {
    {
      CLockGuard lock(m_Source.SaveLock());
      m_SaveProfiles.bThreadLife = false;
    }
    m_SaveProfiles.SaveEvent.Set();
    m_SaveThread.join();
  }
}

int CUtilizeFileIO::SaveProfiles(const char *pFilename, unsigned int nResolution, int FileType) {
  Trace(TRACE, "Start UFIO::SaveProfiles, pFilename: %s, nResolution: %u, FileType: %i",
        pFilename != nullptr ? pFilename : "NULL", nResolution, FileType);
  CLockGuard lock(m_Lock);
  if (m_bLoadProfiles)
    return UFIO.Fail("SaveProfiles", "loading active", ERROR_GENERAL_WHILE_LOAD_PROFILE);
  unsigned int nWidth = 0, nHeight = 0;
  if (IsContainerTransfer(m_Source.TransferProfileType()))
    m_Source.GetProfileContainerSize(&nWidth, &nHeight);
  if (m_Source.ProfileConfig() != 0 && !m_bSaveProfiles && pFilename != nullptr) {
    m_SaveProfiles.ScannerType = m_Source.ScannerType();
    m_SaveProfiles.Resolution = nResolution;
    return SaveProfilesStart(pFilename, nWidth, nHeight, FileType);
  }
  return SaveProfilesStop(nWidth, nHeight);
}

int CUtilizeFileIO::SaveProfilesStart(const char *pFilename, unsigned int nWidth, unsigned int nHeight, int FileType) {
  Trace(TRACE, "Start UFIO::SaveProfilesStart, nWidth: %u, nHeight: %u, FileType: %i", nWidth, nHeight, FileType);
  CLockGuard lock(m_Lock);
  // The thread of an earlier save has ended by itself or ends with its last
  // write (it needs the device's lock for that, so it is awaited first).
  JoinSaveThread();
  CLockGuard ownerLock(m_Source.SaveLock());
  SaveProfilesState &save = m_SaveProfiles;
  const int ProfileConfig = m_Source.ProfileConfig();
  if (ProfileConfig == PURE_PROFILE_CSV && FileType != FILE_TYPE_CSV && FileType != FILE_TYPE_CSV_NEGATIVE_Z)
    FileType = FILE_TYPE_CSV;
  const bool bSerial = m_Source.IsSerialDevice();
  const int TransferType = m_Source.TransferProfileType();
  const int VideoType = m_Source.TransferVideoType();
  if (FileType < FILE_TYPE_AVI || FileType > FILE_TYPE_CSV_NEGATIVE_Z)
    return UFIO.Fail("SaveProfilesStart", "unknown file type", ERROR_FILE_CONFIG_MISMATCH);
  if (TransferType == NO_TRANSFER && VideoType == NO_TRANSFER && !m_Source.IsCmmSaveRequest() && !bSerial)
    return UFIO.Fail("SaveProfilesStart", "no transfer running", ERROR_FILE_TRANSFER_NOT_ACTIVE);
  if ((VideoType == 0 || VideoType == 1) && FileType != FILE_TYPE_BMP)
    return UFIO.Fail("SaveProfilesStart", "video stream and not BMP", ERROR_FILE_CONFIG_MISMATCH);
  if (ProfileConfig != PROFILE && IsContainerTransfer(TransferType))
    return UFIO.Fail("SaveProfilesStart", "containers need PROFILE", ERROR_FILE_CONFIG_MISMATCH);
  if (FileType == FILE_TYPE_AVI && !kAviSupported)
    return UFIO.Fail("SaveProfilesStart", "AVI not supported", ERROR_FILE_AVI_UNSUPPORTED);

  // Every way out before the save runs (a failure or an exception) leaves
  // the device without a saved transfer and the recorder without a
  // configuration.
  CScopeGuard rollback([&] {
    save.bThreadLife = false;
    m_Source.SetSavedTransfer(NO_TRANSFER, NO_TRANSFER);
    save.ProfileConfig = 0;
  });
  save.ProfileConfig = ProfileConfig;
  save.FileName = pFilename;
  save.ProfilesPerBuffer = static_cast<uint32_t>(m_Source.BufferSize());
  save.ProfilesInWriteBuffer = 0;
  save.bThreadLife = true;
  m_FileType = FileType;
  m_Source.SetSavedTransfer(TransferType, VideoType);
  m_ProfilesDropped = 0;
  m_BytesWritten = 0;
  m_WriteFailures = 0;
  m_bDropTraced = false;

  if (IsSingleShot()) {
    save.Ring.Release();
    // Asked here, on the caller's thread, rather than on the receiving
    // thread when the profile arrives.
    std::memset(m_ExportDeviceName, 0, sizeof(m_ExportDeviceName));
    m_Source.GetDeviceName(m_ExportDeviceName, sizeof(m_ExportDeviceName) - 1);
    m_ExportSerialNumber = 0;
    m_Source.GetFeature(0xF0000410u, &m_ExportSerialNumber);
    m_bSaveProfiles = true;
    rollback.Dismiss();
    return UFIO.Ok("SaveProfilesStart");
  }

  PartialProfile partial = m_Source.PartialProfileWindow();
  if (IsProfileTransfer(m_Source.SavedTransferProfileType()) || bSerial) {
    partial.PointCount = save.Resolution;
  } else {
    partial.PointCount = nHeight;
    partial.PointDataWidth = nWidth;
  }
  int nLength = GetProfileLength(partial, m_Source.SavedTransferProfileType(), ProfileConfig);
  // A profile of no bytes (a container size that could not be read) cannot
  // be recorded either.
  if (nLength == 0)
    nLength = ERROR_FILE_INVALID_PROFILE_CONFIG;
  if (nLength < 0)
    return UFIO.Fail("SaveProfilesStart", "no length for the configuration", nLength);
  m_ProfileSize = static_cast<uint32_t>(nLength);
  save.ProfilesPerBuffer = ProfilesPerBuffer(m_Source.BufferSize(), m_ProfileSize);
  const size_t nBufferBytes = static_cast<size_t>(save.ProfilesPerBuffer) * m_ProfileSize;
  save.Ring.Allocate(nBufferBytes, m_RingBytes.load());
  Trace(TRACE, "UFIO::SaveProfilesStart, %u write buffers of %zu bytes", save.Ring.Count(), nBufferBytes);
  save.SaveEvent.Reset();
  save.SaveEndEvent.Reset();
  if (FileType == FILE_TYPE_VKS)
    PrepareVKSHeader(partial, nWidth, nHeight);
  else
    PrepareAVI(partial, nWidth, nHeight);
  try {
    m_SaveThread = std::thread(&CUtilizeFileIO::SaveThread, this);
  } catch (const std::system_error &) {
    return UFIO.Fail("SaveProfilesStart", "the save thread cannot be started", ERROR_GENERAL_DEVICE_BUSY);
  }
  rollback.Dismiss();
  m_bSaveProfiles = true;
  m_Source.SetSavingActive(true);
  return UFIO.Ok("SaveProfilesStart");
}

int CUtilizeFileIO::SaveProfilesStop(unsigned int nWidth, unsigned int nHeight) {
  Trace(TRACE, "Start UFIO::SaveProfilesStop");
  if (!m_bSaveProfiles) {
    Trace(WARNING, "UFIO::SaveProfilesStop, saving is not active");
    return UFIO.Ok("SaveProfilesStop");
  }
  CLockGuard lock(m_Lock);
  SaveProfilesState &save = m_SaveProfiles;
  m_bSaveProfiles = false;
  m_Source.SetSavingActive(false);
  bool bFailed = false;
  if (!IsSingleShot()) {
    ResizeWriteBuffer(nWidth, nHeight);
    if (!WaitForHandedOverBuffers()) {
      // The save thread is stuck: it writes what it was given when it
      // can, the profiles of the write buffer are lost.
      {
        CLockGuard ownerLock(m_Source.SaveLock());
        if (!save.bThreadLife)
          PostStopSaving();
        save.bThreadLife = false;
        m_ProfilesDropped.fetch_add(save.ProfilesInWriteBuffer);
        save.ProfilesInWriteBuffer = 0;
      }
      save.SaveEvent.Set();
      bFailed = true;
    }
    if (!bFailed) {
      {
        CLockGuard ownerLock(m_Source.SaveLock());
        if (!save.bThreadLife) {
          // The save thread has ended by itself (size limit, failed
          // write) meanwhile: its last SaveEndEvent is set or comes.
          m_ProfilesDropped.fetch_add(save.ProfilesInWriteBuffer);
        } else {
          // The last buffer, full or not, goes to the save thread.
          if (save.Ring.WriteIndex() != -1)
            save.Ring.HandOver(static_cast<size_t>(save.ProfilesInWriteBuffer) * m_ProfileSize, true);
          save.bThreadLife = false;
          save.SaveEndEvent.Reset();
        }
        save.ProfilesInWriteBuffer = 0;
        save.SaveEvent.Set();
      }
      if (!save.SaveEndEvent.Wait(SAVE_WAIT_MS)) {
        bFailed = true;
      } else {
        JoinSaveThread();
        save.Ring.Release();
      }
    }
  }
  save.ProfileConfig = 0;
  m_Source.SetSavedTransfer(NO_TRANSFER, NO_TRANSFER);
  if (bFailed)
    return UFIO.Fail("SaveProfilesStop", "the save thread did not confirm", ERROR_FILE_STOP_SAVING_FAILED);
  return UFIO.Ok("SaveProfilesStop");
}

bool CUtilizeFileIO::WaitForHandedOverBuffers() {
  SaveProfilesState &save = m_SaveProfiles;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SAVE_WAIT_MS);
  for (;;) {
    {
      // The save thread sets SaveEndEvent after each buffer, and at its end,
      // after it has taken its buffer off the ring under this lock.
      CLockGuard ownerLock(m_Source.SaveLock());
      if (save.Ring.Queued() == 0)
        return true;
      save.SaveEndEvent.Reset();
    }
    const int nLeft = MillisecondsLeft(deadline);
    if (nLeft == 0)
      return false;
    save.SaveEndEvent.Wait(static_cast<uint32_t>(nLeft));
  }
}

void CUtilizeFileIO::ResizeWriteBuffer(unsigned int, unsigned int) {
  // Every buffer is written with the bytes of the profiles it holds, so the
  // last one needs no other size; profiles per buffer follows its count.
  CLockGuard ownerLock(m_Source.SaveLock());
  m_SaveProfiles.ProfilesPerBuffer = m_SaveProfiles.ProfilesInWriteBuffer;
}

void CUtilizeFileIO::JoinSaveThread() {
  if (m_SaveThread.joinable() && m_SaveThread.get_id() != std::this_thread::get_id())
    m_SaveThread.join();
}

bool CUtilizeFileIO::IsSingleShot() const {
  return m_FileType == FILE_TYPE_CSV || m_FileType == FILE_TYPE_BMP || m_FileType == FILE_TYPE_CSV_NEGATIVE_Z;
}

void CUtilizeFileIO::SetSaveProfiles(bool bFlag) {
  Trace(TRACE, "UFIO::SetSaveProfiles, bSaveProfiles: %i", bFlag ? 1 : 0);
  m_bSaveProfiles = bFlag;
}

void CUtilizeFileIO::DisableSaveProfiles() {
  CLockGuard ownerLock(m_Source.SaveLock());
  m_bSaveProfiles = false;
  // The device's settings are free again once the save has ended by itself.
  m_Source.SetSavingActive(false);
  m_SaveProfiles.bThreadLife = false;
}

void CUtilizeFileIO::PostStopSaving() {
  Trace(WARNING, "UFIO, saving stopped (ERROR_STOPSAVING posted)");
  m_Source.PostErrorMessage(ERROR_STOPSAVING);
}

void CUtilizeFileIO::SetVideoModeSize(unsigned int nWidth, unsigned int nHeight) {
  m_VideoWidth = nWidth;
  m_VideoHeight = nHeight;
}

int CUtilizeFileIO::GetProfileLength(const PartialProfile &partial, int TransferProfileType, int ProfileConfig) const {
  uint64_t nLength;
  // The flag of a container recording counts only while it is loaded: a
  // recording started after such a playback holds profiles.
  if ((m_bLoadProfiles && m_bLoadedContainer) || IsContainerTransfer(TransferProfileType)) {
    nLength = static_cast<uint64_t>(partial.PointCount) * partial.PointDataWidth;
  } else {
    switch (ProfileConfig) {
    case PROFILE: nLength = static_cast<uint64_t>(partial.PointCount) * 64; break;
    case PURE_PROFILE: nLength = static_cast<uint64_t>(partial.PointCount) * 4 + 16; break;
    case QUARTER_PROFILE: nLength = (static_cast<uint64_t>(partial.PointCount) + 1) * 16; break;
    case PARTIAL_PROFILE: nLength = static_cast<uint64_t>(partial.PointCount) * partial.PointDataWidth; break;
    default: return ERROR_FILE_INVALID_PROFILE_CONFIG;
    }
  }
  // A length must stay a positive result.
  if (nLength > 0x7FFFFFFFu)
    return ERROR_FILE_INVALID_PROFILE_CONFIG;
  return static_cast<int>(nLength);
}

RecordingStatistics CUtilizeFileIO::Statistics() const {
  RecordingStatistics statistics;
  statistics.nProfilesDropped = m_ProfilesDropped.load();
  statistics.nBytesWritten = m_BytesWritten.load();
  statistics.nWriteFailures = m_WriteFailures.load();
  return statistics;
}

} // namespace vks
