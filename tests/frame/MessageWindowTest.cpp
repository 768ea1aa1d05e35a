#include <gtest/gtest.h>

#include "VKS.h"
#include "platform/MessageWindow.h"

namespace {

TEST(MessageWindow, DeliversPostsInOrderAndTimesOut) {
  VKSWindow hWnd = VKS_CreateMessageWindow();
  ASSERT_NE(hWnd, nullptr);
  EXPECT_TRUE(vks::PostMessageTo(hWnd, 0x400, 7, ERROR_NOTIFY_FIREWIRE));
  EXPECT_TRUE(vks::PostMessageTo(hWnd, 0x401, 8, ERROR_STOPSAVING));
  VKSMessage message{};
  ASSERT_EQ(VKS_GetMessage(hWnd, &message, 0), 1);
  EXPECT_EQ(message.Msg, 0x400u);
  EXPECT_EQ(message.WParam, 7u);
  EXPECT_EQ(message.LParam, ERROR_NOTIFY_FIREWIRE);
  ASSERT_EQ(VKS_GetMessage(hWnd, &message, 0), 1);
  EXPECT_EQ(message.LParam, ERROR_STOPSAVING);
  EXPECT_EQ(VKS_GetMessage(hWnd, &message, 10), 0);
  EXPECT_EQ(VKS_GetMessage(hWnd, nullptr, 0), ERROR_GENERAL_POINTER_MISSING);
  VKS_DeleteMessageWindow(hWnd);
}

TEST(MessageWindow, PostsToNoWindowOrADeletedOneAreDropped) {
  EXPECT_FALSE(vks::PostMessageTo(nullptr, 1, 0, 0));
  VKSWindow hWnd = VKS_CreateMessageWindow();
  VKS_DeleteMessageWindow(hWnd);
  EXPECT_FALSE(vks::PostMessageTo(hWnd, 1, 0, 0));
  VKS_DeleteMessageWindow(hWnd); // a second delete is harmless
}

} // namespace
