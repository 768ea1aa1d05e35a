#pragma once
// Runs one operation on the device object behind a handle. A handle not in
// the device table gives 0 (GENERAL_FUNCTION_NOT_AVAILABLE, false for the
// legacy booleans) and the operation is not called.
#include "VKS.h"
#include "frame/CDeviceTable.h"

namespace vks {

template <typename Operation> int OnDevice(DeviceHandle pVKS, Operation operation) {
  DeviceRef pDevice = CDeviceTable::Instance().Find(pVKS);
  return pDevice ? operation(*pDevice) : GENERAL_FUNCTION_NOT_AVAILABLE;
}

} // namespace vks

// ON_DEVICE(handle, Operation(args)) calls device.Operation(args).
#define ON_DEVICE(handle, call) ::vks::OnDevice(handle, [&](::vks::CDLLInterfaceVKS &device) { return device.call; })
