#pragma once
// Millimetre scaling of raw X and Z: SCANNER_TYPE_100 measures in 5 um units
// around a Z offset of 250 mm; every other type in 1 um units around 80 mm.
#include "VKS.h"

namespace vks {

struct ScannerScale {
  double dUnit;    // millimetres per raw unit
  double dZOffset; // millimetres added to Z

  static ScannerScale ForType(int ScannerType) {
    if (ScannerType == SCANNER_TYPE_100)
      return {0.005, 250.0};
    return {0.001, 80.0};
  }

  // Raw values are centred on 32768.
  double X(unsigned int nRaw) const { return (static_cast<int>(nRaw) - 32768) * dUnit; }
  double Z(unsigned int nRaw) const { return X(nRaw) + dZOffset; }
};

} // namespace vks
