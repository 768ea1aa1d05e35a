#pragma once
// What the Windows suites ask of the process and the system, kept out of
// the tests' own files so that they need not include the system's headers
// (whose macros collide with names of the library's headers).
#include <string>

// The system's Windows directory, without a trailing backslash.
std::string WindowsDirectory();
