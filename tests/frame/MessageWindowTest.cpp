/*
 * Tests the message window, a bounded queue that one thread posts to and another reads with a
 * time-out. The first tests stay on a single thread and fix the order of delivery, the refusal of
 * dead windows and the count of dropped messages. The last two delete a window while other threads
 * wait in it or post to it. A deleted handle is used again on purpose in several places, because
 * each function must recognise it and refuse.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "VKS.h"
#include "common/WaitFor.h"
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
  // Both messages have been taken, so this call waits its 10 ms and returns 0, which means a
  // time-out and not an error.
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

TEST(MessageWindow, UnknownWindowsAreRefused) {
  VKSWindow hDeleted = VKS_CreateMessageWindow();
  ASSERT_NE(hDeleted, nullptr);
  ASSERT_TRUE(vks::PostMessageTo(hDeleted, 0x400, 1, 2)); // never to be read
  VKS_DeleteMessageWindow(hDeleted);
  // Zeroed memory that was never a window.
  alignas(VKSMessageWindow) static unsigned char s_Foreign[sizeof(VKSMessageWindow)] = {};
  struct SCase {
    const char *pName;
    VKSWindow hWnd;
  } cases[] = {
      {"no window", nullptr},
      {"deleted window", hDeleted},
      {"never created", reinterpret_cast<VKSWindow>(s_Foreign)},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    // Recognisable contents, because a refused read must leave the caller's message as it was.
    VKSMessage message{0x7777, 3, 4};
    EXPECT_EQ(VKS_GetMessage(c.hWnd, &message, 0), ERROR_GENERAL_POINTER_MISSING);
    // The refusal must not depend on the time-out: a dead window is an error, not an empty one
    // that gives 0 after the wait.
    EXPECT_EQ(VKS_GetMessage(c.hWnd, &message, 10), ERROR_GENERAL_POINTER_MISSING);
    EXPECT_EQ(message.Msg, 0x7777u);
    EXPECT_FALSE(vks::PostMessageTo(c.hWnd, 1, 0, 0));
    EXPECT_EQ(vks::MessageWindowWaiters(c.hWnd), -1);
    uint64_t nDropped = 77;
    EXPECT_EQ(VKS_GetDroppedMessageCount(c.hWnd, &nDropped), ERROR_GENERAL_POINTER_MISSING);
    EXPECT_EQ(nDropped, 77u);
    VKS_DeleteMessageWindow(c.hWnd); // does nothing
  }
}

// A window nobody reads holds at most its capacity: posts beyond it are
// refused and counted, the oldest messages stay, and taking messages makes
// room again.
TEST(MessageWindow, AFullWindowDropsAndCountsTheExcess) {
  struct SCase {
    const char *pName;
    int nExcess;
  } cases[] = {{"one too many", 1}, {"a flood", 3 * VKS_MESSAGE_WINDOW_CAPACITY}};
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    VKSWindow hWnd = VKS_CreateMessageWindow();
    ASSERT_NE(hWnd, nullptr);
    const int nPosts = VKS_MESSAGE_WINDOW_CAPACITY + c.nExcess;
    int nAccepted = 0;
    // The loop index travels as LParam, so that the reads below can tell which messages were kept:
    // 0 up to the capacity minus one.
    for (int i = 0; i < nPosts; ++i)
      nAccepted += vks::PostMessageTo(hWnd, 0x400, 1, i) ? 1 : 0;
    EXPECT_EQ(nAccepted, VKS_MESSAGE_WINDOW_CAPACITY);
    uint64_t nDropped = 0;
    ASSERT_EQ(VKS_GetDroppedMessageCount(hWnd, &nDropped), 1);
    EXPECT_EQ(nDropped, static_cast<uint64_t>(c.nExcess));
    EXPECT_EQ(VKS_GetDroppedMessageCount(hWnd, nullptr), ERROR_GENERAL_POINTER_MISSING);

    VKSMessage message{};
    ASSERT_EQ(VKS_GetMessage(hWnd, &message, 0), 1);
    EXPECT_EQ(message.LParam, 0) << "the oldest message stays";
    // Negative values cannot be confused with the indices posted above. The post of -1 fills the
    // one free place, so -2 is refused and counted as well.
    EXPECT_TRUE(vks::PostMessageTo(hWnd, 0x400, 1, -1)) << "a taken message makes room";
    EXPECT_FALSE(vks::PostMessageTo(hWnd, 0x400, 1, -2));
    // Starts at 1 because message 0 has already been taken.
    for (intptr_t nExpected = 1; nExpected < VKS_MESSAGE_WINDOW_CAPACITY; ++nExpected) {
      ASSERT_EQ(VKS_GetMessage(hWnd, &message, 0), 1);
      ASSERT_EQ(message.LParam, nExpected) << "in the order posted";
    }
    ASSERT_EQ(VKS_GetMessage(hWnd, &message, 0), 1);
    EXPECT_EQ(message.LParam, -1);
    EXPECT_EQ(VKS_GetMessage(hWnd, &message, 0), 0) << "nothing beyond the capacity was kept";
    ASSERT_EQ(VKS_GetDroppedMessageCount(hWnd, &nDropped), 1);
    // The refused -2 adds one to the earlier count, so with an excess of 1 the total is 2.
    EXPECT_EQ(nDropped, static_cast<uint64_t>(c.nExcess) + 1);
    VKS_DeleteMessageWindow(hWnd);
  }
}

// Threads waiting in VKS_GetMessage when the window is deleted return
// ERROR_GENERAL_POINTER_MISSING long before their time-out; the window stays
// valid for them until they have returned (address and thread sanitizers).
TEST(MessageWindow, DeletionWakesEveryWaiter) {
  constexpr int WAITERS = 3;
  // Far longer than the 10 seconds allowed below, so a waiter that returns in time was woken by
  // the deletion and not by its time-out.
  constexpr unsigned int LONG_TIMEOUT_MS = 60000;
  // Repeated because the outcome depends on how the threads happen to interleave.
  for (int nRound = 0; nRound < 20; ++nRound) {
    SCOPED_TRACE(nRound);
    VKSWindow hWnd = VKS_CreateMessageWindow();
    ASSERT_NE(hWnd, nullptr);
    std::vector<std::future<int>> results;
    for (int i = 0; i < WAITERS; ++i)
      results.push_back(std::async(std::launch::async, [hWnd] {
        VKSMessage message{};
        return VKS_GetMessage(hWnd, &message, LONG_TIMEOUT_MS);
      }));
    // The deletion must find all three threads waiting. Without this step a late thread would only
    // meet a handle that is already dead, and the wake-up would go untested.
    EXPECT_TRUE(WaitFor([hWnd] { return vks::MessageWindowWaiters(hWnd) == WAITERS; }));
    VKS_DeleteMessageWindow(hWnd);
    for (std::future<int> &result : results) {
      ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
          << "a waiter still sleeps after the deletion";
      EXPECT_EQ(result.get(), ERROR_GENERAL_POINTER_MISSING);
    }
    EXPECT_EQ(vks::MessageWindowWaiters(hWnd), -1);
  }
}

// Posts racing the deletion are delivered or dropped, never stored in a
// freed window.
TEST(MessageWindow, PostsRacingTheDeletion) {
  for (int nRound = 0; nRound < 20; ++nRound) {
    VKSWindow hWnd = VKS_CreateMessageWindow();
    ASSERT_NE(hWnd, nullptr);
    auto poster = std::async(std::launch::async, [hWnd] {
      int nPosted = 0;
      // The loop ends at the first refused post, which comes from the deletion or from a full
      // window. The upper limit keeps it finite in either case.
      while (nPosted < 1000000 && vks::PostMessageTo(hWnd, 0x400, 0, 0))
        ++nPosted;
      return nPosted;
    });
    VKSMessage message{};
    // Even rounds read nothing, so the window may fill up; odd rounds make up to 100 places free.
    // An empty window may answer 0 here, but while it exists it must not be reported as missing.
    for (int i = 0; i < 100 * (nRound % 2); ++i) // take some on every other round
      EXPECT_NE(VKS_GetMessage(hWnd, &message, 0), ERROR_GENERAL_POINTER_MISSING);
    VKS_DeleteMessageWindow(hWnd);
    ASSERT_EQ(poster.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    poster.get();
    EXPECT_FALSE(vks::PostMessageTo(hWnd, 1, 0, 0));
  }
}

} // namespace
