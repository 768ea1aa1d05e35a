#include <cstdio>

#include "platform/MessageBox.h"

namespace vks {

// Linux has no desktop to show a box on: the text goes to standard error.
void ShowSystemMessageBox(const char *pText, const char *pCaption) {
  std::fprintf(stderr, "%s: %s\n", pCaption ? pCaption : "", pText ? pText : "");
}

} // namespace vks
