/* A C11 caller of the library: create both kinds of handles, translate an
 * error value, delete them again. */
#include <stdio.h>
#include <string.h>

#include "VKS.h"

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
