#include "platform/DeviceClaim.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win/WinText.h"

namespace vks {

// The claim is a named pipe of at most one instance: while one handle of the
// name exists anywhere on the machine, creating another fails. The pipe
// handle is held as a C runtime descriptor, which closes it.

std::string CDeviceClaim::NameFor(const std::string &devicePath) { return "\\\\.\\pipe\\" + devicePath; }

bool CDeviceClaim::Claim(const std::string &devicePath) {
  const HANDLE hPipe =
      ::CreateNamedPipeW(win::Widen(NameFor(devicePath)).c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1, 1, 1, nullptr);
  if (hPipe == INVALID_HANDLE_VALUE)
    return false;
  const int nDescriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(hPipe), _O_RDONLY | _O_BINARY);
  if (nDescriptor < 0) {
    ::CloseHandle(hPipe);
    return false;
  }
  m_Descriptor.Reset(nDescriptor);
  return true;
}

} // namespace vks
