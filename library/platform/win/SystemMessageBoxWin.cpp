#include <atomic>
#include <cstdio>
#include <string>

#include <windows.h>

#include "platform/MessageBox.h"
#include "platform/win/SystemMessageBox.h"
#include "platform/win/WinText.h"

namespace vks {

namespace {

int ShowOnDesktop(const wchar_t *pText, const wchar_t *pCaption, unsigned int nType) {
  return ::MessageBoxW(nullptr, pText, pCaption, nType);
}

std::atomic<win::SystemMessageBoxFunction> g_pShow{&ShowOnDesktop};

// The UTF-16 form of a text for the box; bytes that are no UTF-8 are shown
// as they are (one character each) rather than losing the whole text.
std::wstring BoxText(const char *pText) {
  if (pText == nullptr)
    return std::wstring();
  std::wstring wide = win::Widen(pText);
  if (wide.empty())
    for (const char *p = pText; *p != '\0'; ++p)
      wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return wide;
}

} // namespace

namespace win {

SystemMessageBoxFunction SetSystemMessageBoxFunction(SystemMessageBoxFunction pFunction) {
  return g_pShow.exchange(pFunction != nullptr ? pFunction : &ShowOnDesktop);
}

} // namespace win

// A task-modal box with one OK button, in front of the caller's windows.
void ShowSystemMessageBox(const char *pText, const char *pCaption) {
  const std::wstring text = BoxText(pText);
  const std::wstring caption = BoxText(pCaption);
  const int nAnswer =
      g_pShow.load()(text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  // No desktop to show it on (a service, a session without one): the text
  // is not lost but goes to standard error, as on Linux.
  if (nAnswer == 0)
    std::fprintf(stderr, "%s: %s\n", pCaption ? pCaption : "", pText ? pText : "");
}

} // namespace vks
