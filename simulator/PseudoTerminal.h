#pragma once
// The scanner's end of a pseudo-terminal in raw mode: the host opens the
// other end (Path()) as its serial port. Non-blocking; every wait is bounded.
#include <functional>
#include <string>

namespace vkssim {

class CPseudoTerminal {
public:
  CPseudoTerminal() = default;
  ~CPseudoTerminal() { Close(); }
  CPseudoTerminal(const CPseudoTerminal &) = delete;
  CPseudoTerminal &operator=(const CPseudoTerminal &) = delete;

  // Creates the pair; false and the reason when that fails.
  bool Open(std::string *pError);
  // Closes the scanner's end: the host's port hangs up and Path() is gone.
  void Close();
  bool IsOpen() const { return m_nMaster >= 0; }
  // The device path the host opens.
  const std::string &Path() const { return m_Path; }
  // For poll(): readable when the host has written.
  int Descriptor() const { return m_nMaster; }

  enum class ERead { Data, Nothing, HungUp, Failed };
  // Appends what the host has written (at most one read's worth).
  ERead Read(std::string *pData);
  // Writes every byte, waiting at most nTimeoutMs in all for the host to
  // make room; gives up early when bAbandon() holds. True when all went out.
  bool Write(const char *pData, size_t nSize, int nTimeoutMs, const std::function<bool()> &bAbandon);
  // True while no host holds the port open.
  bool HostAbsent() const;
  // Drops what was written but never read by a host that has closed the
  // port, so that the next host starts on an empty line.
  void DropUnread();

private:
  int m_nMaster = -1;
  std::string m_Path;
};

} // namespace vkssim
