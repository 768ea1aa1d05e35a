// Register access with its five attempts, the pause on time-outs and the
// error notification after the last failure.
#include <gtest/gtest.h>

#include "FirewireTestSupport.h"

using namespace vks;

namespace {

constexpr unsigned int ERROR_MESSAGE = 0x8123;
constexpr uintptr_t ERROR_WPARAM = 0x5A5A;

class RegisterAccess : public ConnectedFirewire {
protected:
  void SetUp() override {
    // The base set-up has to come first: it connects m_Firewire, on which the error message is
    // registered below.
    ConnectedFirewire::SetUp();
    m_Window = VKS_CreateMessageWindow();
    ASSERT_NE(nullptr, m_Window);
    ASSERT_EQ(1, m_Firewire.RegisterErrorMsg(ERROR_MESSAGE, m_Window, ERROR_WPARAM));
  }
  void TearDown() override { VKS_DeleteMessageWindow(m_Window); }

  // Takes every waiting message off the window, so a later call sees only what was posted since.
  // The loop ends at the first result other than 1.
  std::vector<VKSMessage> Posted() {
    std::vector<VKSMessage> messages;
    VKSMessage message;
    while (VKS_GetMessage(m_Window, &message, 0) == 1)
      messages.push_back(message);
    return messages;
  }

  VKSWindow m_Window = nullptr;
};

} // namespace

// Only time-outs (121) are tried again, up to five attempts in all; another error ends the access
// at once. The fifth failure gives the busy error and one message whatever its code: after four
// time-outs, error 31 on attempt five is reported as busy, while after two time-outs it ends the
// access on attempt three without a message.
TEST_F(RegisterAccess, RetriesTimeOutsAndReportsTheFifthFailure) {
  struct SCase {
    const char *pWhat;
    // Queued in this order, so {4, 121}, {1, 31} means that attempts one to four time out and the
    // fifth fails with 31.
    std::vector<std::pair<uint32_t, uint32_t>> Failures; // count, error
    int nExpected;
    size_t nAttempts;
    size_t nPosts;
  } cases[] = {
      {"four time-outs, then success", {{4, 121}}, 1, 5, 0},
      {"five time-outs", {{5, 121}}, ERROR_GENERAL_DEVICE_BUSY, 5, 1},
      {"another error first", {{1, 31}}, ERROR_GENERAL_ADDRESS_ACCESS, 1, 0},
      {"two time-outs, then another error", {{2, 121}, {1, 31}}, ERROR_GENERAL_ADDRESS_ACCESS, 3, 0},
      {"four time-outs, then another error", {{4, 121}, {1, 31}}, ERROR_GENERAL_DEVICE_BUSY, 5, 1},
      {"a refused address", {{1, 487}}, ERROR_GENERAL_ADDRESS_ACCESS, 1, 0},
  };
  // Reads and writes must follow the same rules, so each case runs for both.
  for (bool bWrite : {false, true}) {
    for (const SCase &c : cases) {
      const std::string what = std::string(bWrite ? "write: " : "read: ") + c.pWhat;
      // The attempts are counted from the request log, which therefore has to start empty for each
      // case.
      m_Scanner.Driver().ClearRequestLog();
      for (const auto &failure : c.Failures)
        m_Scanner.Driver().FailNextAccesses(failure.first, failure.second);
      uint32_t nValue = 0;
      const int nResult =
          bWrite ? m_Firewire.WriteDWORD(0xF0F00810u, 0x42) : m_Firewire.ReadDWORD(0xF0000410u, &nValue);
      // Failures that an access did not use up would otherwise hit the next case.
      m_Scanner.Driver().ClearAccessFailures();
      EXPECT_EQ(c.nExpected, nResult) << what;
      EXPECT_EQ(c.nAttempts, RegisterRequests(m_Scanner).size()) << what;
      if (nResult == 1 && !bWrite) {
        EXPECT_EQ(0x00C0FFEEu, nValue) << what;
      }
      const std::vector<VKSMessage> posted = Posted();
      // Fatal on a wrong number; Posted has already emptied the window by then, so no message
      // carries over to the next case.
      ASSERT_EQ(c.nPosts, posted.size()) << what;
      for (const VKSMessage &message : posted) {
        EXPECT_EQ(ERROR_MESSAGE, message.Msg);
        EXPECT_EQ(ERROR_WPARAM, message.WParam);
        EXPECT_EQ(ERROR_NOTIFY_FIREWIRE, message.LParam);
      }
    }
  }
}

TEST_F(RegisterAccess, WithoutAWindowTheNotificationIsLost) {
  // Replaces the registration made in SetUp; a null window is accepted.
  ASSERT_EQ(1, m_Firewire.RegisterErrorMsg(ERROR_MESSAGE, nullptr, 0));
  m_Scanner.Driver().FailNextAccesses(5, 121);
  uint32_t nValue = 0;
  EXPECT_EQ(ERROR_GENERAL_DEVICE_BUSY, m_Firewire.ReadDWORD(0xF0000410u, &nValue));
  // Nor does the message go to the window registered before.
  EXPECT_TRUE(Posted().empty());
}

TEST_F(RegisterAccess, DeviceThatVanishesFailsAtOnce) {
  uint32_t nValue = 0;
  // A lost connection is not a time-out: there is no second attempt, and so no fifth failure to
  // report.
  m_Scanner.HangUpNextRequests(1); // gone in the middle of the request
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.ReadDWORD(0xF0000410u, &nValue));
  m_Scanner.Remove(); // gone from the bus
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.ReadDWORD(0xF0000410u, &nValue));
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.WriteDWORD(0xF0F00810u, 1));
  EXPECT_TRUE(Posted().empty());
}

TEST_F(RegisterAccess, ReadsAndWritesReachTheRegister) {
  ASSERT_EQ(1, m_Firewire.WriteDWORD(0xF0F00810u, 0xDEADBEEFu));
  EXPECT_EQ(0xDEADBEEFu, SimRegister(m_Scanner, 0xF0F00810u));
  uint32_t nValue = 0;
  ASSERT_EQ(1, m_Firewire.ReadDWORD(0xF0F00810u, &nValue));
  EXPECT_EQ(0xDEADBEEFu, nValue);
  // With a connected device the missing pointer is what gets reported; compare the unconnected
  // case below.
  EXPECT_EQ(ERROR_GENERAL_POINTER_MISSING, m_Firewire.ReadDWORD(0xF0F00810u, nullptr));
}

TEST(RegisterAccessUnconnected, NotInitialisedComesFirst) {
  CVKS4100Firewire firewire;
  uint32_t nValue = 0;
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.ReadDWORD(0xF0000410u, &nValue));
  // The pointer is null as well, so this result shows that the connection is checked before the
  // pointer.
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.ReadDWORD(0xF0000410u, nullptr));
  EXPECT_EQ(ERROR_GENERAL_NOT_CONNECTED, firewire.WriteDWORD(0xF0F00810u, 1));
}

namespace {

class LongNameLeaf : public ConnectedFirewire {
protected:
  // The base constructor adds the scanner, so the settings must be complete before it runs; the
  // lambda builds them within its argument.
  LongNameLeaf()
      : ConnectedFirewire([] {
          vkssim::SScannerSettings settings;
          settings.NameLeafLength = 40; // the text has 5 quadlets
          return settings;
        }()) {}
};

} // namespace

TEST_F(LongNameLeaf, LeafThatEndsEarlyFailsPastItsEnd) {
  uint32_t nHeader = 0;
  ASSERT_EQ(1, m_Firewire.ReadDWORD(ADDRESS_DEVICE_NAME, &nHeader));
  // The upper 16 bits of the header hold the length, which claims 40 although the text is shorter.
  EXPECT_EQ(40u, nHeader >> 16);
  uint32_t nText = 0;
  // The text starts 12 bytes, or three quadlets, into the leaf.
  EXPECT_EQ(1, m_Firewire.ReadDWORD(ADDRESS_DEVICE_NAME + 12, &nText));
  EXPECT_EQ(0x564B5334u, nText); // "VKS4"
  // Index 4 is the fifth and last text quadlet; index 5 below is the first address past it, still
  // inside the length the header claims.
  EXPECT_EQ(1, m_Firewire.ReadDWORD(ADDRESS_DEVICE_NAME + 12 + 4 * 4, &nText));
  EXPECT_EQ(ERROR_GENERAL_ADDRESS_ACCESS, m_Firewire.ReadDWORD(ADDRESS_DEVICE_NAME + 12 + 4 * 5, &nText));
  // The log was cleared in SetUp and three reads succeeded, so four requests in all leave exactly
  // one for the refused address.
  EXPECT_EQ(1u, RegisterRequests(m_Scanner).size() - 3) << "a refused address is not tried again";
}
