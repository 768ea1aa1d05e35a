#pragma once
// Counts the calls of the global operator new made while counting is on
// (this test program replaces operator new).
#include <cstddef>

namespace vks::test {

void StartCountingAllocations();
// Stops counting; the number of allocations since the start.
size_t StopCountingAllocations();

} // namespace vks::test
