#pragma once
// An owned descriptor: move-only, closes what it holds exactly once (on
// destruction, Reset or assignment), and gives it up with Release(). Every
// descriptor the library opens lives in one of these. Close says how a
// descriptor is closed: CUniqueFd closes through the system; descriptors of
// a seam that tests replace close through that seam.
#include <utility>

namespace vks {

template <typename Close> class TUniqueDescriptor {
public:
  TUniqueDescriptor() = default;
  explicit TUniqueDescriptor(int nDescriptor) : m_nDescriptor(nDescriptor) {}
  TUniqueDescriptor(TUniqueDescriptor &&other) noexcept : m_nDescriptor(other.Release()) {}
  TUniqueDescriptor &operator=(TUniqueDescriptor &&other) noexcept {
    Reset(other.Release());
    return *this;
  }
  TUniqueDescriptor(const TUniqueDescriptor &) = delete;
  TUniqueDescriptor &operator=(const TUniqueDescriptor &) = delete;
  ~TUniqueDescriptor() { Reset(); }

  int Get() const { return m_nDescriptor; }
  bool IsValid() const { return m_nDescriptor >= 0; }
  explicit operator bool() const { return IsValid(); }

  // Gives the descriptor to the caller, who closes it; this one holds none.
  int Release() { return std::exchange(m_nDescriptor, -1); }
  // Closes the descriptor held (if any) and takes nDescriptor instead.
  void Reset(int nDescriptor = -1) {
    const int nOld = std::exchange(m_nDescriptor, nDescriptor);
    if (nOld >= 0 && nOld != nDescriptor)
      Close()(nOld);
  }

private:
  int m_nDescriptor = -1;
};

// Closes through the system. close() is not retried on EINTR: on Linux the
// descriptor is gone either way, and a retry could close one another thread
// has just opened.
struct SSystemClose {
  void operator()(int nDescriptor) const;
};

using CUniqueFd = TUniqueDescriptor<SSystemClose>;

} // namespace vks
