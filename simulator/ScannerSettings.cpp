#include "ScannerSettings.h"

namespace vkssim {

std::string DeviceNameOfType(int nType) {
  // Characters 8 on name the measuring range; only the longer name carries
  // the firmware versions after the letter v.
  return nType == 25 ? "VKS4100-25" : "VKS4100-100 v17-3F";
}

SScannerSettings OtherDeviceSettings() {
  SScannerSettings settings;
  settings.VendorName = "lumen-works";
  settings.DeviceName = "IIDC camera";
  settings.Model = "iidc-camera";
  settings.SerialNumber = 0x00000042u;
  settings.VendorId = 0xACDE49u;
  settings.UnitVersion = 0x000101u;
  return settings;
}

} // namespace vkssim
