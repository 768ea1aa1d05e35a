#pragma once
// The process at the other end of a request connection, watched so that the
// bus can give back what it holds once it has ended: the kernel frees a
// descriptor's isochronous allocations when the descriptor closes, which a
// killed client's descriptors do with the process.
#include <memory>

#include <sys/types.h>

namespace vkssim {

class CClientProcess {
public:
  // The process that connected the Unix socket nDescriptor; 0 when it
  // cannot be told (no credentials, a process outside our pid namespace) or
  // when it is this process (an in-process client ends with the bus).
  static pid_t PeerOf(int nDescriptor);
  // Starts watching the process nPid (not 0).
  explicit CClientProcess(pid_t nPid);
  ~CClientProcess();
  CClientProcess(const CClientProcess &) = delete;
  CClientProcess &operator=(const CClientProcess &) = delete;

  pid_t Pid() const { return m_nPid; }
  // The process has ended (a zombie that nobody has reaped yet included).
  bool HasEnded() const;

private:
  const pid_t m_nPid;
  // A descriptor of the process itself, readable once it has ended; -1 when
  // the kernel offers none, and the pid is asked instead.
  int m_nPidFd = -1;
  bool m_bGoneAtStart = false;
};

} // namespace vkssim
