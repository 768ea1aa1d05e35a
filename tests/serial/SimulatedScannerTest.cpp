// Serial scanners of the simulator through the exported functions: port
// listing, connection, resolution, single profiles, error reports and the
// simulator's faults.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SerialScanner.h"
#include "SerialSupport.h"
#include "VKS.h"
#include "common/CollectedProfiles.h"
#include "common/ResolutionChecks.h"
#include "common/WaitFor.h"

namespace {

// Drives the library's exported calls against simulated scanners on mapped COM ports and checks
// both ends: return codes, profile bytes and posted errors on one side, the simulator's registers
// on the other. A test starts a scanner, which maps its path to a port number, then makes a handle
// for that port and connects. Profiles arrive through a callback or are fetched, and errors arrive
// as messages in one window that the handles of a test share. Tests with a table of faults or
// cases take a new port per case, because scanners and handles live until the fixture ends.
constexpr unsigned int ERROR_MESSAGE = 0x0500;

// Faults with one field set.
template <typename Field, typename Value>
vkssim::SSerialFaults With(Field vkssim::SSerialFaults::*pField, Value value) {
  vkssim::SSerialFaults faults;
  // Field and Value are deduced separately, so a plain literal such as 7 converts here to whatever
  // type the member has.
  faults.*pField = value;
  return faults;
}

class SimulatedSerial : public ::testing::Test {
protected:
  void SetUp() override {
    m_hWnd = VKS_CreateMessageWindow();
    // A fatal failure here makes gtest skip the test body, so no handle is registered with a null
    // window.
    ASSERT_NE(m_hWnd, nullptr);
  }
  void TearDown() override {
    // Devices go first: they post errors to m_hWnd and talk to the scanners, so both must still
    // exist while a device is deleted.
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
    VKS_DeleteMessageWindow(m_hWnd);
  }
  // A simulated scanner on COM port nPort.
  vkssim::CSerialScanner &AddScanner(unsigned int nPort, const vkssim::SSerialFaults &faults = {}) {
    m_Scanners.push_back(std::make_unique<vkssim::CSerialScanner>(vkssim::SScannerSettings(), faults));
    std::string error;
    // Must come before Path() is mapped below. EXPECT rather than ASSERT, since gtest's ASSERT
    // macros need a function that returns void.
    EXPECT_TRUE(m_Scanners.back()->Start(&error)) << error;
    // Lies on top of the placeholder that m_Ports gave this port at construction; both settings
    // are undone in reverse order when the fixture ends.
    m_Ports.Assign(nPort, m_Scanners.back()->Path());
    return *m_Scanners.back();
  }
  // A handle for COM port nPort at 57600 baud whose errors go to m_hWnd.
  DeviceHandle NewHandle(unsigned int nPort = 3) {
    DeviceHandle h = s_CreateVKSSerial();
    // Stored before the checks, so that TearDown deletes the device even when one of them fails.
    m_Handles.push_back(h);
    // The 11 comes back as WParam of the posted messages, where NextError compares it.
    EXPECT_EQ(s_RegisterErrorMsg(h, ERROR_MESSAGE, m_hWnd, 11), 1);
    EXPECT_EQ(s_SetDeviceInterface(h, nPort, 57600), 1);
    return h;
  }
  // The next error code posted within nMs; 0 when none came.
  intptr_t NextError(unsigned int nMs = 5000) {
    VKSMessage message{};
    // With nMs 0 this only sees what is already in the queue, so a check that nothing was posted
    // belongs after a call that gives the error time to arrive.
    if (VKS_GetMessage(m_hWnd, &message, nMs) != 1)
      return 0;
    EXPECT_EQ(message.Msg, ERROR_MESSAGE);
    EXPECT_EQ(message.WParam, 11u);
    return message.LParam;
  }
  uint64_t ProfilesReceived(DeviceHandle h) {
    VKSStreamStatistics statistics{};
    EXPECT_EQ(VKS_GetStreamStatistics(h, &statistics), 1);
    return statistics.ProfilesReceived;
  }
  // Reads the simulator's own register, past the library, so a test can tell that a setting really
  // reached the scanner.
  uint32_t Register(vkssim::CSerialScanner &scanner, uint32_t nAddress) {
    uint32_t nValue = 0;
    EXPECT_EQ(scanner.Registers().Read(nAddress, &nValue), 0u);
    return nValue;
  }

  // Members are destroyed in reverse order, so m_Ports restores the environment while the scanners
  // still exist.
  std::vector<std::unique_ptr<vkssim::CSerialScanner>> m_Scanners;
  CComPortMap m_Ports;
  std::vector<DeviceHandle> m_Handles;
  VKSWindow m_hWnd = nullptr;
};

TEST_F(SimulatedSerial, SessionFromConnectToDisconnect) {
  vkssim::CSerialScanner &scanner = AddScanner(3);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  EXPECT_EQ(s_IsSerial(h), 1);
  char name[100] = {};
  ASSERT_EQ(s_GetDeviceName(h, name, sizeof(name), nullptr, 0), 1);
  EXPECT_EQ(std::string(name), vkssim::SScannerSettings().DeviceName);
  ASSERT_NO_FATAL_FAILURE(ExpectResolutionsAfterConnect(h));
  // The mode sits in the top three bits: 0x40000000 >> 29 is 2, the mode in force after a connect.
  EXPECT_EQ(Register(scanner, 0xF0F00604u), 0x40000000u);

  ASSERT_EQ(s_SetFeature(h, FEATURE_FUNCTION_LASERPOWER, 2), 1);
  // Only the low 12 bits are compared, so whatever the register holds above them does not matter.
  EXPECT_EQ(Register(scanner, FEATURE_FUNCTION_LASERPOWER) & 0xFFFu, 2u);
  unsigned int nLaser = 0;
  ASSERT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), 1);
  EXPECT_EQ(nLaser, 2u);
  int nConfig = 0;
  ASSERT_EQ(s_GetProfileConfig(h, &nConfig), 1);
  EXPECT_EQ(nConfig, PURE_PROFILE);

  // 1024 points, the third entry of the table, is mode 4.
  ASSERT_EQ(s_SetResolution(h, 1024), 1);
  // Mode 4 shifted into the top three bits: 4 << 29 is 0x80000000.
  EXPECT_EQ(Register(scanner, 0xF0F00604u), 0x80000000u);
  unsigned int nResolution = 0;
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  EXPECT_EQ(nResolution, 1024u);
  // 300 points is not a resolution the scanner offers, so the call is refused with its own error
  // code.
  EXPECT_EQ(s_SetResolution(h, 300), ERROR_SETTING_RESOLUTION);

  ASSERT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), ERROR_GENERAL_NOT_CONNECTED);
  ASSERT_EQ(s_Connect(h), 1) << "the port is free again after a disconnect";
}

TEST_F(SimulatedSerial, OneProfilePerRequest) {
  AddScanner(3);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  SCollected collected;
  ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &SCollected::Callback, &collected), 1);
  for (unsigned int nResolution : {256u, 1024u}) {
    SCOPED_TRACE(nResolution);
    ASSERT_EQ(s_SetResolution(h, nResolution), 1);
    // Two 16-bit values, X and Z, per point and 16 bytes at the end: 1040 bytes for 256 points,
    // 4112 for 1024.
    const unsigned int nSize = 4 * nResolution + 16;
    std::vector<unsigned char> buffer(nSize);
    // The collector is shared by both rounds, so the wait below counts from here and not from
    // zero.
    const size_t nBefore = collected.Count();
    ASSERT_EQ(s_GetProfile(h), 1);
    ASSERT_TRUE(WaitFor([&] { return collected.Count() == nBefore + 1; }));
    const std::vector<unsigned char> delivered = collected.Last();
    ASSERT_EQ(delivered.size(), nSize);
    EXPECT_EQ(std::vector<unsigned char>(delivered.end() - 16, delivered.end()), std::vector<unsigned char>(16, 0));

    // The refused conversion must not use up the profile: the PURE_PROFILE call below still has to
    // get it.
    EXPECT_EQ(s_GetActualProfile(h, buffer.data(), nSize, QUARTER_PROFILE, nullptr), ERROR_TRANSFER_CANNOT_CONVERT);
    // 99 is a value the call must overwrite; a nLost left untouched would fail the check for 0.
    unsigned int nLost = 99;
    ASSERT_EQ(s_GetActualProfile(h, buffer.data(), nSize, PURE_PROFILE, &nLost), static_cast<int>(nSize));
    EXPECT_EQ(buffer, delivered);
    EXPECT_EQ(nLost, 0u);
    // A successful fetch consumes the profile, so the same call again finds nothing new.
    EXPECT_EQ(s_GetActualProfile(h, buffer.data(), nSize, PURE_PROFILE, &nLost), ERROR_TRANSFER_NO_NEW_PROFILE);
  }
  EXPECT_EQ(NextError(0), 0) << "no error reports";
}

TEST_F(SimulatedSerial, ListingStopsAtTheArraySizeAndLeavesHeldPortsOut) {
  AddScanner(1);
  AddScanner(4);
  AddScanner(7);
  // This handle is set to port 3, which has no scanner, and is not connected; the listing needs
  // neither.
  DeviceHandle h = NewHandle();
  unsigned int ports[3] = {99, 99, 99};
  // Three ports have scanners but the array is said to hold two. The result is the number written,
  // and the third element must keep its 99.
  EXPECT_EQ(s_GetDeviceInterfaces(h, ports, 2), 2);
  EXPECT_EQ(ports[0], 1u);
  EXPECT_EQ(ports[1], 4u);
  EXPECT_EQ(ports[2], 99u);
  EXPECT_EQ(s_GetDeviceInterfaces(h, nullptr, 3), ERROR_GENERAL_POINTER_MISSING);

  ASSERT_EQ(s_SetDeviceInterface(h, 4, 57600), 1);
  ASSERT_EQ(s_Connect(h), 1);
  DeviceHandle other = s_CreateVKSSerial();
  m_Handles.push_back(other);
  // Port 4 is now held by h, so there is room for all that remain and the result is still 2: ports
  // 1 and 7.
  EXPECT_EQ(s_GetDeviceInterfaces(other, ports, 3), 2);
  EXPECT_EQ(ports[0], 1u);
  EXPECT_EQ(ports[1], 7u);
  ASSERT_EQ(s_SetDeviceInterface(other, 4, 57600), 1);
  EXPECT_EQ(s_Connect(other), ERROR_GENERAL_DEVICE_BUSY) << "a held port cannot be connected";
  EXPECT_EQ(s_Disconnect(other), ERROR_GENERAL_NOT_CONNECTED);
}

TEST_F(SimulatedSerial, FaultsOnConnect) {
  struct SCase {
    const char *pName;
    vkssim::SSerialFaults Faults;
    int nResult;
    intptr_t nError; // posted, or 0
  } cases[] = {
      {"garbage before every message", With(&vkssim::SSerialFaults::bGarbage, true), 1, 0},
      {"answers in small pieces", With(&vkssim::SSerialFaults::bSplit, true), 1, 0},
      {"no answer", With(&vkssim::SSerialFaults::bSilent, true), ERROR_GENERAL_DEVICE_BUSY, 0},
      {"unreadable read responses", With(&vkssim::SSerialFaults::bGarbled, true), ERROR_GENERAL_DEVICE_BUSY, 0},
      {"error reports instead of answers", With(&vkssim::SSerialFaults::nErrorCode, 7), ERROR_GENERAL_DEVICE_BUSY, 7},
  };
  unsigned int nPort = 1;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    AddScanner(nPort, c.Faults);
    // The increment comes after the scanner was added, so scanner and handle of a case share one
    // port and the next case gets a fresh one.
    DeviceHandle h = NewHandle(nPort++);
    EXPECT_EQ(s_Connect(h), c.nResult);
    if (c.nError != 0) {
      // The code set in nErrorCode, here 7, arrives as the message's LParam. One message is read;
      // any left over would be the first that a later case sees in the shared window.
      EXPECT_EQ(NextError(), c.nError);
    }
    if (c.nResult != 1) {
      EXPECT_EQ(s_Disconnect(h), ERROR_GENERAL_NOT_CONNECTED) << "a failed connect leaves no connection";
    }
  }
}

TEST_F(SimulatedSerial, FaultsOnProfiles) {
  struct SCase {
    const char *pName;
    vkssim::SSerialFaults Faults;
    size_t nProfiles; // delivered per request
    intptr_t nError;  // posted, or 0
  } cases[] = {
      {"garbage before every message", With(&vkssim::SSerialFaults::bGarbage, true), 1, 0},
      {"frames in small pieces", With(&vkssim::SSerialFaults::bSplit, true), 1, 0},
      {"two frames in one burst", With(&vkssim::SSerialFaults::nBurst, 2), 2, 0},
      {"frames with too many lines", With(&vkssim::SSerialFaults::nLineChange, 2), 0, 1},
      // Dropped when the next message (the register answer below) shows it
      // ended short.
      {"frames with too few lines", With(&vkssim::SSerialFaults::nLineChange, -1), 0, 1},
  };
  unsigned int nPort = 1;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    AddScanner(nPort, c.Faults);
    DeviceHandle h = NewHandle(nPort++);
    ASSERT_EQ(s_Connect(h), 1);
    SCollected collected;
    ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &SCollected::Callback, &collected), 1);
    // One request in each case; the fault decides how many frames come back and whether they are
    // usable.
    ASSERT_EQ(s_GetProfile(h), 1);
    std::vector<unsigned char> buffer(4 * 256 + 16);
    unsigned int nLost = 99;
    if (c.nProfiles > 0) {
      // Waiting for the full count matters for the burst: a fetch after the first frame would
      // return that one and lose nothing.
      ASSERT_TRUE(WaitFor([&] { return collected.Count() == c.nProfiles; }));
      ASSERT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, &nLost), 1040);
      EXPECT_EQ(buffer, collected.Last());
      // Only the newest profile can be fetched, and older unfetched ones count as lost: a burst of
      // 2 gives nLost 1, a single frame 0.
      EXPECT_EQ(nLost, c.nProfiles - 1);
    }
    // Register access goes on after the profile.
    unsigned int nLaser = 0;
    // Has to stay ahead of the NextError check: a frame with too few lines is only found out when
    // this answer arrives, so without it the wait for error 1 would run out.
    EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), 1);
    if (c.nError != 0) {
      EXPECT_EQ(NextError(), c.nError);
      EXPECT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, &nLost), ERROR_TRANSFER_NO_NEW_PROFILE);
    }
    EXPECT_EQ(NextError(0), 0) << "nothing else posted";
    EXPECT_EQ(ProfilesReceived(h), c.nProfiles) << "every profile delivered is counted, and only those";
    // The handle outlives this round but collected does not, so the callback is removed before its
    // user pointer goes stale.
    ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, nullptr, nullptr), 1);
    ASSERT_EQ(s_Disconnect(h), 1);
  }
}

// Profiles are counted received from the connect on.
TEST_F(SimulatedSerial, ProfilesReceivedCountsFromTheConnect) {
  AddScanner(3);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  std::vector<unsigned char> buffer(4 * 256 + 16);
  for (uint64_t nProfile = 1; nProfile <= 3; ++nProfile) {
    ASSERT_EQ(s_GetProfile(h), 1);
    // Polls by fetching: until the profile is there the call returns an error code instead of
    // 1040, and the one success consumes it, so the next round waits for a new profile.
    ASSERT_TRUE(WaitFor([&] { return s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, nullptr) == 1040; }));
    EXPECT_EQ(ProfilesReceived(h), nProfile);
  }
  ASSERT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(ProfilesReceived(h), 3u) << "the last connection's count stays";
  ASSERT_EQ(s_Connect(h), 1);
  // It is the new connect that resets the count, not the disconnect before it.
  EXPECT_EQ(ProfilesReceived(h), 0u);
}

// A port that goes away (unplugged, the scanner hangs up) is told to the
// error window; from then on the calls that need the scanner fail at once
// instead of pretending a request went out, until the caller disconnects.
TEST_F(SimulatedSerial, AVanishedPortIsReportedAndFailsEveryRequest) {
  struct SCase {
    const char *pName;
    bool bProfileWaiting; // a profile arrived before the port went
  } cases[] = {
      {"idle", false},
      {"with a profile not yet fetched", true},
  };
  unsigned int nPort = 1;
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.pName);
    vkssim::CSerialScanner &scanner = AddScanner(nPort);
    DeviceHandle h = NewHandle(nPort++);
    ASSERT_EQ(s_Connect(h), 1);
    std::vector<unsigned char> buffer(4 * 256 + 16);
    if (c.bProfileWaiting) {
      ASSERT_EQ(s_GetProfile(h), 1);
      // Watches the statistics instead of fetching, because a fetch would consume the profile that
      // has to be waiting when the port goes.
      ASSERT_TRUE(WaitFor([&] { return ProfilesReceived(h) == 1; }));
    }
    scanner.Vanish(); // what the simulator does on SIGUSR1
    ASSERT_TRUE(WaitFor([&] { return !scanner.IsPresent(); }));
    // Waiting for the notice also makes sure that the library knows of the loss before the calls
    // below are checked.
    EXPECT_EQ(NextError(), VKS_NOTIFY_SERIAL_PORT_LOST);
    if (c.bProfileWaiting) {
      EXPECT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, nullptr), 1040) << "what came is kept";
    }
    EXPECT_EQ(s_GetProfile(h), ERROR_GENERAL_DEVICE_BUSY);
    // With no profile left the answer is the lost port, not ERROR_TRANSFER_NO_NEW_PROFILE, so a
    // caller that polls does not wait for ever.
    EXPECT_EQ(s_GetActualProfile(h, buffer.data(), 1040, PURE_PROFILE, nullptr), ERROR_GENERAL_DEVICE_BUSY);
    unsigned int nLaser = 0;
    EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), ERROR_GENERAL_DEVICE_BUSY);
    EXPECT_EQ(s_SetFeature(h, FEATURE_FUNCTION_LASERPOWER, 1), ERROR_GENERAL_DEVICE_BUSY);
    EXPECT_EQ(NextError(0), 0) << "told once";
    // Disconnecting succeeds although the port is gone, and turns the error of later calls from
    // busy into not connected.
    EXPECT_EQ(s_Disconnect(h), 1);
    EXPECT_EQ(s_GetProfile(h), ERROR_GENERAL_NOT_CONNECTED);
  }
}

TEST_F(SimulatedSerial, AVanishedPortFailsAccessUntilDisconnect) {
  vkssim::CSerialScanner &scanner = AddScanner(3);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  scanner.Vanish();
  ASSERT_TRUE(WaitFor([&] { return !scanner.IsPresent(); }));
  unsigned int nLaser = 0;
  // Nothing waits for the posted notice here, so this call may run before the library has noticed
  // the loss; it must fail with the same code either way.
  EXPECT_EQ(s_GetFeature(h, FEATURE_FUNCTION_LASERPOWER, &nLaser), ERROR_GENERAL_DEVICE_BUSY);
  EXPECT_EQ(s_Disconnect(h), 1);
  EXPECT_EQ(s_Connect(h), ERROR_GENERAL_DEVICE_BUSY) << "the port is gone";
}

// What a profile callback gets back from calls on its own device.
struct SCallbackCalls {
  DeviceHandle h = nullptr;
  // Set last in the callback and read first by the test. The atomic store and load make the plain
  // int results written before it visible to the test's thread.
  std::atomic<bool> bDone{false};
  int nDisconnect = 0;
  int nSetResolution = 0;
  int nGetActualProfile = 0;
  static void VKS_CDECL Callback(const unsigned char *, unsigned int, void *pUser) {
    auto *pThis = static_cast<SCallbackCalls *>(pUser);
    // Keeps the results of the first delivery should another profile arrive.
    if (pThis->bDone)
      return;
    std::vector<unsigned char> buffer(4 * 256 + 16);
    pThis->nGetActualProfile = s_GetActualProfile(pThis->h, buffer.data(), 1040, PURE_PROFILE, nullptr);
    // Expected to be refused; the call after it relies on the connection still being there, or it
    // would report a different error.
    pThis->nDisconnect = s_Disconnect(pThis->h);
    pThis->nSetResolution = s_SetResolution(pThis->h, 512);
    pThis->bDone = true;
  }
};

TEST_F(SimulatedSerial, ACallbackCannotWaitForItsOwnReader) {
  AddScanner(3);
  DeviceHandle h = NewHandle();
  ASSERT_EQ(s_Connect(h), 1);
  SCallbackCalls calls;
  // Filled in before the callback is registered, since the callback uses it from another thread.
  calls.h = h;
  ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, &SCallbackCalls::Callback, &calls), 1);
  ASSERT_EQ(s_GetProfile(h), 1);
  ASSERT_TRUE(WaitFor([&] { return calls.bDone.load(); }));
  EXPECT_EQ(calls.nGetActualProfile, 1040) << "the profile being delivered can be copied";
  EXPECT_EQ(calls.nDisconnect, ERROR_GENERAL_TRANSFER_ACTIVE) << "closing the port would wait for this thread";
  EXPECT_EQ(calls.nSetResolution, ERROR_GENERAL_DEVICE_BUSY) << "its answer would come on this thread";
  unsigned int nResolution = 0;
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  // Still the resolution from the connect, so the refused change to 512 had no effect.
  EXPECT_EQ(nResolution, 256u);
  ASSERT_EQ(s_RegisterCallback(h, CALLBACK_TYPE_CDECL, nullptr, nullptr), 1);
  // The same call that was refused inside the callback succeeds from the test's own thread.
  EXPECT_EQ(s_Disconnect(h), 1);
}

TEST_F(SimulatedSerial, OperationsOfTheIeee1394ScannerOnlyAreNotAvailable) {
  AddScanner(3);
  DeviceHandle h = NewHandle();
  // Connected first, so that the refusals below come from the kind of scanner and not from a
  // missing connection.
  ASSERT_EQ(s_Connect(h), 1);
  unsigned int nValue = 0, nOther = 0;
  int nCount = 0;
  PartialProfile partial = {};
  EXPECT_EQ(s_IsFirewire(h), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_GetPacketSize(h, &nValue), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_GetBufferCount(h, &nCount), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_GetMinMaxPacketSize(h, &nValue, &nOther), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_GetPartialProfile(h, &partial), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_IsTransferingProfiles(h), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_MultiShot(h, 1), GENERAL_FUNCTION_NOT_AVAILABLE);
  EXPECT_EQ(s_GetProfileContainerSize(h, &nValue, &nOther), GENERAL_FUNCTION_NOT_AVAILABLE);
}

} // namespace
