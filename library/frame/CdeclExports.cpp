// The c_ family behaves exactly like its s_ twin; a few plain names are the
// c_ implementations themselves.
#include <type_traits>

#include "VKS.h"
#include "base/FamilyOperations.h"

// VKS.h declares every function plainly; the list must give each exactly
// the type declared there, so that the list and the header cannot drift.
#define VKS_CHECK_DECLARATIONS(type, name, params, args)                                                               \
  static_assert(std::is_same<decltype(&s_##name), type(VKS_STDCALL *) params>::value,                                  \
                "s_" #name " in VKS.h differs from its entry in FamilyOperations.h");                                  \
  static_assert(std::is_same<decltype(&c_##name), type(VKS_CDECL *) params>::value,                                    \
                "c_" #name " in VKS.h differs from its entry in FamilyOperations.h");
VKS_FAMILY_OPERATIONS(VKS_CHECK_DECLARATIONS)
#undef VKS_CHECK_DECLARATIONS

extern "C" {

#define VKS_DEFINE_C(type, name, params, args)                                                                         \
  VKS_API type VKS_CDECL c_##name params { return s_##name args; }
VKS_FAMILY_OPERATIONS(VKS_DEFINE_C)
#undef VKS_DEFINE_C

VKS_API DeviceHandle VKS_CDECL CreateVKSFirewire_2(void) { return c_CreateVKSFirewire(); }
VKS_API DeviceHandle VKS_CDECL CreateVKSSerial_2(void) { return c_CreateVKSSerial(); }
VKS_API int VKS_CDECL GetResolutions(DeviceHandle pVKS, unsigned int *pValue, unsigned int nSize) {
  return c_GetResolutions(pVKS, pValue, nSize);
}
VKS_API int VKS_CDECL Disconnect(DeviceHandle pVKS) { return c_Disconnect(pVKS); }
VKS_API int VKS_CDECL ReadPostProcessingParameter(DeviceHandle pVKS, unsigned int *pParameter, unsigned int nSize) {
  return c_ReadPostProcessingParameter(pVKS, pParameter, nSize);
}
VKS_API int VKS_CDECL Timestamp2TimeAndCount(const unsigned char *pTimestamp, double *pTimeShutterOpen,
                                             double *pTimeShutterClose, unsigned int *pProfileCount) {
  return c_Timestamp2TimeAndCount(pTimestamp, pTimeShutterOpen, pTimeShutterClose, pProfileCount);
}

} // extern "C"
