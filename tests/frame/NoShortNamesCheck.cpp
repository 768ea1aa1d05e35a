// A C++ caller with names of its own that the header's short names would
// take: ERROR as a macro before the header (as some system headers define
// it), WARNING and NOTE as its own constants and PROFILE as its own type.
// With VKS_NO_SHORT_NAMES it builds and sees the VKS_ names only.
#include <cstdio>

#define ERROR 0
#define VKS_NO_SHORT_NAMES
#include "VKS.h"

constexpr int WARNING = 3;
enum Own { NOTE = 4, FATAL = 5 };
struct PROFILE {
  int nPoints;
};

static_assert(VKS_VERSION_MAJOR == EXPECTED_VERSION_MAJOR && VKS_VERSION_MINOR == EXPECTED_VERSION_MINOR &&
                  VKS_VERSION_PATCH == EXPECTED_VERSION_PATCH,
              "the header's version is the project's");
static_assert(VKS_ERROR == 40 && VKS_WARNING == 20 && VKS_PURE_PROFILE == 2, "prefixed names");

int main() {
  int nFailures = 0;
  const PROFILE own{ERROR + WARNING + NOTE};
  if (own.nPoints != 7 || FATAL != 5)
    ++nFailures;
  DeviceHandle h = c_CreateVKSFirewire();
  if (h == nullptr || c_SetProfileConfig(h, VKS_PURE_PROFILE) != VKS_ERROR_GENERAL_NOT_CONNECTED)
    ++nFailures;
  if (c_DelDevice(h) != VKS_GENERAL_FUNCTION_OK)
    ++nFailures;
  if (nFailures != 0)
    std::fprintf(stderr, "%d checks failed\n", nFailures);
  return nFailures == 0 ? 0 : 1;
}
