#pragma once
// One device driven through the run-time bound library, with a method per
// exported s_ operation.
#include <string>
#include <type_traits>
#include <utility>

#include "VKSFunctions.h"

namespace benchgrab {

// One device of the run-time bound library: the function table and the
// handle of the device created through it. Every method named after an
// s_ function (without the prefix) calls it with the stored handle in front
// of its own arguments and returns the result unchanged; an entry the
// library does not export answers GENERAL_FUNCTION_NOT_AVAILABLE.
class CVKSDevice {
public:
  explicit CVKSDevice(const std::string &fileName, bool *pLoadError = nullptr) : m_Functions(fileName, pLoadError) {}
  // Deletes the device (also a handle still 0) when the library offers
  // s_DelDevice, then frees the library.
  ~CVKSDevice() {
    if (m_Functions.s_DelDevice != nullptr)
      m_Functions.s_DelDevice(m_hDevice);
  }
  CVKSDevice(const CVKSDevice &) = delete;
  CVKSDevice &operator=(const CVKSDevice &) = delete;

  // Create a device and keep its handle; true for a handle that is neither 0
  // nor all bits set.
  bool CreateFirewire() { return Create(m_Functions.s_CreateVKSFirewire); }
  bool CreateSerial() { return Create(m_Functions.s_CreateVKSSerial); }

  DeviceHandle Handle() const { return m_hDevice; }
  std::string LoadErrorText() const { return m_Functions.LoadErrorText(); }

#define BENCHGRAB_FORWARDING_METHOD(type, name, params, args)                                                          \
  template <typename... Arguments> int name(Arguments &&...arguments) {                                                \
    return Forward(m_Functions.s_##name, std::forward<Arguments>(arguments)...);                                       \
  }
  VKS_FAMILY_OPERATIONS(BENCHGRAB_FORWARDING_METHOD)
#undef BENCHGRAB_FORWARDING_METHOD

private:
  bool Create(DeviceHandle(VKS_STDCALL *pCreate)(void)) {
    if (pCreate == nullptr)
      return false;
    m_hDevice = pCreate();
    return m_hDevice != nullptr && m_hDevice != reinterpret_cast<DeviceHandle>(~uintptr_t(0));
  }

  template <typename Result, typename... Parameters, typename... Arguments>
  int Forward(Result(VKS_STDCALL *pFunction)(Parameters...), Arguments &&...arguments) {
    static_assert(std::is_same<Result, int>::value, "devices are created through CreateFirewire and CreateSerial");
    if (pFunction == nullptr)
      return GENERAL_FUNCTION_NOT_AVAILABLE;
    if constexpr (TakesHandle<Parameters...>::value)
      return pFunction(m_hDevice, std::forward<Arguments>(arguments)...);
    else
      return pFunction(std::forward<Arguments>(arguments)...);
  }

  template <typename... Parameters> struct TakesHandle : std::false_type {};
  template <typename... Rest> struct TakesHandle<DeviceHandle, Rest...> : std::true_type {};

  CVKSFunctions m_Functions;
  DeviceHandle m_hDevice = nullptr;
};

} // namespace benchgrab
