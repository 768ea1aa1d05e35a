// COM ports are not served in this build yet: every port fails to open
// (ENOSYS), so that a serial connection reports that its port does not open
// instead of pretending to talk to a scanner.
#include "platform/ComPort.h"

#include <cerrno>

namespace vks {

std::string ComPortDevicePath(unsigned int nPort) {
  if (nPort == 0)
    return std::string();
  return "\\\\.\\COM" + std::to_string(nPort);
}

CComPort::~CComPort() { Close(); }

void CComPort::Open(const std::string &) { Fail(ENOSYS); }

// A port that does not open here was never found to be something else.
bool CComPort::OpenFoundNoTerminal() const { return false; }

bool CComPort::Close() { return true; }

void CComPort::ReleaseDescriptors() {}

bool CComPort::IsReaderThread() const { return m_ReaderId.load() == std::this_thread::get_id(); }

void CComPort::ReaderThread() {}

bool CComPort::StartCommEventWait() { return false; }

uint32_t CComPort::GetCommEventResult(bool) { return 0; }

unsigned int CComPort::ReadCommBlock(unsigned char *, unsigned int) { return 0; }

unsigned int CComPort::WriteCommBlock(const unsigned char *, unsigned int) { return 0; }

bool CComPort::GetState(SPortSettings *) {
  Fail(ENOSYS);
  return false;
}

bool CComPort::SetState(const SPortSettings &) {
  Fail(ENOSYS);
  return false;
}

} // namespace vks
