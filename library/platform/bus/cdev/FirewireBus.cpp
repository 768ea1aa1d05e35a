#include "platform/bus/cdev/FirewireBus.h"

#include <cinttypes>
#include <cstdio>

#include "platform/DriverCodes.h"
#include "platform/bus/cdev/FirewireNode.h"
#include "platform/bus/cdev/FirewireSystem.h"

namespace vks {

namespace {

constexpr char NODE_PREFIX[] = "/dev/fw";
constexpr size_t GUID_DIGITS = 16;

// Characters that would split the path or leave the text as it stands.
std::string PathText(const std::string &text) {
  std::string safe;
  for (char c : text)
    safe += c == '#' || c == '/' || c == ' ' ? '_' : c;
  return safe;
}

std::string GuidText(uint64_t nGuid) {
  char text[GUID_DIGITS + 1];
  std::snprintf(text, sizeof(text), "%016" PRIx64, nGuid);
  return text;
}

// The node path and the GUID text of an interface path.
bool Split(const std::string &path, std::string *pNode, std::string *pGuid) {
  const size_t nFirst = path.find('#');
  const size_t nLast = path.rfind('#');
  if (nFirst == std::string::npos || nLast == nFirst || path.compare(0, sizeof(NODE_PREFIX) - 1, NODE_PREFIX) != 0 ||
      path.size() - nLast - 1 != GUID_DIGITS)
    return false;
  *pNode = path.substr(0, nFirst);
  *pGuid = path.substr(nLast + 1);
  return true;
}

bool IsScanner(const CFirewireNode &node) {
  const SFirewireRomInfo &rom = node.Rom();
  return !node.IsLocal() && rom.bUnit && rom.nUnitSpecification == driver::IIDC_SPECIFICATION &&
         rom.nUnitVersion >= driver::IIDC_LOWEST_VERSION && rom.nUnitVersion <= driver::IIDC_HIGHEST_VERSION;
}

} // namespace

bool ListFirewireInterfaces(std::vector<std::string> *pPaths) {
  pPaths->clear();
  for (const std::string &nodePath : FirewireSystem().ListNodes()) {
    // A node that cannot be opened (no access, gone meanwhile) is not listed.
    const std::unique_ptr<CFirewireNode> pNode = CFirewireNode::Open(nodePath);
    if (pNode == nullptr || !IsScanner(*pNode))
      continue;
    pPaths->push_back(nodePath + "#" + PathText(pNode->Rom().VendorText) + "#" + GuidText(pNode->Rom().nGuid));
  }
  return true;
}

bool IsFirewireInterfacePath(const std::string &path) {
  std::string node, guid;
  return Split(path, &node, &guid);
}

std::unique_ptr<CFirewireNode> OpenFirewireInterface(const std::string &path) {
  std::string nodePath, guid;
  if (!Split(path, &nodePath, &guid))
    return nullptr;
  std::unique_ptr<CFirewireNode> pNode = CFirewireNode::Open(nodePath);
  // After a bus change the node number may belong to another device.
  if (pNode == nullptr || GuidText(pNode->Rom().nGuid) != guid)
    return nullptr;
  return pNode;
}

bool IsFirewireInterfacePresent(const std::string &path) { return OpenFirewireInterface(path) != nullptr; }

} // namespace vks
