/* What the example programs share. */
#ifndef VKS_EXAMPLE_SUPPORT_H
#define VKS_EXAMPLE_SUPPORT_H

#include <stdio.h>

#include "VKS.h"

/* Prints what failed with the library's text for the result; returns 1, the
 * program's exit code for a failure. */
static inline int example_failed(const char *program, DeviceHandle h, const char *what, int result) {
  char text[256] = "";
  s_TranslateErrorValue(h, result, text, (int)sizeof text);
  fprintf(stderr, "%s: %s: %d %s\n", program, what, result, text);
  return 1;
}

/* A new IEEE 1394 device handle; NULL, with a message, when there is none. */
static inline DeviceHandle example_create_handle(const char *program) {
  DeviceHandle h = s_CreateVKSFirewire();
  if (h == NULL)
    fprintf(stderr, "%s: could not create a device handle\n", program);
  return h;
}

#endif /* VKS_EXAMPLE_SUPPORT_H */
