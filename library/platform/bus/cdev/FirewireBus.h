#pragma once
// The IEEE 1394 bus as the kernel's firewire character devices show it. A
// scanner's interface path names its node, the vendor text of its ROM and
// its unique identifier: "/dev/fw1#<vendor>#<16 hex digits>". A request to
// the path reaches the node only while that node is still the same device.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vks {

class CFirewireNode;

// The interface paths of the nodes whose ROM names an IIDC unit of version
// 0x100 to 0x102, by node number; the host's own node is not one of them.
bool ListFirewireInterfaces(std::vector<std::string> *pPaths);
// The path has the form of a firewire interface path.
bool IsFirewireInterfacePath(const std::string &path);
// Opens the node of an interface path when it is still that device; null
// otherwise.
std::unique_ptr<CFirewireNode> OpenFirewireInterface(const std::string &path);
// The node of the path is on the bus and is still that device.
bool IsFirewireInterfacePresent(const std::string &path);

} // namespace vks
