/*
 * Expands the one list VKS_FAMILY_OPERATIONS into the name table, the resolving of the pointers
 * and the lookup by name, so that the three cannot drift apart. The constructor creates the loader
 * first, because each pointer is then resolved through it. A pointer can stay null, so it needs a
 * test before a call.
 */
#include "VKSFunctions.h"

#include <cstring>

namespace benchgrab {

#define BENCHGRAB_ENTRY_NAME(type, name, params, args) "s_" #name,
const char *const CVKSFunctions::kEntryNames[] = {VKS_FAMILY_OPERATIONS(BENCHGRAB_ENTRY_NAME)};
#undef BENCHGRAB_ENTRY_NAME
const int CVKSFunctions::kEntryCount = sizeof(kEntryNames) / sizeof(kEntryNames[0]);
// Changing the list stops the build until this count is changed too.
static_assert(sizeof(CVKSFunctions::kEntryNames) / sizeof(const char *) == 55, "the s_ family has 55 functions");

CVKSFunctions::CVKSFunctions(const std::string &fileName, bool *pLoadError) {
  if (pLoadError != nullptr)
    *pLoadError = false;
  m_pLoader = std::make_unique<CDllLoader>(fileName, pLoadError);
#define BENCHGRAB_RESOLVE_ENTRY(type, name, params, args)                                                              \
  s_##name = reinterpret_cast<decltype(s_##name)>(m_pLoader->Resolve("s_" #name));
  VKS_FAMILY_OPERATIONS(BENCHGRAB_RESOLVE_ENTRY)
#undef BENCHGRAB_RESOLVE_ENTRY
}

// Unloading is synchronous: the library's threads have ended with its
// devices, so nothing is left to wait for.
CVKSFunctions::~CVKSFunctions() = default;

// The name includes the s_ prefix; an unknown name gives false.
bool CVKSFunctions::HasEntry(const char *pName) const {
#define BENCHGRAB_MATCH_ENTRY(type, name, params, args)                                                                \
  if (std::strcmp(pName, "s_" #name) == 0)                                                                             \
    return s_##name != nullptr;
  VKS_FAMILY_OPERATIONS(BENCHGRAB_MATCH_ENTRY)
#undef BENCHGRAB_MATCH_ENTRY
  return false;
}

} // namespace benchgrab
