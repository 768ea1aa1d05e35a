// POSIX forms of the services declared in Platform.h.
#include "Platform.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace benchgrab {

bool KeepsWindowsLibraryNames() { return false; }

namespace {

// sig_atomic_t is the type that a handler may write while other code reads it. Signal numbers
// start at 1, so 0 means none came.
volatile sig_atomic_t g_nStopSignal = 0;

void OnStopSignal(int nSignal) { g_nStopSignal = nSignal; }

} // namespace

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarts interrupted calls such as read, which would otherwise fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_nStopSignal != 0; }

void EndByStopSignal() {
  const int nSignal = g_nStopSignal;
  if (nSignal == 0)
    return;
  std::fflush(nullptr);
  // With the default action back, raise ends the process by the signal itself, so a shell sees
  // that cause. Such an end flushes no stdio buffers, hence the fflush before it.
  signal(nSignal, SIG_DFL);
  raise(nSignal);
}

LibraryHandle LoadSharedLibrary(const std::string &path, std::string &errorText) {
  // Clears an older error, so that the text read below belongs to this dlopen.
  dlerror();
  void *hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (hLibrary == nullptr) {
    const char *pReason = dlerror();
    errorText = pReason != nullptr ? pReason : "cannot load the shared library";
  }
  return hLibrary;
}

void *ResolveSymbol(LibraryHandle hLibrary, const char *pName) {
  // On Linux a null handle means RTLD_DEFAULT: dlsym would search the whole program.
  if (hLibrary == nullptr || pName == nullptr)
    return nullptr;
  return dlsym(hLibrary, pName);
}

void FreeSharedLibrary(LibraryHandle hLibrary) {
  if (hLibrary != nullptr)
    dlclose(hLibrary);
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  ssize_t nLength = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (nLength <= 0)
    return std::string();
  std::string path(buffer, static_cast<size_t>(nLength));
  size_t nSlash = path.rfind('/');
  if (nSlash == std::string::npos)
    return std::string();
  // "/opt/bin/tool" gives "/opt/bin"; "/tool" gives "/", not an empty string.
  return path.substr(0, nSlash == 0 ? 1 : nSlash);
}

bool IsTerminal(std::FILE *pStream) { return pStream != nullptr && isatty(fileno(pStream)) == 1; }

int TerminalColumns(std::FILE *pStream) {
  struct winsize size = {};
  if (pStream != nullptr && ioctl(fileno(pStream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

} // namespace benchgrab
