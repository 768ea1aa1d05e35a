/* Creates one handle of each connection type, asks what each is, translates
 * a few results and error values and deletes the handles again. */
#include <stdio.h>

#include "VKS.h"

int main(void) {
  static const int values[] = {GENERAL_FUNCTION_OK, GENERAL_FUNCTION_NOT_AVAILABLE, ERROR_GENERAL_NOT_CONNECTED,
                               ERROR_SETTING_REFLECTION, ERROR_TRANSLATE_WRONG_VALUE, -3};
  DeviceHandle hFirewire = s_CreateVKSFirewire();
  DeviceHandle hSerial = s_CreateVKSSerial();
  char text[256];
  size_t i;

  if (hFirewire == NULL || hSerial == NULL) {
    fprintf(stderr, "could not create the device handles\n");
    return 1;
  }
  printf("IEEE 1394 handle: IsFirewire %d, IsSerial %d\n", s_IsFirewire(hFirewire), s_IsSerial(hFirewire));
  printf("serial handle:    IsFirewire %d, IsSerial %d\n", s_IsFirewire(hSerial), s_IsSerial(hSerial));
  printf("Connect without a scanner selected: %d\n", s_Connect(hFirewire));
  for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
    int result = s_TranslateErrorValue(hFirewire, values[i], text, (int)sizeof text);
    if (result > 0)
      printf("%6d: %s\n", values[i], text);
    else
      printf("%6d: (no text, TranslateErrorValue returned %d)\n", values[i], result);
  }
  printf("DelDevice: %d %d\n", s_DelDevice(hFirewire), s_DelDevice(hSerial));
  return 0;
}
