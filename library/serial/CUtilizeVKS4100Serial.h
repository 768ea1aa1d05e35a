#pragma once
// The acquisition object of a scanner behind a serial port.
#include "frame/CDLLInterfaceVKS.h"

namespace vks {

class CUtilizeVKS4100Serial : public CDLLInterfaceVKS {
public:
  CUtilizeVKS4100Serial();
  ~CUtilizeVKS4100Serial();

  int IsSerial() override;
  // Answers from a loaded recording; live serial profiles are not read yet.
  int GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                       unsigned int *pLostProfiles) override;
};

} // namespace vks
