/*
 * Replaces the global operator new and delete of the whole program with malloc and free, and lets
 * a scope object switch allocation off for its own thread. The constructor sets a thread-local
 * flag that Allocate consults; the throwing forms turn its null into std::bad_alloc, the nothrow
 * forms return it.
 */
#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_bFailAllocations = false;
} // namespace

namespace vks_test {

CFailingAllocations::CFailingAllocations() { t_bFailAllocations = true; }
// Clears the flag rather than restoring an earlier value, so scopes do not nest: the end of an
// inner one lets allocations succeed again.
CFailingAllocations::~CFailingAllocations() { t_bFailAllocations = false; }

} // namespace vks_test

// Every plain form is replaced, so that what one form allocates another frees
// consistently (the library also uses new (std::nothrow)).
namespace {

// malloc(0) may return null, which would look like exhausted memory, so a size of 0 asks for 1
// byte.
void *Allocate(std::size_t nSize) noexcept {
  return t_bFailAllocations ? nullptr : std::malloc(nSize == 0 ? 1 : nSize);
}

void *AllocateOrThrow(std::size_t nSize) {
  if (void *p = Allocate(nSize))
    return p;
  throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t nSize) { return AllocateOrThrow(nSize); }
void *operator new[](std::size_t nSize) { return AllocateOrThrow(nSize); }
void *operator new(std::size_t nSize, const std::nothrow_t &) noexcept { return Allocate(nSize); }
void *operator new[](std::size_t nSize, const std::nothrow_t &) noexcept { return Allocate(nSize); }

void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
