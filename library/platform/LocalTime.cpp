/*
 * Converts the current time with localtime_r, which fills the caller's struct, not a shared one.
 */
#include "platform/LocalTime.h"

#include <time.h>

namespace vks {

std::tm LocalTimeNow() {
  std::tm local{};
  time_t now = ::time(nullptr);
  if (::localtime_r(&now, &local) == nullptr)
    local = std::tm{};
  return local;
}

} // namespace vks
