// A C++ caller of the names the library has always had: without
// VKS_NO_SHORT_NAMES each is there and is its VKS_ name.
#include <cstdio>

#include "VKS.h"

static_assert(TRACE == VKS_TRACE && TRACE_CMD == VKS_TRACE_CMD && WARNING == VKS_WARNING && NOTE == VKS_NOTE &&
                  ERROR == VKS_ERROR && FATAL == VKS_FATAL,
              "trace levels");
static_assert(WARNING == 20 && ERROR == 40, "trace level values");
static_assert(PROFILE == VKS_PROFILE && PARTIAL_PROFILE == 5 && FILE_TYPE_CSV_NEGATIVE_Z == 4, "configurations");
static_assert(ERROR_GENERAL_NOT_CONNECTED == VKS_ERROR_GENERAL_NOT_CONNECTED && ERROR_GENERAL_NOT_CONNECTED == -1001,
              "error values");
static_assert(FEATURE_FUNCTION_SHUTTERTIME == 0xF0F0081Cu && ERROR_STOPSAVING == 100, "registers and codes");

int main() {
  int nFailures = 0;
  DeviceHandle h = s_CreateVKSFirewire();
  if (h == nullptr || s_SetProfileConfig(h, PURE_PROFILE) != ERROR_GENERAL_NOT_CONNECTED)
    ++nFailures;
  if (s_DelDevice(h) != GENERAL_FUNCTION_OK)
    ++nFailures;
  if (nFailures != 0)
    std::fprintf(stderr, "%d checks failed\n", nFailures);
  return nFailures == 0 ? 0 : 1;
}
