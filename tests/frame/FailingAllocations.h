#pragma once
// Makes every allocation of the calling thread fail with std::bad_alloc for
// one scope (this test program replaces operator new).
namespace vks_test {

class CFailingAllocations {
public:
  CFailingAllocations();
  ~CFailingAllocations();
  CFailingAllocations(const CFailingAllocations &) = delete;
  CFailingAllocations &operator=(const CFailingAllocations &) = delete;
};

} // namespace vks_test
