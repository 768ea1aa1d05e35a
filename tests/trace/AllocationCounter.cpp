/*
 * Replaces the program's global operator new and delete; operator new counts requests in an atomic
 * counter while an atomic flag is set, so allocations on other threads count too.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<size_t> g_nAllocations{0};
} // namespace

namespace vks::test {

void StartCountingAllocations() {
  g_nAllocations = 0;
  g_bCounting = true;
}

size_t StopCountingAllocations() {
  g_bCounting = false;
  return g_nAllocations;
}

} // namespace vks::test

void *operator new(std::size_t nSize) {
  if (g_bCounting)
    ++g_nAllocations;
  // malloc(0) may return null, which would be taken for exhausted memory here, so one byte is
  // requested.
  if (void *p = std::malloc(nSize == 0 ? 1 : nSize))
    return p;
  throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
