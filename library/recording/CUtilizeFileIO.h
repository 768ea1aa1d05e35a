#pragma once
// The recorder of one device: records the stream into files and plays
// recordings back. Until recording exists it holds the maximum file size.
#include <cstdint>

namespace vks {

class CDLLInterfaceVKS;

class CUtilizeFileIO {
public:
  static constexpr uint32_t DEFAULT_MAX_FILE_SIZE = 52428800; // 50 MiB

  explicit CUtilizeFileIO(CDLLInterfaceVKS &Owner) : m_Owner(Owner) {}

  void SetMaxFileSize(int nMaxFileSize) { m_MaxFileSize = static_cast<uint32_t>(nMaxFileSize); }
  void GetMaxFileSize(int *pMaxFileSize) const { *pMaxFileSize = static_cast<int>(m_MaxFileSize); }
  // Takes one received profile or frame while a recording runs; nothing is
  // recorded yet.
  void NewProfile(const unsigned char *pData, unsigned int nSize) {
    (void)pData;
    (void)nSize;
  }

private:
  CDLLInterfaceVKS &m_Owner;
  uint32_t m_MaxFileSize = DEFAULT_MAX_FILE_SIZE;
};

} // namespace vks
