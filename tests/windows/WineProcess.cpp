/*
 * Asks Windows for its directory; a failed call or an overlong path gives an empty string.
 */
#include "WineProcess.h"

#include <windows.h>

std::string WindowsDirectory() {
  char directory[MAX_PATH] = {};
  const UINT nLength = ::GetWindowsDirectoryA(directory, MAX_PATH);
  return nLength > 0 && nLength < MAX_PATH ? std::string(directory, nLength) : std::string();
}
