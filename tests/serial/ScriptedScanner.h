#pragma once
// A serial scanner played by the test on the master side of a pseudo-
// terminal: it answers register reads from a table and acknowledges writes,
// and records every line the library sent.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SerialSupport.h"

class CScriptedScanner {
public:
  CScriptedScanner() {
    // Device name leaf: header with the quadlet count + 2, then the text.
    const std::string name = "VKS4100-100 v17-3F";
    const uint32_t nQuadlets = static_cast<uint32_t>((name.size() + 3) / 4);
    m_Registers[0xF0000470u] = (nQuadlets + 2) << 16;
    for (uint32_t i = 0; i < nQuadlets; ++i) {
      uint32_t nQuadlet = 0;
      for (uint32_t b = 0; b < 4; ++b) {
        const size_t nChar = 4 * i + b;
        nQuadlet = nQuadlet << 8 | (nChar < name.size() ? static_cast<unsigned char>(name[nChar]) : 0u);
      }
      m_Registers[0xF000047Cu + 4 * i] = nQuadlet;
    }
    m_Registers[0xF0000410u] = 0x00C0FFEEu; // serial number
    m_Registers[0xF0F00404u] = 0x00400000u; // laser power present
    m_Registers[0xF0F00524u] = 0x00000003u; // its inquiry
    const uint32_t resolutions[5] = {0x00400100u, 0x00400200u, 0x00400400u, 0x00400080u, 0x00400040u};
    for (uint32_t n = 0; n < 5; ++n)
      m_Registers[0xF0E00200u + 0x100u * n] = resolutions[n];
    m_Registers[0xF0F00604u] = 0x40000000u;
    m_Thread = std::thread([this] { Serve(); });
  }
  ~CScriptedScanner() { Stop(); }
  CScriptedScanner(const CScriptedScanner &) = delete;
  CScriptedScanner &operator=(const CScriptedScanner &) = delete;

  // Stops serving and closes the master side: the port is gone.
  void Vanish() {
    Stop();
    m_Pty.CloseMaster();
  }

  const std::string &Path() const { return m_Pty.Path(); }
  CPty &Pty() { return m_Pty; }
  // Stops or resumes answering register reads.
  void SetAnswering(bool bAnswer) { m_bAnswer = bAnswer; }
  void SetRegister(uint32_t nAdress, uint32_t nValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Registers[nAdress] = nValue;
  }
  uint32_t Register(uint32_t nAdress) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Registers[nAdress];
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
  }

private:
  void Stop() {
    m_bStop = true;
    if (m_Thread.joinable())
      m_Thread.join();
  }
  void Serve() {
    while (!m_bStop) {
      const std::string line = m_Pty.ReceiveLine(50);
      if (line.empty())
        continue;
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Lines.push_back(line);
      unsigned int nAdress = 0, nValue = 0;
      if (std::sscanf(line.c_str(), "getq 0x%X", &nAdress) == 1) {
        if (m_bAnswer)
          m_Pty.Send(ReadResponse(nAdress, m_Registers[nAdress]));
      } else if (std::sscanf(line.c_str(), "setq 0x%X 0x%X", &nAdress, &nValue) == 2) {
        m_Registers[nAdress] = nValue;
        m_Pty.Send("#00\r\n");
      }
    }
  }

  CPty m_Pty;
  std::mutex m_Mutex;
  std::map<uint32_t, uint32_t> m_Registers;
  std::vector<std::string> m_Lines;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bAnswer{true};
  std::thread m_Thread;
};
