/*
 * Gives the current local time, or an all-zero std::tm when conversion fails.
 */
#include "platform/LocalTime.h"

#include <time.h>

namespace vks {

std::tm LocalTimeNow() {
  std::tm local{};
  const time_t now = ::time(nullptr);
  if (::localtime_s(&local, &now) != 0)
    local = std::tm{};
  return local;
}

} // namespace vks
