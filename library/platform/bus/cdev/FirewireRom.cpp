#include "platform/bus/cdev/FirewireRom.h"

namespace vks {

namespace {

constexpr uint32_t BUS_NAME_1394 = 0x31333934u;
constexpr uint32_t KEY_VENDOR = 0x03;
constexpr uint32_t KEY_TEXT_LEAF = 0x81;
constexpr uint32_t KEY_UNIT_DIRECTORY = 0xD1;
constexpr uint32_t KEY_UNIT_SPECIFICATION = 0x12;
constexpr uint32_t KEY_UNIT_VERSION = 0x13;
// A vendor text longer than this is cut.
constexpr size_t MAX_TEXT = 64;

// The entries of the directory at nIndex: [first, end) within the ROM.
bool Directory(size_t nCount, const uint32_t *pQuadlets, size_t nIndex, size_t *pFirst, size_t *pEnd) {
  if (nIndex >= nCount)
    return false;
  const size_t nLength = pQuadlets[nIndex] >> 16;
  *pFirst = nIndex + 1;
  *pEnd = nIndex + 1 + nLength < nCount ? nIndex + 1 + nLength : nCount;
  return true;
}

// The target of an offset entry at nIndex, or nCount when it leaves the ROM.
size_t Target(size_t nCount, const uint32_t *pQuadlets, size_t nIndex) {
  const size_t nTarget = nIndex + (pQuadlets[nIndex] & 0x00FFFFFFu);
  return nTarget < nCount ? nTarget : nCount;
}

// The text of a minimal ASCII textual descriptor leaf, printable characters
// only (a blank stands for any other).
std::string LeafText(size_t nCount, const uint32_t *pQuadlets, size_t nLeaf) {
  size_t nFirst = 0, nEnd = 0;
  if (!Directory(nCount, pQuadlets, nLeaf, &nFirst, &nEnd) || nEnd - nFirst < 2)
    return std::string();
  std::string text;
  for (size_t i = nFirst + 2; i < nEnd && text.size() < MAX_TEXT; ++i) {
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
      const char c = static_cast<char>((pQuadlets[i] >> nShift) & 0xFFu);
      if (c == '\0')
        return text;
      text += c >= 0x20 && c < 0x7F ? c : ' ';
    }
  }
  return text;
}

} // namespace

bool ParseFirewireRom(const uint32_t *pQuadlets, size_t nCount, SFirewireRomInfo *pInfo) {
  *pInfo = SFirewireRomInfo();
  if (pQuadlets == nullptr || nCount < 5 || pQuadlets[1] != BUS_NAME_1394)
    return false;
  pInfo->nGuid = static_cast<uint64_t>(pQuadlets[3]) << 32 | pQuadlets[4];
  size_t nFirst = 0, nEnd = 0;
  if (!Directory(nCount, pQuadlets, 1 + (pQuadlets[0] >> 24), &nFirst, &nEnd))
    return true;
  bool bAfterVendor = false;
  for (size_t i = nFirst; i < nEnd; ++i) {
    const uint32_t nKey = pQuadlets[i] >> 24;
    // The text leaf right after the vendor entry names the vendor.
    if (nKey == KEY_TEXT_LEAF && bAfterVendor && pInfo->VendorText.empty())
      pInfo->VendorText = LeafText(nCount, pQuadlets, Target(nCount, pQuadlets, i));
    bAfterVendor = nKey == KEY_VENDOR;
    size_t nUnitFirst = 0, nUnitEnd = 0;
    if (nKey != KEY_UNIT_DIRECTORY || pInfo->bUnit ||
        !Directory(nCount, pQuadlets, Target(nCount, pQuadlets, i), &nUnitFirst, &nUnitEnd))
      continue;
    bool bSpecification = false, bVersion = false;
    for (size_t j = nUnitFirst; j < nUnitEnd; ++j) {
      const uint32_t nValue = pQuadlets[j] & 0x00FFFFFFu;
      if (pQuadlets[j] >> 24 == KEY_UNIT_SPECIFICATION) {
        pInfo->nUnitSpecification = nValue;
        bSpecification = true;
      } else if (pQuadlets[j] >> 24 == KEY_UNIT_VERSION) {
        pInfo->nUnitVersion = nValue;
        bVersion = true;
      }
    }
    pInfo->bUnit = bSpecification && bVersion;
  }
  return true;
}

} // namespace vks
