#pragma once
// Runs a system call again for as long as a signal interrupts it (result -1,
// errno EINTR): the one retry loop the socket and descriptor code shares.
#include <cerrno>

namespace vks {

template <typename Call> auto RetryOnSignal(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR))
      return result;
  }
}

} // namespace vks
