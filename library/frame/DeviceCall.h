#pragma once
// Runs one operation on the device object behind a handle. A handle not in
// the device table gives 0 (GENERAL_FUNCTION_NOT_AVAILABLE, false for the
// legacy booleans) and the operation is not called; an exception gives
// EXPORT_GENERAL_FAILURE.
#include "VKS.h"
#include "frame/CDeviceTable.h"
#include "frame/ExportBoundary.h"

namespace vks {

template <typename Operation> int OnDevice(const char *pExport, DeviceHandle pVKS, Operation operation) noexcept {
  return ExportCall(pExport, EXPORT_GENERAL_FAILURE, [&] {
    DeviceRef pDevice = CDeviceTable::Instance().Find(pVKS);
    return pDevice ? operation(*pDevice) : GENERAL_FUNCTION_NOT_AVAILABLE;
  });
}

} // namespace vks

// ON_DEVICE(handle, Operation(args)) calls device.Operation(args) for the
// export it is written in.
#define ON_DEVICE(handle, call)                                                                                        \
  ::vks::OnDevice(__func__, handle, [&](::vks::CDLLInterfaceVKS &device) { return device.call; })
