#pragma once
// Loading the library at run time under its configured (Windows style) name.
#include <string>

#include "Platform.h"

namespace benchgrab {

// Owns one loaded shared library. The configured file name is the Windows
// style name ("VKS.dll"); it is mapped to this platform's name (libVKS.so) and
// looked for next to the program first, then by the system's usual search.
class CDllLoader {
public:
  // pLoadError: when given, a failed load sets it to true and leaves the
  // loader empty; without it a failed load ends the program with the system's
  // reason followed by the file name.
  explicit CDllLoader(const std::string &fileName, bool *pLoadError = nullptr);
  virtual ~CDllLoader();
  CDllLoader(const CDllLoader &) = delete;
  CDllLoader &operator=(const CDllLoader &) = delete;

  // Address of the exported name, else of "_" followed by the name; nullptr
  // when neither exists or nothing is loaded.
  void *Resolve(const char *pName) const;
  // Frees the library and loads it again under the stored name.
  void Reload(bool *pLoadError = nullptr);
  bool IsLoaded() const { return m_hModule != nullptr; }
  // The system's reason for the last failed load; empty after a load that worked.
  const std::string &LoadErrorText() const { return m_LoadErrorText; }

  // "X.dll" (any case of the extension, any directory part) becomes
  // "libX.so"; other names are used as they are.
  static std::string PlatformLibraryName(const std::string &fileName);

private:
  void Load(bool *pLoadError);
  void Free();

  LibraryHandle m_hModule = nullptr;
  std::string m_FileName;
  std::string m_LoadErrorText;
};

} // namespace benchgrab
