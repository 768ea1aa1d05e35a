#pragma once
// One simulated scanner free of any transport: its settings, registers, the
// driver's requests on them and its stream model. The simulator serves it on
// a socket (CSimDevice); the Windows tests' fake bus driver hosts it
// in-process.
#include <functional>

#include "BusResources.h"
#include "ScannerRegisters.h"
#include "ScannerSettings.h"
#include "SimDriver.h"
#include "StreamModel.h"

namespace vkssim {

class CSimScanner {
public:
  // leaveBus makes the device leave the bus when the stream asks for it
  // (RemoveAfterFrames); it is called on the thread that serves the stream.
  CSimScanner(const SScannerSettings &settings, CBusResources &resources, std::function<void()> leaveBus);
  CSimScanner(const CSimScanner &) = delete;
  CSimScanner &operator=(const CSimScanner &) = delete;

  const SScannerSettings &Settings() const { return m_Settings; }
  CScannerRegisters &Registers() { return m_Registers; }
  CSimDriver &Driver() { return m_Driver; }
  // The isochronous side: frames, their rate and the streaming faults.
  CStreamModel &Stream() { return m_Stream; }

private:
  const SScannerSettings m_Settings;
  CScannerRegisters m_Registers;
  CSimDriver m_Driver;
  CStreamModel m_Stream;
};

} // namespace vkssim
