#pragma once
// The few operating-system services the program needs, kept in one place.
#include <cstdio>
#include <string>

namespace benchgrab {

// Opaque handle of a loaded shared library; nullptr when nothing is loaded.
using LibraryHandle = void *;

// True where libraries carry their Windows file names (".dll") themselves;
// elsewhere "VKS.dll" stands for libVKS.so.
bool KeepsWindowsLibraryNames();

// Loads the shared library at pPath (a path, or a bare name for the system's
// usual search). On failure returns nullptr and puts the system's reason in
// errorText.
LibraryHandle LoadSharedLibrary(const std::string &path, std::string &errorText);
// Address of the exported symbol, or nullptr.
void *ResolveSymbol(LibraryHandle hLibrary, const char *pName);
void FreeSharedLibrary(LibraryHandle hLibrary);

// Directory of the running executable, without a trailing separator; empty
// when it cannot be found.
std::string ExecutableDirectory();

// True when the stream writes to a terminal.
bool IsTerminal(std::FILE *pStream);
// Columns of the terminal behind the stream; 80 when it cannot be asked.
int TerminalColumns(std::FILE *pStream);

// SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break, closing the console)
// ask the run to stop (StopRequested) instead of ending the process, so that
// the transfer is stopped and the output file closed.
void CatchStopSignals();
// A stop signal has come.
bool StopRequested();
// Ends the process by the stop signal that came, now with its default
// action, so that the caller sees how the program ended; returns when none came.
void EndByStopSignal();

// Shows the message on standard error and ends the process at once.
[[noreturn]] void FatalExit(const std::string &message);

} // namespace benchgrab
