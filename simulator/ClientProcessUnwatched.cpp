// Client processes where the model is hosted in-process on a system whose
// peers cannot be told (the fake bus driver of the Windows tests): every
// client is the process itself, whose allocations end with the bus.
#include "ClientProcess.h"

namespace vkssim {

pid_t CClientProcess::PeerOf(int) { return 0; }

CClientProcess::CClientProcess(pid_t nPid) : m_nPid(nPid) {}

CClientProcess::~CClientProcess() = default;

bool CClientProcess::HasEnded() const { return false; }

} // namespace vkssim
