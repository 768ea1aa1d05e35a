#pragma once
// An owned file descriptor: move-only, closes what it holds exactly once
// (on destruction, Reset or assignment), and gives it up with Release().
// Every descriptor the library opens lives in one of these.
#include <utility>

namespace vks {

class CUniqueFd {
public:
  CUniqueFd() = default;
  explicit CUniqueFd(int nDescriptor) : m_nDescriptor(nDescriptor) {}
  CUniqueFd(CUniqueFd &&other) noexcept : m_nDescriptor(other.Release()) {}
  CUniqueFd &operator=(CUniqueFd &&other) noexcept {
    Reset(other.Release());
    return *this;
  }
  CUniqueFd(const CUniqueFd &) = delete;
  CUniqueFd &operator=(const CUniqueFd &) = delete;
  ~CUniqueFd() { Reset(); }

  int Get() const { return m_nDescriptor; }
  bool IsValid() const { return m_nDescriptor >= 0; }
  explicit operator bool() const { return IsValid(); }

  // Gives the descriptor to the caller, who closes it; this one holds none.
  int Release() { return std::exchange(m_nDescriptor, -1); }
  // Closes the descriptor held (if any) and takes nDescriptor instead.
  void Reset(int nDescriptor = -1);

private:
  int m_nDescriptor = -1;
};

} // namespace vks
