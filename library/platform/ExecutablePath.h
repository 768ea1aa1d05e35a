#pragma once
#include <string>

namespace vks {

// The directory of the running program (not of this library), with a
// trailing slash. False when it cannot be determined.
bool ExecutableDirectory(std::string *pDirectory);

} // namespace vks
