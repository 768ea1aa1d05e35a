// Stands in for the library in binding tests: a few s_ exports that record
// how they were called, s_Connect only under "_s_Connect", no s_CreateVKSSerial.
#include <cstdint>
#include <cstring>

#include "VKS.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
DeviceHandle g_hCreateResult = nullptr;
DeviceHandle g_hLastHandle = nullptr;
int g_nDeleteCalls = 0;
int g_nConnectCalls = 0;
} // namespace

PROBE_EXPORT void BindingProbe_Reset(DeviceHandle hCreateResult) {
  g_hCreateResult = hCreateResult;
  g_hLastHandle = nullptr;
  g_nDeleteCalls = 0;
  g_nConnectCalls = 0;
}
PROBE_EXPORT DeviceHandle BindingProbe_LastHandle() { return g_hLastHandle; }
PROBE_EXPORT int BindingProbe_DeleteCalls() { return g_nDeleteCalls; }
PROBE_EXPORT int BindingProbe_ConnectCalls() { return g_nConnectCalls; }

PROBE_EXPORT DeviceHandle s_CreateVKSFirewire(void) { return g_hCreateResult; }

PROBE_EXPORT int s_DelDevice(DeviceHandle pVKS) {
  g_hLastHandle = pVKS;
  ++g_nDeleteCalls;
  return 1;
}

extern "C" __attribute__((visibility("default"))) int ProbeConnect(DeviceHandle pVKS) __asm__("_s_Connect");
int ProbeConnect(DeviceHandle pVKS) {
  g_hLastHandle = pVKS;
  ++g_nConnectCalls;
  return 1;
}

// Reports the handle it got and fills the array with 100, 101, ...
PROBE_EXPORT int s_GetDeviceInterfaces(DeviceHandle pVKS, unsigned int *pInterfaces, int nSize) {
  g_hLastHandle = pVKS;
  for (int i = 0; i < nSize; ++i)
    pInterfaces[i] = 100u + static_cast<unsigned int>(i);
  return nSize;
}

PROBE_EXPORT int s_TranslateErrorValue(DeviceHandle pVKS, int nErrorValue, char *pString, int nStringSize) {
  g_hLastHandle = pVKS;
  if (nStringSize < 16)
    return ERROR_TRANSLATE_STRING_TOO_SMALL;
  std::strcpy(pString, nErrorValue < 0 ? "probe error" : "probe value");
  return 1;
}

// No handle: the profile counter is the first timestamp byte.
PROBE_EXPORT int s_Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                          double *pTimeShutterClose, unsigned int *pProfileCount) {
  *pTimeShutterOpen = 1.5;
  *pTimeShutterClose = 2.5;
  *pProfileCount = pTimestamp[0];
  return 1;
}
