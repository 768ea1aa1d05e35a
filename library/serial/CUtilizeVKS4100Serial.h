#pragma once
// The acquisition object of a scanner behind a serial port.
#include "frame/CDLLInterfaceVKS.h"

namespace vks {

class CUtilizeVKS4100Serial : public CDLLInterfaceVKS {
public:
  CUtilizeVKS4100Serial();
  ~CUtilizeVKS4100Serial();

  int IsSerial() override;
};

} // namespace vks
