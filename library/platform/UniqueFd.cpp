#include "platform/UniqueFd.h"

#include <unistd.h>

namespace vks {

void CUniqueFd::Reset(int nDescriptor) {
  const int nOld = std::exchange(m_nDescriptor, nDescriptor);
  // close() is not retried on EINTR: on Linux the descriptor is gone either
  // way, and a retry could close one another thread has just opened.
  if (nOld >= 0 && nOld != nDescriptor)
    ::close(nOld);
}

} // namespace vks
