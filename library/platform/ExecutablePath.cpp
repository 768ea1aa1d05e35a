#include "platform/ExecutablePath.h"

#include <vector>

#include <unistd.h>

namespace vks {

bool ExecutableDirectory(std::string *pDirectory) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t nLength = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (nLength < 0)
      return false;
    if (static_cast<size_t>(nLength) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(nLength));
      size_t nSlash = path.rfind('/');
      if (nSlash == std::string::npos)
        return false;
      *pDirectory = path.substr(0, nSlash + 1);
      return true;
    }
    // The link may have been cut to the buffer; try again with more room.
    if (buffer.size() >= 65536)
      return false;
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace vks
