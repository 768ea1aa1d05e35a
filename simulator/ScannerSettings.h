#pragma once
// What a simulated device on the bus is: its identity, its register model
// choices and, for a scanner, its resolution table.
#include <cstdint>
#include <string>

namespace vkssim {

struct SScannerSettings {
  // File name of the device's socket in the bus directory; empty: the bus
  // names it "nodeNN-<vendor>-<model>-<serial>".
  std::string SocketName;
  // Text leaves of the configuration ROM. The vendor leaf holds at most 16
  // characters (the device-name leaf follows it at a fixed address).
  std::string VendorName = "kestrel-photon";
  std::string DeviceName = "VKS4100-100 v17-3F";
  // Model part of the default socket name.
  std::string Model = "vks4100";
  uint32_t SerialNumber = 0x00C0FFEEu; // low 32 bits of the unique identifier
  uint32_t VendorId = 0xACDE48u;       // 24-bit vendor identifier
  uint32_t UnitSpecification = 0x00A02Du;
  uint32_t UnitVersion = 0x000102u;
  // Maximum image size of modes 2 to 6: low 16 bits points, high 16 bits
  // bytes per point; 0 = mode absent.
  uint32_t ResolutionTable[5] = {0x00400100u, 0x00400200u, 0x00400400u, 0x00400080u, 0x00400040u};
  // Presence bits of the feature registers 0xF0F00800.. and 0xF0F00880..
  uint32_t FeatureHi = 0xD9E80000u;
  uint32_t FeatureLo = 0xB0000000u;
  // Length field of the device-name leaf; -1: the true length.
  int NameLeafLength = -1;
  uint32_t MaxSpeed = 4;   // 1, 2 or 4 (S100, S200, S400)
  uint32_t PacketUnit = 2; // bytes per packet come in multiples of this
};

// The device name of a scanner type: 100 (with firmware versions) or 25.
std::string DeviceNameOfType(int nType);

// Settings of a device of the same interface class that is no scanner.
SScannerSettings OtherDeviceSettings();

} // namespace vkssim
