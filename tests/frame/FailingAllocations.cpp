#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_bFailAllocations = false;
} // namespace

namespace vks_test {

CFailingAllocations::CFailingAllocations() { t_bFailAllocations = true; }
CFailingAllocations::~CFailingAllocations() { t_bFailAllocations = false; }

} // namespace vks_test

void *operator new(std::size_t nSize) {
  if (t_bFailAllocations)
    throw std::bad_alloc();
  if (void *p = std::malloc(nSize == 0 ? 1 : nSize))
    return p;
  throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
