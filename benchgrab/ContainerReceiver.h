#pragma once
// What happens to each container the library delivers: statistics on the
// status lines, automatic file changes, records in the output file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Console.h"
#include "OutputFile.h"
#include "Parameters.h"
#include "PointStats.h"
#include "VKS.h"

namespace benchgrab {

// What the container callback keeps between containers.
struct OutputState {
  COutputFile File;
  int64_t nStartTime = 0; // calendar time, seconds
  // Taken by every container after the last one, also while the main thread
  // reads it.
  std::atomic<int64_t> nEndTime{0};
  int32_t nContainerCounter = 0;
  std::string Date; // UTC "%Y-%m-%d" of the start
  int32_t nIdleCount = 0;
  int32_t nIdleThreshold = 0;
  int32_t nNewFile = 1;
};

// The records the container callback works on.
struct CallbackVariables {
  LaserParameters &Laser;
  InputParameters &Input;
  OutputState &Output;
  ConsoleState &Status;
};

// Idle containers after which a moving one starts a new file in automatic
// mode: autosecs / container height * rate, floored.
int32_t IdleThreshold(const InputParameters &ip, const LaserParameters &lp);

// Handles every container the library delivers: checks its size, decides in
// automatic mode whether the object moves, computes the X and Z statistics of
// the band, shows them on two status lines, writes the container (or the
// row averages) to the output file and signals once enough have arrived.
class CContainerReceiver {
public:
  // signalDone is called when the requested containers have arrived, and when
  // the output file failed (the run must then end).
  CContainerReceiver(CallbackVariables vars, std::function<void()> signalDone);

  void OnContainer(const unsigned char *pData, unsigned int nSize);

  // The library's callback; pUserData is the receiver.
  static void VKS_STDCALL Callback(const unsigned char *pData, unsigned int nSize, void *pUserData);

  // True once an output file could not be created or written; the program
  // then ends with exit code 1.
  bool Failed() const { return m_bFailed.load(); }

private:
  // Big-endian 16-bit value at a byte offset of the container.
  static uint16_t ReadUInt16(const unsigned char *pData, size_t nOffset) {
    return static_cast<uint16_t>(pData[nOffset] * 256 + pData[nOffset + 1]);
  }
  // Whole rows of the container that the data really holds.
  size_t RowCount(unsigned int nSize) const;
  // Automatic mode: the in-counters of the first and last row differ.
  bool ObjectMoved(const unsigned char *pData, size_t nRows) const;
  char Spinner(bool bRecorded) const;
  void Fail();

  CallbackVariables m_Vars;
  std::function<void()> m_SignalDone;
  int32_t m_nCallbackCount = 0;
  // Set once the main thread has been woken; only the receive thread uses it.
  bool m_bSignalled = false;
  std::atomic<bool> m_bFailed{false};
};

} // namespace benchgrab
