// The Windows forms of the user-facing platform calls: notifications posted
// to a caller's own window (a message-only window here) and read through the
// system's message queue, and the modal message box seen through its seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// The library's headers first: the system's define macros (ERROR) that
// would change their names.
#include "VKS.h"
#include "VKS_legacy.h"
#include "platform/MessageBox.h"
#include "platform/MessageWindow.h"
#include "platform/win/SystemMessageBox.h"

#include <windows.h>

namespace {

// A message-only window of the calling thread, destroyed with the object.
class CMessageOnlyWindow {
public:
  // A failed creation leaves a null handle, which the tests check before they go on. The class
  // name stays registered after the first object, so later windows can be created although
  // registering again fails.
  CMessageOnlyWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VKSTestMessageOnly";
    ::RegisterClassW(&windowClass); // fails harmlessly when registered already
    m_hWnd = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
  }
  ~CMessageOnlyWindow() { Destroy(); }
  // A copy would destroy the same window a second time.
  CMessageOnlyWindow(const CMessageOnlyWindow &) = delete;
  CMessageOnlyWindow &operator=(const CMessageOnlyWindow &) = delete;

  HWND Handle() const { return m_hWnd; }
  VKSWindow AsVKSWindow() const { return reinterpret_cast<VKSWindow>(m_hWnd); }
  // Clearing the handle lets the destructor run after an explicit call without destroying twice.
  // Windows lets only the thread that created a window destroy it.
  void Destroy() {
    if (m_hWnd != nullptr)
      ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }

private:
  HWND m_hWnd = nullptr;
};

// The parameters are as wide as WPARAM and LPARAM, so the extreme values UINTPTR_MAX and
// INTPTR_MIN must arrive uncut.
struct SPost {
  unsigned int Msg;
  uintptr_t WParam;
  intptr_t LParam;
};

TEST(SystemWindow, PostedNotificationsArriveInOrderThroughTheMessageQueue) {
  CMessageOnlyWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  const SPost posts[] = {{WM_APP + 1, 7, ERROR_NOTIFY_FIREWIRE},
                         {WM_APP + 2, UINTPTR_MAX, ERROR_STOPSAVING},
                         {WM_APP, 0, -1234},
                         {WM_USER + 0x100, 11, INTPTR_MIN}};
  // The library posts from its own threads (reader, save, receive).
  std::thread poster([&] {
    for (const SPost &post : posts)
      EXPECT_TRUE(vks::PostMessageTo(window.AsVKSWindow(), post.Msg, post.WParam, post.LParam));
  });
  // After the join the posts are complete. They wait in the queue of this thread, because a
  // window's messages go to the thread that created it, whoever posts them.
  poster.join();
  for (const SPost &post : posts) {
    SCOPED_TRACE(post.Msg);
    MSG message{};
    // GetMessageW returns -1 on an error, so the result is compared with TRUE and not merely
    // tested for being nonzero.
    ASSERT_EQ(::GetMessageW(&message, window.Handle(), 0, 0), TRUE);
    EXPECT_EQ(message.hwnd, window.Handle());
    EXPECT_EQ(message.message, post.Msg);
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(post.WParam));
    EXPECT_EQ(message.lParam, static_cast<LPARAM>(post.LParam));
  }
  MSG extra{};
  // PeekMessageW returns at once when the queue is empty, where GetMessageW would wait.
  EXPECT_FALSE(::PeekMessageW(&extra, window.Handle(), 0, 0, PM_REMOVE)) << "each post arrives once";

  // A window that is gone takes nothing.
  window.Destroy();
  // Destroy has set the handle in window to null. A second window, destroyed at the end of the
  // block, supplies a handle that is stale but not null.
  HWND hGone = nullptr;
  {
    CMessageOnlyWindow other;
    hGone = other.Handle();
  }
  EXPECT_FALSE(vks::PostMessageTo(reinterpret_cast<VKSWindow>(hGone), WM_APP, 1, 2));
}

// Posts one message to each kind of window and reads both queues until they are empty, so a
// message that strayed into the other queue would show.
TEST(SystemWindow, LibraryWindowsAndSystemWindowsLiveSideBySide) {
  CMessageOnlyWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  VKSWindow hLibrary = VKS_CreateMessageWindow();
  ASSERT_NE(hLibrary, nullptr);
  ASSERT_TRUE(vks::PostMessageTo(hLibrary, WM_APP + 5, 1, 2));
  ASSERT_TRUE(vks::PostMessageTo(window.AsVKSWindow(), WM_APP + 6, 3, 4));

  VKSMessage fromLibrary{};
  ASSERT_EQ(VKS_GetMessage(hLibrary, &fromLibrary, 0), 1);
  EXPECT_EQ(fromLibrary.Msg, static_cast<unsigned int>(WM_APP + 5));
  EXPECT_EQ(VKS_GetMessage(hLibrary, &fromLibrary, 0), 0) << "the system window's post stays out of it";
  MSG fromSystem{};
  ASSERT_TRUE(::PeekMessageW(&fromSystem, window.Handle(), 0, 0, PM_REMOVE));
  EXPECT_EQ(fromSystem.message, static_cast<UINT>(WM_APP + 6));
  EXPECT_FALSE(::PeekMessageW(&fromSystem, window.Handle(), 0, 0, PM_REMOVE))
      << "the library window's post stays out of the system queue";

  // A device takes a system window as its error window.
  DeviceHandle h = s_CreateVKSSerial();
  ASSERT_NE(h, nullptr);
  // Registering needs neither an interface nor a connection: the device has just been created.
  EXPECT_EQ(s_RegisterErrorMsg(h, WM_APP + 7, window.AsVKSWindow(), 9), 1);
  s_DelDevice(h);
  VKS_DeleteMessageWindow(hLibrary);
}

// What the seam saw of every box, and the answer it gives.
struct SBoxes {
  struct SBox {
    std::wstring Text;
    std::wstring Caption;
    unsigned int nType;
  };
  // Static, because the seam takes a plain function pointer, which cannot carry an object along.
  static std::vector<SBox> s_Shown;
  static int s_nAnswer;
  // Stands in for the system's box. The texts are copied into the record, so they can be checked
  // after the caller's buffers are gone.
  static int Show(const wchar_t *pText, const wchar_t *pCaption, unsigned int nType) {
    s_Shown.push_back({pText, pCaption, nType});
    return s_nAnswer;
  }
};
std::vector<SBoxes::SBox> SBoxes::s_Shown;
int SBoxes::s_nAnswer = IDOK;

// Puts SBoxes::Show in place of the system's box for the length of a test, so no real box waits
// for a click.
class SystemMessageBox : public ::testing::Test {
protected:
  void SetUp() override {
    // The static records outlive a test and would otherwise count towards the next one.
    SBoxes::s_Shown.clear();
    SBoxes::s_nAnswer = IDOK;
    m_pPrevious = vks::win::SetSystemMessageBoxFunction(&SBoxes::Show);
  }
  void TearDown() override {
    vks::win::SetSystemMessageBoxFunction(m_pPrevious);
    // A hook may refer to local variables of the test body, which are gone by now, so it must not
    // stay set.
    vks::SetMessageBoxHook(nullptr);
  }
  vks::win::SystemMessageBoxFunction m_pPrevious = nullptr;
};

TEST_F(SystemMessageBox, OneOkButtonModalWithTheTextInUtf16) {
  // The literal with the euro sign is split after \x9F because a hexadecimal escape takes in all
  // hex digits that follow, and the e would become part of it. The lone byte 0xFF is not valid
  // UTF-8 and comes out as U+00FF.
  struct SCase {
    const char *pText;
    const char *pCaption;
    const wchar_t *pWideText;
    const wchar_t *pWideCaption;
  } cases[] = {
      {"You must recompile the programm to use the new VKS.dll format!", "Error",
       L"You must recompile the programm to use the new VKS.dll format!", L"Error"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "\xC3\x84rger", L"Gr\u00FC\u00DFe \u20AC", L"\u00C4rger"},
      // Bytes that are no UTF-8 are shown one character each, not dropped.
      {"bad \xFF byte", "", L"bad \u00FF byte", L""},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pText);
    // Emptied for each row, since exactly one box is expected per call.
    SBoxes::s_Shown.clear();
    SBoxes::s_nAnswer = IDOK;
    testing::internal::CaptureStderr();
    vks::ShowMessageBox(c.pText, c.pCaption);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a shown box writes nothing else";
    ASSERT_EQ(SBoxes::s_Shown.size(), 1u);
    const SBoxes::SBox &box = SBoxes::s_Shown[0];
    EXPECT_EQ(box.Text, c.pWideText);
    EXPECT_EQ(box.Caption, c.pWideCaption);
    // The type packs several choices into one number. The masks pick out buttons and modality,
    // which leaves other flags, such as an icon, unchecked.
    EXPECT_EQ(box.nType & MB_TYPEMASK, static_cast<unsigned int>(MB_OK)) << "one OK button";
    EXPECT_EQ(box.nType & MB_MODEMASK, static_cast<unsigned int>(MB_TASKMODAL));
  }
}

// An answer of 0 is how the system's message box reports failure. The box is still tried once,
// then the text goes to standard error as caption, colon and text.
TEST_F(SystemMessageBox, ABoxThatCannotBeShownGoesToStandardError) {
  SBoxes::s_nAnswer = 0;
  testing::internal::CaptureStderr();
  vks::ShowMessageBox("no desktop", "Error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: no desktop\n");
  EXPECT_EQ(SBoxes::s_Shown.size(), 1u);
}

// The legacy creation functions return no device and show a message instead. With a hook set, the
// second call reaches the hook alone, so the count of boxes stays at 1.
TEST_F(SystemMessageBox, TheLegacyCreationShowsItAndTheHookReplacesIt) {
  EXPECT_EQ(CreateVKSSerial(), nullptr);
  ASSERT_EQ(SBoxes::s_Shown.size(), 1u);
  EXPECT_EQ(SBoxes::s_Shown[0].Caption, L"Error");

  std::vector<std::string> hooked;
  vks::SetMessageBoxHook([&](const char *pText, const char *) { hooked.emplace_back(pText); });
  EXPECT_EQ(CreateVKSFirewire(), nullptr);
  EXPECT_EQ(hooked.size(), 1u);
  EXPECT_EQ(SBoxes::s_Shown.size(), 1u) << "the hook stands in for the system's box";
}

} // namespace
