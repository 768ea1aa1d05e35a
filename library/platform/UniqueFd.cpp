/*
 * Closes descriptors through the system; the result of close() is dropped.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

namespace vks {

void SSystemClose::operator()(int nDescriptor) const { ::close(nDescriptor); }

} // namespace vks
