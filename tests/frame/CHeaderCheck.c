/* A C11 caller of the library: create both kinds of handles, translate an
 * error value, delete them again. */
#include <stdio.h>
#include <string.h>

#include "VKS.h"

/* The names the library has always had are there, each its VKS_ name. */
_Static_assert(PURE_PROFILE == VKS_PURE_PROFILE && PURE_PROFILE == 2, "configurations");
_Static_assert(ERROR_GENERAL_NOT_CONNECTED == VKS_ERROR_GENERAL_NOT_CONNECTED, "error values");
_Static_assert(WARNING == VKS_WARNING && ERROR == 40 && FATAL == 50, "trace levels");

int main(void) {
  DeviceHandle hFirewire = s_CreateVKSFirewire();
  DeviceHandle hSerial = c_CreateVKSSerial();
  char text[128];
  PartialProfile partial = {0, 0, 1024, 64};
  int failures = 0;

  if (hFirewire == NULL || hSerial == NULL || hFirewire == hSerial)
    failures++;
  if (s_IsFirewire(hFirewire) != 1 || c_IsSerial(hSerial) != 1)
    failures++;
  if (s_TranslateErrorValue(hFirewire, ERROR_GENERAL_NOT_CONNECTED, text, (int)sizeof text) !=
      (int)strlen("There is no connection to the Lumetra -> call Connect ") + 1)
    failures++;
  if (s_SetPartialProfile(hSerial, &partial) != GENERAL_FUNCTION_NOT_AVAILABLE)
    failures++;
  if (s_DelDevice(hFirewire) != 1 || c_DelDevice(hSerial) != 1)
    failures++;
  if (failures != 0)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
