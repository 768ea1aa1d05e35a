// The port files of the loopback bus are outside input (whatever lies in the
// bus directory): only a plain port number is taken, and a device whose file
// names no listening port is not on the bus.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDirectory.h"
#include "platform/win/bus/CLoopbackBus.h"

namespace vks {
namespace {

struct SPortCase {
  const char *pContent;
  bool bTaken;
  uint16_t nPort;
};

TEST(LoopbackPort, OnlyAPlainPortNumberIsTaken) {
  const SPortCase cases[] = {
      {"40123\n", true, 40123}, {"1", true, 1},        {"65535\r\n", true, 65535},
      {"0\n", false, 0},        {"65536\n", false, 0}, {"123456", false, 0},
      {"", false, 0},           {"\n", false, 0},      {"12a\n", false, 0},
      {"-5\n", false, 0},       {" 80\n", false, 0},   {"99999999999999999999", false, 0},
  };
  CTempDirectory directory;
  for (const SPortCase &test : cases) {
    SCOPED_TRACE(std::string("\"") + test.pContent + "\"");
    directory.Write(std::string("device") + LOOPBACK_PORT_SUFFIX, test.pContent);
    uint16_t nPort = 0;
    EXPECT_EQ(LoopbackPortOf(directory.File("device"), &nPort), test.bTaken);
    if (test.bTaken) {
      EXPECT_EQ(nPort, test.nPort);
    }
  }
  uint16_t nPort = 0;
  EXPECT_FALSE(LoopbackPortOf(directory.File("missing"), &nPort));
}

TEST(LoopbackPort, ADeviceWithoutAListeningPortIsNotPresent) {
  CTempDirectory directory;
  // A port that nobody listens on: the device has left.
  directory.Write(std::string("gone") + LOOPBACK_PORT_SUFFIX, "1\n");
  CLoopbackBus bus;
  EXPECT_FALSE(bus.IsPresent(directory.File("gone")));
  EXPECT_EQ(bus.Request(directory.File("gone"), 0x2220DC, nullptr, 0, nullptr, 0, nullptr), DEVICE_PATH_UNAVAILABLE);
  EXPECT_EQ(bus.OpenTransferChannel(directory.File("gone")), nullptr);
}

} // namespace
} // namespace vks
