#pragma once
// The recorder of one device: records the stream of profiles, containers or
// video frames into files and plays recordings back through the same
// GetActualProfile that delivers live profiles.
//
// Streamed saves (native, AVI) copy each profile into a ring of write
// buffers on the receiving thread; full buffers go to the save thread, which
// writes them in order while the next ones fill. The receiving thread never
// waits for the disk: when every buffer of the ring waits to be written, the
// profiles of the full buffer are dropped and counted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VKS.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/RecordingFile.h"
#include "recording/AviFile.h"
#include "recording/IRecordingSource.h"
#include "recording/WriteRing.h"

namespace vks {

// What a recording has stored and lost since it started.
struct RecordingStatistics {
  uint64_t nProfilesDropped = 0;
  uint64_t nBytesWritten = 0;
  uint32_t nWriteFailures = 0;
};

class CUtilizeFileIO {
public:
  static constexpr uint32_t DEFAULT_MAX_FILE_SIZE = 52428800; // 50 MiB
  // How long a stop waits for the save thread, and the save thread for work.
  static constexpr uint32_t SAVE_WAIT_MS = 10000;
  // Memory of the write buffers of a streamed save, unless set otherwise.
  static constexpr uint64_t DEFAULT_RING_BYTES = uint64_t{VKS_RECORDING_MEMORY_DEFAULT_MIB} << 20;

  explicit CUtilizeFileIO(IRecordingSource &Source);
  ~CUtilizeFileIO();
  CUtilizeFileIO(const CUtilizeFileIO &) = delete;
  CUtilizeFileIO &operator=(const CUtilizeFileIO &) = delete;

  // ---- saving ----
  // Starts a save with a file name, stops it otherwise (also a file name
  // while a save runs stops that save).
  int SaveProfiles(const char *pFilename, unsigned int nResolution, int FileType);
  // Takes one received profile, container or frame of nSize bytes.
  void NewProfile(const unsigned char *pData, unsigned int nSize);
  // Sets saving active and nothing else (holds a save back and releases it).
  void SetSaveProfiles(bool bFlag);
  void SetMaxFileSize(int nMaxFileSize) { m_SaveProfiles.MaxFileSize.store(static_cast<uint32_t>(nMaxFileSize)); }
  void GetMaxFileSize(int *pMaxFileSize) const { *pMaxFileSize = static_cast<int>(m_SaveProfiles.MaxFileSize.load()); }
  void SetVideoModeSize(unsigned int nWidth, unsigned int nHeight);
  // Memory the next streamed save may take for its write buffers; the ring
  // has at least two buffers whatever it is.
  void SetRingMemory(uint64_t nBytes) { m_RingBytes.store(nBytes); }
  uint64_t RingMemory() const { return m_RingBytes.load(); }
  // Bytes of one profile or container, or ERROR_FILE_INVALID_PROFILE_CONFIG.
  int GetProfileLength(const PartialProfile &partial, int TransferProfileType, int ProfileConfig) const;
  bool IsSaving() const { return m_bSaveProfiles.load(); }
  RecordingStatistics Statistics() const;

  // ---- playback ----
  int LoadProfiles(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType,
                   unsigned int *pRearrengementProfile);
  int GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                       unsigned int *pLostProfiles);
  int LoadProfilesGetPos(unsigned int *pActualPosition, unsigned int *pMaxPosition);
  int LoadProfilesSetPos(unsigned int nNewPosition);

private:
  // The ring of write buffers between the receiving thread and the save
  // thread.
  struct SaveProfilesState {
    std::atomic<bool> bThreadLife{false};
    CWriteRing Ring;
    uint32_t ProfilesPerBuffer = 0;
    uint32_t ProfilesInWriteBuffer = 0;
    std::atomic<uint32_t> MaxFileSize{DEFAULT_MAX_FILE_SIZE};
    unsigned int Resolution = 256;
    CEvent SaveEvent{true};
    CEvent SaveEndEvent{true};
    std::string FileName;
    int ScannerType = 0;
    int ProfileConfig = 0;
  };
  // The loaded recording.
  struct LoadProfilesState {
    int ProfileConfig = 0;
    PartialProfile Partial = {0, 0, 0, 0};
    unsigned int PointCount = 0;
  };

  int SaveProfilesStart(const char *pFilename, unsigned int nWidth, unsigned int nHeight, int FileType);
  int SaveProfilesStop(unsigned int nWidth, unsigned int nHeight);
  // Lets the last buffer hold only the profiles it has received.
  void ResizeWriteBuffer(unsigned int nWidth, unsigned int nHeight);
  // Saving active false (also the device's saving flag) and the save thread
  // told to end.
  void DisableSaveProfiles();
  void PostStopSaving();
  // Ends a streamed save from the receiving thread without waiting: the
  // profiles already in the write buffer still reach the file.
  void EndStreamedSave();
  void HandOverWriteBuffer();
  // Waits, at most SAVE_WAIT_MS, until the save thread has written every
  // handed-over buffer; false on time-out.
  bool WaitForHandedOverBuffers();
  // Single shots: the next profile as CSV, the next video frame as BMP;
  // both end the save.
  void NewProfileForCSV(const unsigned char *pData, unsigned int nSize);
  void NewProfileForBMP(const unsigned char *pData, unsigned int nSize);
  void DropWriteBuffer();
  void SaveThread();
  bool IsSingleShot() const;
  // Joins a save thread that has finished (or is finishing its last write).
  void JoinSaveThread();

  // Native writer, run by the save thread; the header is taken at the start.
  void PrepareVKSHeader(const PartialProfile &partial, unsigned int nWidth, unsigned int nHeight);
  bool SaveVKSProfileInit();
  // Returns the bytes written; a failure sets m_bWriteFailed.
  uint32_t WriteBufferToVKSFile(int nBuffer);
  bool SaveVKSProfileDeinit();

  // AVI writer, run by the save thread; the format and the parameter
  // string are taken at the start.
  void PrepareAVI(const PartialProfile &partial, unsigned int nWidth, unsigned int nHeight);
  bool SaveAVIProfileInit();
  // Returns the bytes written; 0 is a failure and sets m_bWriteFailed.
  uint32_t WriteBufferToAVIFile(int nBuffer);
  uint32_t WriteBufferToAVIFile_Profile(unsigned char *pBuffer, size_t nBytes);
  uint32_t WriteBufferToAVIFile_Container(const unsigned char *pBuffer, size_t nBytes);
  bool WriteAVIFrame(const unsigned char *pFrame, uint32_t *pBytes);
  bool SaveAVIProfileDeinit();

  // AVI reader.
  int LoadProfilesAVI(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType,
                      unsigned int *pRearrengementProfile);
  int StartLoadingAVI(const char *pFilename, std::vector<unsigned char> *pFormat);
  void StopLoadingAVI();
  // Reads the current frame and rebuilds its record in m_WorkBuffer; false
  // at the end of the stream. The frame number advances either way.
  bool ReadAVIRecord(uint32_t nRecordSize);
  int GetActualProfileAVI(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig);
  // The bytes a record of nRecordSize becomes in ProfileConfig, or the error
  // that delivering it into a buffer of nProfileBufferSize gives.
  int DeliverableSize(unsigned int nRecordSize, unsigned int nProfileBufferSize, int ProfileConfig);

  // Native reader.
  int LoadProfilesVKS(const char *pFilename, PartialProfile *pPartialProfile, int *pProfileConfig, int *pScannerType,
                      unsigned int *pRearrengementProfile);
  void StopLoading();
  // Reads the next record into pTarget; false at the end of the file.
  bool ReadRecord(unsigned char *pTarget);

  IRecordingSource &m_Source;
  CCriticalSection m_Lock;
  std::atomic<bool> m_bSaveProfiles{false};
  bool m_bLoadProfiles = false;
  bool m_bLoadedContainer = false;
  int m_FileType = 0;
  uint32_t m_ProfileSize = 0;
  SaveProfilesState m_SaveProfiles;
  unsigned int m_VideoWidth = 0;
  unsigned int m_VideoHeight = 0;
  std::atomic<uint64_t> m_RingBytes{DEFAULT_RING_BYTES};
  std::thread m_SaveThread;

  // Native writer state.
  unsigned int m_HeaderLength = 0;
  unsigned char m_Header[14] = {};
  CRecordingFile m_WriteFile;
  bool m_bFileCreated = false;
  bool m_bWriteFailed = false;
  uint64_t m_FileBytes = 0;

  // What a CSV file names, taken when the save is armed.
  char m_ExportDeviceName[256] = {};
  uint32_t m_ExportSerialNumber = 0;

  // AVI writer state.
  std::unique_ptr<CAviFile> m_pAviWrite;
  bool m_bAviContainers = false;
  bool m_bAviTrailerRows = false;
  uint32_t m_AviFrameNumber = 0;
  unsigned int m_AviPointCount = 0;
  unsigned int m_AviRowBytes = 0;
  std::vector<unsigned char> m_AviFormat;
  std::vector<unsigned char> m_AviFrame;
  unsigned char m_AviComment[76] = {};
  AviStreamInfo m_AviStreamInfo;

  // Playback state.
  LoadProfilesState m_LoadProfiles;
  CRecordingFile m_ReadFile;
  unsigned int m_LoadHeaderLength = 0;
  uint64_t m_RecordSize = 0;
  std::vector<unsigned char> m_WorkBuffer;
  std::unique_ptr<CAviFile> m_pAviRead;
  uint32_t m_AviFrameCount = 0;
  uint32_t m_AviFrameBufferSize = 0;
  uint32_t m_AviCurrentFrame = 0;
  bool m_bAviLoadTrailerRows = false;
  bool m_bAviTopDown = false;

  // Statistics of the current or last recording.
  std::atomic<uint64_t> m_ProfilesDropped{0};
  std::atomic<uint64_t> m_BytesWritten{0};
  std::atomic<uint32_t> m_WriteFailures{0};
  bool m_bDropTraced = false;
};

} // namespace vks
