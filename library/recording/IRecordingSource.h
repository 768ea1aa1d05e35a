#pragma once
// What the recorder sees of the device it records: the settings and transfer
// state it reads, the few device calls a file header needs, and the save and
// load state it keeps in the device.
#include <cstdint>

#include "VKS.h"
#include "platform/CriticalSection.h"

namespace vks {

class IRecordingSource {
public:
  // ---- settings and transfer state, read when a save starts and per profile ----
  virtual int ProfileConfig() const = 0;
  virtual int TransferProfileType() const = 0;
  virtual int TransferVideoType() const = 0;
  // The window in force; a reference, the recorder copies what it keeps.
  virtual const PartialProfile &PartialProfileWindow() const = 0;
  virtual int BufferSize() const = 0;
  virtual unsigned int MainReflection() const = 0;
  virtual int ScannerType() const = 0;
  // A CMM trigger start asks for a save before its transfer runs.
  virtual bool IsCmmSaveRequest() const = 0;
  virtual bool IsSerialDevice() = 0;

  // ---- device calls for file headers and sizes ----
  virtual int GetDeviceName(char *pDevName, unsigned int nDevNameSize) = 0;
  virtual int GetFeature(uint32_t Function, uint32_t *pValue) = 0;
  virtual int ReadDWORD(uint32_t Address, uint32_t *pValue) = 0;
  virtual int GetProfileContainerSize(unsigned int *pWidth, unsigned int *pHeight) = 0;
  // Posts nCode to the window registered for error messages.
  virtual void PostErrorMessage(intptr_t nCode) = 0;

  // ---- save and load state kept in the device ----
  // The device's save lock; the recorder takes it after its own lock.
  virtual CCriticalSection &SaveLock() = 0;
  virtual void SetSavingActive(bool bActive) = 0;
  virtual void SetLoadingActive(bool bActive) = 0;
  // The transfer types a save started with (NO_TRANSFER when none).
  virtual int SavedTransferProfileType() const = 0;
  virtual int SavedTransferVideoType() const = 0;
  virtual void SetSavedTransfer(int nProfileType, int nVideoType) = 0;

protected:
  ~IRecordingSource() = default;
};

} // namespace vks
