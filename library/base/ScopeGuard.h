#pragma once
// Runs an action when a scope ends, unless dismissed first: one rollback for
// every early return and exception of an operation that is undone unless it
// gets to the end.
#include <utility>

namespace vks {

template <typename Action> class CScopeGuard {
public:
  explicit CScopeGuard(Action action) : m_Action(std::move(action)) {}
  ~CScopeGuard() {
    if (m_bArmed)
      m_Action();
  }
  CScopeGuard(const CScopeGuard &) = delete;
  CScopeGuard &operator=(const CScopeGuard &) = delete;

  // The operation succeeded: the action does not run.
  void Dismiss() { m_bArmed = false; }

private:
  Action m_Action;
  bool m_bArmed = true;
};

} // namespace vks
