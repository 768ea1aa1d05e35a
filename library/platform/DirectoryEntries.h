#pragma once
// The one step of ListDirectory (Directory.h) that each system gives in its
// own file (Directory.cpp, win/DirectoryWin.cpp): reading the entries.
#include <string>
#include <vector>

#include "platform/Directory.h"

namespace vks {

// Appends the entries of directory, without "." and "..", in the order the
// system gives them to *pEntries, which comes empty. What it appended before
// a failure may stay.
EDirectoryResult ReadDirectoryEntries(const std::string &directory, std::vector<SDirectoryEntry> *pEntries);

} // namespace vks
