#pragma once
// A scanner behind a serial port: a pseudo-terminal served by a thread of
// its own, speaking the text protocol of SerialFrames.h over the same
// register model as the IEEE 1394 scanner. getq/setq read and write the
// registers (the video mode register 0xF0F00604 chooses the resolution),
// "dump 1"/"dump 0" switch dump mode, and "trig" in dump mode sends one
// profile at the resolution of the current video mode.
//
// A host that closes the port may open it again; what it left unread is
// dropped and dump mode ends. Vanish() (or the vanish-after fault) closes
// the port for good.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "FrameSource.h"
#include "PseudoTerminal.h"
#include "ScannerRegisters.h"
#include "ScannerSettings.h"
#include "SerialFaults.h"
#include "SerialFrames.h"

namespace vkssim {

class CSerialScanner {
public:
  CSerialScanner(const SScannerSettings &settings, const SSerialFaults &faults);
  ~CSerialScanner() { Stop(); }
  CSerialScanner(const CSerialScanner &) = delete;
  CSerialScanner &operator=(const CSerialScanner &) = delete;

  // Opens the pseudo-terminal and starts serving; false and the reason when
  // that fails.
  bool Start(std::string *pError);
  // Ends serving and closes the port; returns within a bounded time.
  void Stop();
  // The port disappears (from any thread); serving ends.
  void Vanish();
  bool IsPresent() const { return m_bPresent.load(); }

  // The device path the host opens as its serial port.
  const std::string &Path() const { return m_Port.Path(); }
  CScannerRegisters &Registers() { return m_Registers; }
  // Prints every command to standard error.
  void SetVerbose(bool bVerbose) { m_bVerbose.store(bVerbose); }
  // Protocol commands received (the auto-baud text and empty lines not counted).
  uint64_t CommandCount() const { return m_nCommands.load(); }

private:
  void Serve();
  void Wake();
  void Receive(const std::string &data);
  void HandleLine(const std::string &line);
  // The answer to one command, already with its faults; empty: none.
  std::string Answer(const SSerialCommand &command);
  std::string Frames();
  std::string Message(const std::string &message);
  void Transmit(const std::string &bytes);
  bool Abandoned() const { return m_bStop.load() || m_bVanish.load(); }
  void HangUp();

  const SSerialFaults m_Faults;
  CScannerRegisters m_Registers;
  CFrameSource m_Source;
  CPseudoTerminal m_Port;
  std::thread m_Thread;
  int m_Wake[2] = {-1, -1};

  // Used by the serving thread only.
  std::string m_Line;
  bool m_bOverlong = false;
  bool m_bDump = false;
  uint32_t m_nProfile = 0;
  uint32_t m_nNoise = 0;
  // vanish-after: the port closes at m_CloseAt; input until then is ignored.
  bool m_bClosing = false;
  std::chrono::steady_clock::time_point m_CloseAt;

  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bVanish{false};
  std::atomic<bool> m_bPresent{false};
  std::atomic<bool> m_bVerbose{false};
  std::atomic<uint64_t> m_nCommands{0};
};

} // namespace vkssim
