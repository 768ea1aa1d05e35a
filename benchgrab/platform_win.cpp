// Windows forms of the services declared in Platform.h.
#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <io.h>
#include <windows.h>

namespace benchgrab {

namespace {

// The first call only measures, the second converts into a string of that length. Empty text
// measures 0 and stays empty.
std::wstring Widen(const std::string &text) {
  const int nLength = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(nLength > 0 ? nLength : 0), L'\0');
  if (nLength > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], nLength);
  return wide;
}

std::string Narrow(const std::wstring &text) {
  const int nLength =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(nLength > 0 ? nLength : 0), '\0');
  if (nLength > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], nLength, nullptr,
                          nullptr);
  return narrow;
}

// The system's text for an error code, without its line end.
std::string SystemErrorText(DWORD nError) {
  wchar_t *pText = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in pText, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed for them.
  const DWORD nLength =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, nError, 0, reinterpret_cast<wchar_t *>(&pText), 0, nullptr);
  std::string text = nLength > 0 && pText != nullptr ? Narrow(std::wstring(pText, nLength)) : std::string();
  if (pText != nullptr)
    ::LocalFree(pText);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "cannot load the library, system error " + std::to_string(nError) : text;
}

} // namespace

bool KeepsWindowsLibraryNames() { return true; }

namespace {

// The console event that asked the run to stop (Ctrl-C, Ctrl-Break, the
// window closing); -1 while none did.
volatile LONG g_nStopEvent = -1;

// Windows runs this handler on a thread of its own, so it only notes the event; the run has to
// poll StopRequested.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
  if (nEvent != CTRL_C_EVENT && nEvent != CTRL_BREAK_EVENT && nEvent != CTRL_CLOSE_EVENT)
    return FALSE;
  ::InterlockedExchange(&g_nStopEvent, static_cast<LONG>(nEvent));
  // TRUE ends the handling here; after FALSE the default handler would end the process on Ctrl-C
  // at once.
  return TRUE;
}

} // namespace

void CatchStopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

// CTRL_C_EVENT is 0, so 0 already counts as a request and only the initial -1 does not.
bool StopRequested() { return g_nStopEvent >= 0; }

void EndByStopSignal() {
  if (g_nStopEvent < 0)
    return;
  // ExitProcess does not flush the C library's streams by itself.
  std::fflush(nullptr);
  // The exit status of a console program ended by Ctrl-C.
  ::ExitProcess(static_cast<UINT>(CONTROL_C_EXIT));
}

LibraryHandle LoadSharedLibrary(const std::string &path, std::string &errorText) {
  // LoadLibrary expects backslashes in a path: "lib/a.dll" becomes "lib\a.dll". The caller's
  // string stays unchanged.
  std::string systemPath = path;
  for (char &c : systemPath)
    if (c == '/')
      c = '\\';
  const HMODULE hModule = ::LoadLibraryW(Widen(systemPath).c_str());
  if (hModule == nullptr)
    errorText = SystemErrorText(::GetLastError());
  return reinterpret_cast<LibraryHandle>(hModule);
}

void *ResolveSymbol(LibraryHandle hLibrary, const char *pName) {
  if (hLibrary == nullptr || pName == nullptr)
    return nullptr;
  return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(hLibrary), pName));
}

void FreeSharedLibrary(LibraryHandle hLibrary) {
  if (hLibrary != nullptr)
    ::FreeLibrary(static_cast<HMODULE>(hLibrary));
}

std::string ExecutableDirectory() {
  // Room for the longest path Windows supports, about 32767 characters; on the heap because it
  // takes 64 KiB.
  std::vector<wchar_t> buffer(32768);
  const DWORD nLength = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut and reported with the full buffer size, so that length counts
  // as a failure as well.
  if (nLength == 0 || nLength >= buffer.size())
    return std::string();
  const std::wstring path(buffer.data(), nLength);
  const size_t nSlash = path.find_last_of(L"\\/");
  if (nSlash == std::wstring::npos)
    return std::string();
  return Narrow(path.substr(0, nSlash));
}

bool IsTerminal(std::FILE *pStream) {
  if (pStream == nullptr)
    return false;
  DWORD nMode = 0;
  // GetConsoleMode succeeds only for a console handle, so output redirected to a file or a pipe
  // gives false.
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(pStream))), &nMode) != 0;
}

// A redirected stream has no screen buffer; the query then fails and the width is 80.
int TerminalColumns(std::FILE *pStream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (pStream != nullptr &&
      ::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(pStream))), &info) &&
      info.dwSize.X > 0)
    return info.dwSize.X;
  return 80;
}

} // namespace benchgrab
