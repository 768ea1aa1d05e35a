#pragma once
#include <ctime>

namespace vks {

// The local date and time of this moment (all fields zero if unavailable).
std::tm LocalTimeNow();

} // namespace vks
