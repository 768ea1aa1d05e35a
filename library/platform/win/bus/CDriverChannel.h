#pragma once
// The transfer channel of the IIDC bus driver: a handle of the interface
// path opened for overlapped I/O that stays open during a transfer. Each
// request sent is one overlapped device I/O control with a completion record
// and an output buffer of its own (page aligned, as the driver fills it
// directly); Receive takes the answers as the driver completes them, the
// oldest request first among those done, and copies the output into the
// caller's buffer. Records and buffers are kept for the next requests, so
// that a running transfer allocates nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bus/IBusBackend.h"
#include "platform/win/bus/DriverSystem.h"

namespace vks {

class CDriverChannel final : public ITransferChannel {
public:
  // Takes over the handle (opened for overlapped requests).
  CDriverChannel(IDriverSystem &system, DriverHandle hDevice) : m_System(system), m_hDevice(hDevice) {}
  // Cancels what is outstanding, waits for it (bounded) and closes the handle.
  ~CDriverChannel() override;
  CDriverChannel(const CDriverChannel &) = delete;
  CDriverChannel &operator=(const CDriverChannel &) = delete;

  // SYSTEM_ERROR_IO_PENDING, or the driver's own error when it refuses the
  // request at once (e.g. SYSTEM_ERROR_DEVICE_NOT_CONNECTED for a device
  // that has gone).
  int Send(uint32_t nCode, const void *pIn, uint32_t nInSize, uint32_t nOutCapacity) override;
  int Receive(uint32_t nTimeoutMs, void *pOut, uint32_t nCapacity, uint32_t *pError, uint32_t *pStored) override;

private:
  struct SSlot {
    std::unique_ptr<IDriverCompletion> pCompletion;
    std::vector<unsigned char> Storage; // the output buffer and its alignment
    unsigned char *pOutput = nullptr;   // page aligned, within Storage
    uint32_t nCapacity = 0;
  };
  // A free slot with room for nCapacity output bytes; null when no
  // completion record can be had.
  SSlot *TakeSlot(uint32_t nCapacity);

  IDriverSystem &m_System;
  DriverHandle m_hDevice;
  std::vector<std::unique_ptr<SSlot>> m_Slots;
  std::vector<SSlot *> m_Free;
  std::vector<SSlot *> m_Outstanding; // in the order sent
  std::vector<IDriverCompletion *> m_Waiting;
};

} // namespace vks
