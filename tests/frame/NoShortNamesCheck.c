/* A C caller with names of its own that the header's short names would
 * take: ERROR and PROFILE as macros before the header (as some system
 * headers define ERROR), the other trace level names as its own enumerators
 * after it. With VKS_NO_SHORT_NAMES it builds and sees the VKS_ names only. */
#include <stdio.h>

#define ERROR 0
#define PROFILE "own profile"
#define VKS_NO_SHORT_NAMES
#include "VKS.h"

enum OwnLevels { TRACE = 1, TRACE_CMD = 2, WARNING = 3, NOTE = 4, FATAL = 5 };
static const int GENERAL_FUNCTION_OK = 7; /* a name the header leaves alone now */

_Static_assert(VKS_VERSION_MAJOR == EXPECTED_VERSION_MAJOR && VKS_VERSION_MINOR == EXPECTED_VERSION_MINOR &&
                   VKS_VERSION_PATCH == EXPECTED_VERSION_PATCH,
               "the header's version is the project's");
_Static_assert(VKS_VERSION == EXPECTED_VERSION_MAJOR * 10000 + EXPECTED_VERSION_MINOR * 100 + EXPECTED_VERSION_PATCH,
               "VKS_VERSION combines the parts");
_Static_assert(VKS_TRACE == 0 && VKS_TRACE_CMD == 10 && VKS_WARNING == 20 && VKS_NOTE == 30 && VKS_ERROR == 40 &&
                   VKS_FATAL == 50,
               "trace levels");

int main(void) {
  int failures = 0;
  DeviceHandle h = s_CreateVKSFirewire();
  if (ERROR != 0 || WARNING != 3 || FATAL != 5 || GENERAL_FUNCTION_OK != 7 || PROFILE[0] != 'o')
    failures++;
  if (h == NULL || s_SetProfileConfig(h, VKS_PURE_PROFILE) != VKS_ERROR_GENERAL_NOT_CONNECTED)
    failures++;
  if (s_DelDevice(h) != VKS_GENERAL_FUNCTION_OK)
    failures++;
  if (failures != 0)
    fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
