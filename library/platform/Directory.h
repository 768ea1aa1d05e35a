#pragma once
// Listing the entries of a directory.
#include <string>
#include <vector>

namespace vks {

enum class EDirectoryResult {
  Ok,
  Missing, // the directory does not exist
  Failed   // it exists but cannot be read
};

struct SDirectoryEntry {
  std::string Name;
  bool bSocket; // a Unix-domain socket
};

// The entries of directory (without "." and ".."), sorted by name in byte
// order, so that repeated listings come in the same order.
EDirectoryResult ListDirectory(const std::string &directory, std::vector<SDirectoryEntry> *pEntries);

} // namespace vks
