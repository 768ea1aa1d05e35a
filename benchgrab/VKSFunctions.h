#pragma once
// The table of the library's s_ functions, resolved by name at run time.
#include <memory>
#include <string>

#include "DllLoader.h"
#include "VKS.h"
#include "base/FamilyOperations.h"

namespace benchgrab {

// The library's s_ functions, looked up by name at run time. An entry stays
// nullptr when the library does not export its name (or failed to load).
class CVKSFunctions {
public:
  // Sets *pLoadError to false, loads the library and resolves every entry.
  explicit CVKSFunctions(const std::string &fileName, bool *pLoadError = nullptr);
  ~CVKSFunctions();
  CVKSFunctions(const CVKSFunctions &) = delete;
  CVKSFunctions &operator=(const CVKSFunctions &) = delete;

#define BENCHGRAB_FUNCTION_ENTRY(type, name, params, args) type(VKS_STDCALL *s_##name) params = nullptr;
  VKS_FAMILY_OPERATIONS(BENCHGRAB_FUNCTION_ENTRY)
#undef BENCHGRAB_FUNCTION_ENTRY

  // The loaded library's exported names, in table order.
  static const char *const kEntryNames[];
  static const int kEntryCount;
  // True when the entry of that exported name is filled.
  bool HasEntry(const char *pName) const;
  // Why the library could not be loaded; empty when it was.
  std::string LoadErrorText() const { return m_pLoader ? m_pLoader->LoadErrorText() : std::string(); }

private:
  std::unique_ptr<CDllLoader> m_pLoader;
};

} // namespace benchgrab
