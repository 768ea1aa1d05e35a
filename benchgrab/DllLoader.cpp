/*
 * Maps the configured library name to a path, loads the library and looks up exports in it. The
 * constructor and Reload both go through Load, which stores the handle and the error text; the
 * destructor and Reload release it through Free. Addresses from Resolve belong to the library
 * loaded at that moment, so after a Reload they must be looked up again.
 */
#include "DllLoader.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace benchgrab {

CDllLoader::CDllLoader(const std::string &fileName, bool *pLoadError) : m_FileName(fileName) { Load(pLoadError); }

CDllLoader::~CDllLoader() { Free(); }

std::string CDllLoader::PlatformLibraryName(const std::string &fileName) {
  if (KeepsWindowsLibraryNames())
    return fileName;
  static const char kWindowsExtension[] = ".dll";
  const size_t nExtension = sizeof(kWindowsExtension) - 1;
  // A name no longer than the extension has no stem, and the subtraction below would wrap.
  if (fileName.size() <= nExtension)
    return fileName;
  const size_t nStem = fileName.size() - nExtension;
  for (size_t i = 0; i < nExtension; ++i) {
    if (std::tolower(static_cast<unsigned char>(fileName[nStem + i])) != kWindowsExtension[i])
      return fileName;
  }
  const size_t nSlash = fileName.rfind('/');
  const size_t nBase = nSlash == std::string::npos ? 0 : nSlash + 1;
  if (nBase >= nStem)
    return fileName;
  // "bin/VKS.DLL" has nBase 4 and nStem 7, which gives "bin/libVKS.so".
  return fileName.substr(0, nBase) + "lib" + fileName.substr(nBase, nStem - nBase) + ".so";
}

void CDllLoader::Load(bool *pLoadError) {
  const std::string name = PlatformLibraryName(m_FileName);
  std::string path = name;
  if (name.find('/') == std::string::npos) {
    // A copy next to the program wins over anything the system would find.
    const std::string directory = ExecutableDirectory();
    std::error_code error;
    if (!directory.empty() && std::filesystem::exists(directory + "/" + name, error))
      path = directory + "/" + name;
  }
  std::string errorText;
  m_hModule = LoadSharedLibrary(path, errorText);
  m_LoadErrorText = m_hModule != nullptr ? std::string() : errorText;
  if (m_hModule != nullptr)
    return;
  // The flag is only ever set to true, never cleared, so the caller must start it at false.
  if (pLoadError != nullptr) {
    *pLoadError = true;
    return;
  }
  // The system text ends the first line, the configured name follows it.
  FatalExit(errorText + "\n" + m_FileName);
}

void CDllLoader::Free() {
  FreeSharedLibrary(m_hModule);
  // Resolve and IsLoaded test this handle, so it must not outlive the library.
  m_hModule = nullptr;
}

void CDllLoader::Reload(bool *pLoadError) {
  Free();
  Load(pLoadError);
}

void *CDllLoader::Resolve(const char *pName) const {
  if (m_hModule == nullptr || pName == nullptr)
    return nullptr;
  if (void *pAddress = ResolveSymbol(m_hModule, pName))
    return pAddress;
  const std::string underscored = std::string("_") + pName;
  return ResolveSymbol(m_hModule, underscored.c_str());
}

} // namespace benchgrab
