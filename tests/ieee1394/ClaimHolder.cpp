// Claims the first scanner of the bus (VKS_BUS_DIR) in a process of its own,
// prints the result, then follows commands from standard input: "release"
// gives the scanner up (and prints the result), "exit" ends the process.
#include <cstdio>
#include <iostream>
#include <string>

#include "ieee1394/CVKS4100Firewire.h"

namespace {

class COwner : public vks::CVKS4100FirewireOwner {
public:
  const uint32_t *ResolutionTable() const override { return m_Table; }
  int ProfileConfig() const override { return QUARTER_PROFILE; }
  void SetPointDataWidth(unsigned int) override {}
  void SetPartialProfileCopy(const PartialProfile &) override {}

private:
  uint32_t m_Table[5] = {0x00400100u, 0, 0, 0, 0};
};

} // namespace

int main() {
  COwner owner;
  vks::CVKS4100Firewire firewire;
  int nResult = firewire.GetVKSCount();
  if (nResult >= 1)
    nResult = firewire.SelectVKS(0);
  if (nResult >= 1)
    nResult = firewire.InitializeVKS(&owner);
  std::printf("%d\n", nResult);
  std::fflush(stdout);
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "release") {
      std::printf("%d\n", firewire.DeinitializeVKS());
      std::fflush(stdout);
    } else if (command == "exit") {
      break;
    }
  }
  return 0;
}
