/*
 * Checks the older C interface at three levels. The first tests call the vks::legacy functions on
 * a scripted device, so that a chosen result code can be fed in and the arguments that reach the
 * device inspected. The trigger tests use a connected fake whose registers they set and read back
 * directly. The last group calls the exported functions through handles from the device table, on
 * devices that are never connected, and reads profiles from a small recording written by the
 * fixture. Its fixture deletes the tracked devices and the recording even after a failed
 * assertion.
 */
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeRegisterDevice.h"
#include "VKS.h"
#include "VKS_legacy.h"
#include "frame/LegacyExports.h"
#include "platform/MessageBox.h"

namespace {

using vks_test::FakeRegisterDevice;

// A device whose transfer operations record their arguments and answer with
// a result the test chooses.
class ScriptedDevice : public FakeRegisterDevice {
public:
  // Returned by each operation overridden here except IsFirewire, which answers from m_bFirewire.
  int m_nResult = 1;
  // Decides which way vks::legacy::GetProfile goes: TransferProfiles when true, the device's own
  // GetProfile when false.
  bool m_bFirewire = true;
  std::vector<int> m_BufferCounts;
  std::vector<std::pair<int, bool>> m_Transfers;
  int m_nGetProfileCalls = 0;
  // Arguments of one start call. The name is held as a string of its own, so it can still be
  // compared after the caller's pointer has gone.
  struct CmmStart {
    unsigned int cmmTrigger;
    int TransferProfileType;
    unsigned int nProfilesForerun;
    std::string filename;
    int FileType;
    unsigned int nTimeout;
  };
  std::vector<CmmStart> m_CmmStarts;
  std::vector<std::pair<bool, unsigned int>> m_CmmStops;

  int SetBufferCount(int Value) override {
    m_BufferCounts.push_back(Value);
    return m_nResult;
  }
  int SetPartialProfile(PartialProfile *pPartialProfile) override {
    // The base class keeps the window in m_PartialProfileCalls, which the test reads. Its own
    // result is dropped in favour of the scripted one.
    FakeRegisterDevice::SetPartialProfile(pPartialProfile);
    return m_nResult;
  }
  int IsFirewire() override { return m_bFirewire ? 1 : 0; }
  int TransferProfiles(int TransferProfileType, bool bEnable) override {
    m_Transfers.emplace_back(TransferProfileType, bEnable);
    return m_nResult;
  }
  int GetProfile() override {
    ++m_nGetProfileCalls;
    return m_nResult;
  }
  // Neither the buffer nor the counter is touched, so only the conversion of the result can be
  // tested with this override.
  int GetActualProfile(unsigned char *, unsigned int, int, unsigned int *) override { return m_nResult; }
  int StartTransmissionAndCmmTrigger(unsigned int cmmTrigger, int TransferProfileType, unsigned int nProfilesForerun,
                                     const char *pFilename, int FileType, unsigned int nTimeout) override {
    m_CmmStarts.push_back(
        {cmmTrigger, TransferProfileType, nProfilesForerun, pFilename ? pFilename : "<none>", FileType, nTimeout});
    return m_nResult;
  }
  int StopTransmissionAndCmmTrigger(bool bCmmTriggerPolarity, unsigned int nTimeout) override {
    m_CmmStops.emplace_back(bCmmTriggerPolarity, nTimeout);
    return m_nResult;
  }
};

// nOperation is what the device operation returns, nLegacy what the older function must make of
// it.
struct ResultCase {
  int nOperation;
  int nLegacy;
};

TEST(LegacyOperations, SetBufferCountAsksForTwoInsteadOfOne) {
  // The first number is what the caller passes, the second what the device must receive. Only 1 is
  // changed; 0, -1 and 100 arrive as they are, so the older function hands even these on for the
  // device to judge.
  const std::pair<int, int> kCases[] = {{1, 2}, {0, 0}, {2, 2}, {-1, -1}, {100, 100}};
  for (const auto &c : kCases) {
    ScriptedDevice device;
    vks::legacy::SetBufferCount(device, c.first);
    // Stops the test here when nothing was recorded, because the next line reads element 0.
    ASSERT_EQ(device.m_BufferCounts.size(), 1u);
    EXPECT_EQ(device.m_BufferCounts[0], c.second) << "Value " << c.first;
  }
}

TEST(LegacyOperations, SetPartialProfileCodes) {
  // Seven errors are renumbered from -1 to -7. A result outside that list goes through as it is,
  // so a caller can still meet codes such as -356.
  const ResultCase kCases[] = {
      {ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE, -1},
      {ERROR_PARTIAL_NOT_PARTIAL_CONFIG, -2},
      {ERROR_PARTIAL_POINT_DATA_TOO_HIGH, -3},
      {ERROR_PARTIAL_POINT_COUNT_TOO_HIGH, -4},
      {ERROR_PARTIAL_ZERO, -5},
      {ERROR_PARTIAL_POINT_UNIT, -6},
      {ERROR_PARTIAL_DATA_UNIT, -7},
      // everything else unchanged
      {1, 1},
      {0, 0},
      {ERROR_GENERAL_NOT_CONNECTED, ERROR_GENERAL_NOT_CONNECTED},
      {ERROR_GENERAL_WHILE_LOAD_PROFILE, ERROR_GENERAL_WHILE_LOAD_PROFILE},
      {-356, -356},
  };
  for (const ResultCase &c : kCases) {
    ScriptedDevice device;
    device.m_nResult = c.nOperation;
    // The four numbers all differ, so two exchanged fields would show in the checks below. The
    // window must reach the device exactly once whatever the result is.
    EXPECT_EQ(vks::legacy::SetPartialProfile(device, 3, 8, 200, 16), c.nLegacy) << "operation " << c.nOperation;
    ASSERT_EQ(device.m_PartialProfileCalls.size(), 1u);
    const PartialProfile &p = device.m_PartialProfileCalls[0];
    EXPECT_EQ(p.StartPoint, 3u);
    EXPECT_EQ(p.StartPointData, 8u);
    EXPECT_EQ(p.PointCount, 200u);
    EXPECT_EQ(p.PointDataWidth, 16u);
  }
}

TEST(LegacyOperations, CmmTriggerCodes) {
  // Unlike SetPartialProfile, an unlisted result is not passed through: 0, -403 and even "not
  // connected" all become 1. A 1 from the older function therefore does not prove that the start
  // succeeded.
  const ResultCase kStart[] = {
      {ERROR_CMM_ZERO_DIVISOR, -1},
      {ERROR_GENERAL_DEVICE_BUSY, -2},
      {ERROR_CMM_NO_PROFILES, -3},
      {ERROR_CMM_NOT_ENOUGH_TRIGGERED, -4},
      // any other outcome, success or error, is 1
      {1, 1},
      {0, 1},
      {ERROR_GENERAL_NOT_CONNECTED, 1},
      {ERROR_GENERAL_TRANSFER_ACTIVE, 1},
      {-403, 1},
  };
  for (const ResultCase &c : kStart) {
    ScriptedDevice device;
    device.m_nResult = c.nOperation;
    // The older call has no transfer type or file type. The legacy layer must add
    // CONTINUOUS_TRANSFER and FILE_TYPE_VKS itself, as checked below.
    EXPECT_EQ(vks::legacy::StartTransmissionAndCmmTrigger(device, 5, 7, "scan.vks", 300), c.nLegacy)
        << "start, operation " << c.nOperation;
    ASSERT_EQ(device.m_CmmStarts.size(), 1u);
    const ScriptedDevice::CmmStart &s = device.m_CmmStarts[0];
    EXPECT_EQ(s.cmmTrigger, 5u);
    EXPECT_EQ(s.TransferProfileType, CONTINUOUS_TRANSFER);
    EXPECT_EQ(s.nProfilesForerun, 7u);
    EXPECT_EQ(s.filename, "scan.vks");
    EXPECT_EQ(s.FileType, FILE_TYPE_VKS);
    EXPECT_EQ(s.nTimeout, 300u);
  }
  // Stopping has a table of its own: a busy device is -1 here but -2 on start, while
  // ERROR_CMM_ZERO_DIVISOR, which is -1 on start, becomes 1.
  const ResultCase kStop[] = {
      {ERROR_GENERAL_DEVICE_BUSY, -1}, {ERROR_CMM_NO_PROFILES, -3},         {1, 1},     {0, 1},
      {ERROR_CMM_ZERO_DIVISOR, 1},     {ERROR_CMM_NOT_ENOUGH_TRIGGERED, 1}, {-1001, 1},
  };
  for (const ResultCase &c : kStop) {
    ScriptedDevice device;
    device.m_nResult = c.nOperation;
    EXPECT_EQ(vks::legacy::StopTransmissionAndCmmTrigger(device, 2, 40), c.nLegacy)
        << "stop, operation " << c.nOperation;
    ASSERT_EQ(device.m_CmmStops.size(), 1u);
    EXPECT_TRUE(device.m_CmmStops[0].first) << "any nonzero polarity is true";
    EXPECT_EQ(device.m_CmmStops[0].second, 40u);
  }
}

TEST(LegacyOperations, ModuleResultCodes) {
  // Other results pass unchanged, so a positive result such as 12 survives. None of the mapped
  // errors becomes -2; the numbering goes from -1 to -3.
  const ResultCase kCases[] = {
      {ERROR_RESULT_NO_PROFILE, -1},
      {ERROR_RESULT_NOT_DIVISIBLE, -3},
      {ERROR_RESULT_NOT_FOUND, -4},
      {ERROR_RESULT_BUFFER_TOO_SMALL, -5},
      {ERROR_RESULT_WRONG_SIZE, -6},
      {12, 12},
      {0, 0},
      {ERROR_GENERAL_POINTER_MISSING, ERROR_GENERAL_POINTER_MISSING},
      {-205, -205},
  };
  for (const ResultCase &c : kCases)
    EXPECT_EQ(vks::legacy::ModuleResultCode(c.nOperation), c.nLegacy) << "operation " << c.nOperation;
}

TEST(LegacyOperations, GetProfileStartsTransfersOnlyOnIeee1394) {
  // With the default result 1, the value 7 must arrive as true and 0 as false, in that order.
  ScriptedDevice firewire;
  EXPECT_EQ(vks::legacy::GetProfile(firewire, 7), 1);
  EXPECT_EQ(vks::legacy::GetProfile(firewire, 0), 1);
  const std::vector<std::pair<int, bool>> kExpected = {{CONTINUOUS_TRANSFER, true}, {CONTINUOUS_TRANSFER, false}};
  EXPECT_EQ(firewire.m_Transfers, kExpected);
  // On this path the device's own GetProfile must stay unused, since the request has already
  // become a transfer start or stop.
  EXPECT_EQ(firewire.m_nGetProfileCalls, 0);

  ScriptedDevice serial;
  // Without IEEE 1394 the call goes to the device's GetProfile and its result comes back unmapped,
  // errors included.
  serial.m_bFirewire = false;
  serial.m_nResult = ERROR_GENERAL_NOT_CONNECTED;
  EXPECT_EQ(vks::legacy::GetProfile(serial, 1), ERROR_GENERAL_NOT_CONNECTED);
  EXPECT_TRUE(serial.m_Transfers.empty());
  EXPECT_EQ(serial.m_nGetProfileCalls, 1);
}

TEST(LegacyOperations, GetActualProfileTurnsEveryErrorIntoZero) {
  // Positive results are kept, such as 1040 for a record of 256 * 4 + 16 bytes. An error becomes
  // 0, so a caller cannot tell it from a plain 0.
  const ResultCase kCases[] = {{1040, 1040},
                               {1, 1},
                               {0, 0},
                               {ERROR_TRANSFER_NO_NEW_PROFILE, 0},
                               {ERROR_TRANSFER_END_OF_FILE, 0},
                               {ERROR_GENERAL_POINTER_MISSING, 0}};
  for (const ResultCase &c : kCases) {
    ScriptedDevice device;
    device.m_nResult = c.nOperation;
    unsigned char buffer[16];
    EXPECT_EQ(vks::legacy::GetActualProfile(device, buffer, sizeof buffer, PROFILE, nullptr), c.nLegacy)
        << "operation " << c.nOperation;
  }
}

// The trigger register of a connected device, its inquiry giving the mask 0xFFF.
class LegacyTrigger : public ::testing::Test {
protected:
  // A failed assertion in SetUp keeps the test body from running, so the trigger tests can rely on
  // the connection.
  void SetUp() override {
    m_Device.SetUpScanner("SCANNER-25 v10-11", 0x00080000u, 0); // bit 19: 0xF0F00830
    ASSERT_EQ(m_Device.Connect(), 1);
  }
  FakeRegisterDevice m_Device;
};

TEST_F(LegacyTrigger, GetTriggerIsTrueWhenTheTriggerBitIsClear) {
  // The trigger bit is 0x02000000 and its sense is inverted: set reads as 0, clear as 1. In
  // 0xFDFFFFFF each other bit is set and the answer is still 1, so those bits have no influence.
  const std::pair<uint32_t, unsigned int> kCases[] = {
      {0x00000000u, 1}, {0x00000ABCu, 1}, {0x02000000u, 0}, {0x02000ABCu, 0}, {0xFDFFFFFFu, 1}};
  for (const auto &c : kCases) {
    m_Device.m_Registers[FEATURE_FUNCTION_TRIGGER] = c.first;
    // 77 is neither of the two possible answers, so an output that was not written would show.
    unsigned int nValue = 77;
    EXPECT_EQ(vks::legacy::GetTrigger(m_Device, &nValue), 1);
    EXPECT_EQ(nValue, c.second) << std::hex << "register 0x" << c.first;
  }
}

TEST_F(LegacyTrigger, SetTriggerChangesOnlyTheTriggerBit) {
  // The low bits 0xABC must survive the change. For example 0x02000ABC with bValue 1 loses only
  // the trigger bit and becomes 0x00000ABC. The value 5 counts as true just like 1, and a bit that
  // is already set stays set.
  const struct {
    uint32_t nBefore;
    unsigned int bValue;
    uint32_t nAfter;
  } kCases[] = {
      {0x02000ABCu, 1, 0x00000ABCu},
      {0x00000ABCu, 0, 0x02000ABCu},
      {0x00000ABCu, 5, 0x00000ABCu},
      {0x02000000u, 0, 0x02000000u},
  };
  for (const auto &c : kCases) {
    m_Device.m_Registers[FEATURE_FUNCTION_TRIGGER] = c.nBefore;
    EXPECT_EQ(vks::legacy::SetTrigger(m_Device, c.bValue), 1);
    EXPECT_EQ(m_Device.m_Registers[FEATURE_FUNCTION_TRIGGER], c.nAfter)
        << std::hex << "before 0x" << c.nBefore << ", bValue " << c.bValue;
  }
}

TEST_F(LegacyTrigger, SetTriggerWritesNothingWhenTheReadFails) {
  // With its entry gone, the register can no longer be read, and SetTrigger has no old value into
  // which it could merge the bit.
  m_Device.m_Registers.erase(FEATURE_FUNCTION_TRIGGER);
  // Emptied after the setup, so that a write found below can only come from SetTrigger.
  m_Device.m_Writes.clear();
  EXPECT_EQ(vks::legacy::SetTrigger(m_Device, 1), ERROR_GENERAL_ADDRESS_ACCESS);
  EXPECT_TRUE(m_Device.m_Writes.empty());
}

// The exports themselves, on devices of the table.
class LegacyExports : public ::testing::Test {
protected:
  void TearDown() override {
    // The hook set by a test may refer to that test's local variables, which are gone by now, so
    // it must not outlive the test.
    vks::SetMessageBoxHook(nullptr);
    for (DeviceHandle h : m_Handles)
      s_DelDevice(h);
    if (!m_File.empty())
      std::remove(m_File.c_str());
  }
  // Returns the handle, so that a creation can be wrapped in the call. Handles that a test deletes
  // itself are not tracked.
  DeviceHandle Track(DeviceHandle h) {
    m_Handles.push_back(h);
    return h;
  }
  // A native recording of PURE_PROFILE, 256 points of 4 bytes from start
  // point data 4, scanner type 1; record i is filled with the byte 0x11 * (i + 1).
  std::string WriteRecording(int nRecords) {
    m_File = ::testing::TempDir() + "legacy_" + std::to_string(getpid()) + ".vks";
    FILE *pFile = std::fopen(m_File.c_str(), "wb");
    if (pFile == nullptr)
      return std::string();
    const unsigned char header[] = {0x80, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x04, 0x00};
    std::fwrite(header, 1, sizeof header, pFile);
    for (int i = 0; i < nRecords; ++i) {
      const std::vector<unsigned char> record(kRecordSize, static_cast<unsigned char>(0x11 * (i + 1)));
      std::fwrite(record.data(), 1, record.size(), pFile);
    }
    std::fclose(pFile);
    return m_File;
  }
  // 256 points of 4 bytes and 16 further bytes give 1040, the exact count a successful read
  // returns.
  static constexpr unsigned int kRecordSize = 256 * 4 + 16;
  std::vector<DeviceHandle> m_Handles;
  std::string m_File;
};

TEST_F(LegacyExports, CreationShowsTheMessageBoxEveryTimeAndReturnsZero) {
  std::vector<std::pair<std::string, std::string>> boxes;
  // Collects the texts in a local vector captured by reference; TearDown takes the hook away
  // again.
  vks::SetMessageBoxHook([&](const char *pText, const char *pCaption) { boxes.emplace_back(pText, pCaption); });
  EXPECT_EQ(CreateVKSSerial(), nullptr);
  EXPECT_EQ(CreateVKSSerial(), nullptr);
  EXPECT_EQ(CreateVKSFirewire(), nullptr);
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto &box : boxes) {
    EXPECT_EQ(box.first, "You must recompile the programm to use the new VKS.dll format!");
    EXPECT_EQ(box.second, "Error");
  }
}

TEST_F(LegacyExports, UnknownHandlesGiveFalseOrZero) {
  // A live device keeps the table non-empty, so DelDevice really looks.
  Track(s_CreateVKSFirewire());
  DeviceHandle hDeleted = s_CreateVKSSerial();
  ASSERT_EQ(s_DelDevice(hDeleted), 1);
  int nDummy = 0;
  // Three ways for a handle to be dead: null, once valid but deleted, and the address of a
  // variable that was never a device. The exports must look a handle up rather than follow the
  // pointer.
  const DeviceHandle kBad[] = {nullptr, hDeleted, &nDummy};
  for (DeviceHandle h : kBad) {
    unsigned int nValue = 4711, nPoints = 4711;
    unsigned char buffer[kRecordSize];
    EXPECT_FALSE(IsSerial(h));
    EXPECT_FALSE(DelDevice(h));
    EXPECT_FALSE(GetTrigger(h, &nValue));
    EXPECT_FALSE(SetBufferCount(h, 1));
    EXPECT_FALSE(LoadProfiles(h, "missing.vks", &nPoints, nullptr));
    EXPECT_EQ(nValue, 4711u);
    EXPECT_EQ(nPoints, 4711u);
    // From here on the functions return numbers, and 0 stands for the unknown handle where the
    // ones above return false.
    EXPECT_EQ(GetDeviceInterfaces(h, &nValue, 1), 0);
    EXPECT_EQ(GetActualProfile(h, buffer, sizeof buffer, PURE_PROFILE), 0);
    EXPECT_EQ(SetPartialProfile(h, 0, 0, 0, 0), 0);
    EXPECT_EQ(ConvertProfile2ModuleResult(h, buffer, sizeof buffer, buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(StartTransmissionAndCmmTrigger(h, 1, 0, 10), 0) << "not the 1 of a live device";
    EXPECT_EQ(StopTransmissionAndCmmTrigger(h, 1, 10), 0);
  }
}

TEST_F(LegacyExports, UnconnectedDevice) {
  DeviceHandle h = Track(s_CreateVKSFirewire());
  EXPECT_TRUE(IsFirewire(h));
  EXPECT_FALSE(IsSerial(h));
  // Not connected is not one of the four mapped results.
  EXPECT_LT(s_StartTransmissionAndCmmTrigger(h, 1, CONTINUOUS_TRANSFER, 0, nullptr, FILE_TYPE_VKS, 10), 0);
  // The native call above fails with a negative code, yet the older one reports 1 for the same
  // state.
  EXPECT_EQ(StartTransmissionAndCmmTrigger(h, 1, 0, 10), 1);
  EXPECT_EQ(StartTransmissionAndCmmTrigger_2(h, 1, 0, "unused.vks", 10), 1);
  // No shot transfer running.
  EXPECT_EQ(s_MultiShot(h, 1), ERROR_TRANSFER_NO_SHOT_MODE);
  // The native shot call gives a specific error here; the older function can only say false.
  EXPECT_FALSE(OneShot(h));
  unsigned int nValue = 0;
  EXPECT_FALSE(GetSerialNr(h, &nValue));
  EXPECT_FALSE(GetLargePictures(h, &nValue));
  EXPECT_FALSE(SetLargePictures(h, 1));
}

TEST_F(LegacyExports, ModuleResultErrorsBecomeSmallCodes) {
  DeviceHandle h = Track(s_CreateVKSFirewire());
  std::vector<unsigned char> profile(64 * 4 + 16);
  unsigned char result[16];
  // Differs from the next window only in its second value, 6 instead of 0. That alone turns the
  // request into the -3 of ERROR_RESULT_NOT_DIVISIBLE.
  PartialProfile oddWindow = {0, 6, 4, 64};
  PartialProfile window = {0, 0, 4, 64};
  EXPECT_EQ(ConvertProfile2ModuleResult(h, nullptr, 0, result, sizeof result, &window), -1);
  EXPECT_EQ(ConvertProfile2ModuleResult(h, profile.data(), static_cast<unsigned int>(profile.size()), result,
                                        sizeof result, &oddWindow),
            -3);
  // A missing result buffer is a general error outside the mapped ones, so its native code comes
  // through unchanged.
  EXPECT_EQ(ConvertProfile2ModuleResult(h, profile.data(), static_cast<unsigned int>(profile.size()), nullptr,
                                        sizeof result, &window),
            ERROR_GENERAL_POINTER_MISSING);
}

TEST_F(LegacyExports, GetActualProfileEndsTheLoadingAtEndOfFile) {
  const std::string file = WriteRecording(2);
  ASSERT_FALSE(file.empty());
  DeviceHandle h = Track(s_CreateVKSFirewire());
  unsigned int nPoints = 0;
  int nConfig = 0;
  ASSERT_TRUE(LoadProfiles(h, file.c_str(), &nPoints, &nConfig));
  EXPECT_EQ(nPoints, 256u);
  EXPECT_EQ(nConfig, PURE_PROFILE);

  std::vector<unsigned char> buffer(kRecordSize);
  // Each read must return the next record. Checking the first and the last byte shows that the
  // whole length was filled.
  for (unsigned char fill : {0x11, 0x22}) {
    ASSERT_EQ(GetActualProfile(h, buffer.data(), kRecordSize, PURE_PROFILE), static_cast<int>(kRecordSize));
    EXPECT_EQ(buffer.front(), fill);
    EXPECT_EQ(buffer.back(), fill);
  }
  // The third read meets the end of the two records. It returns 0 and also ends the loading, which
  // the all-null s_LoadProfiles call then confirms by finding no file.
  EXPECT_EQ(GetActualProfile(h, buffer.data(), kRecordSize, PURE_PROFILE), 0);
  EXPECT_EQ(s_LoadProfiles(h, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NO_NAME_NO_FILE)
      << "the recording is no longer loaded";
}

TEST_F(LegacyExports, LoadProfilesFillsTheCallersOutputs) {
  const std::string file = WriteRecording(1);
  ASSERT_FALSE(file.empty());
  DeviceHandle h = Track(s_CreateVKSSerial());
  // The outputs start with values this recording does not produce, so one that is left unwritten
  // fails its check. The device is never connected; loading from a file does not need it.
  unsigned int nPoints = 0, nLost = 99;
  int nConfig = 0, nScannerType = -1;
  PartialProfile partial = {9, 9, 9, 9};
  ASSERT_TRUE(LoadProfiles_3(h, file.c_str(), &nPoints, &partial, &nConfig, &nScannerType));
  EXPECT_EQ(nPoints, 256u);
  EXPECT_EQ(partial.StartPoint, 0u);
  EXPECT_EQ(partial.StartPointData, 4u);
  EXPECT_EQ(partial.PointCount, 256u);
  EXPECT_EQ(partial.PointDataWidth, 4u);
  EXPECT_EQ(nConfig, PURE_PROFILE);
  EXPECT_EQ(nScannerType, SCANNER_TYPE_100);
  std::vector<unsigned char> buffer(kRecordSize);
  EXPECT_EQ(GetActualProfile_2(h, buffer.data(), kRecordSize, PURE_PROFILE, &nLost), static_cast<int>(kRecordSize));
  EXPECT_EQ(nLost, 0u);
  // The file holds one record, so the second read is already at its end.
  EXPECT_EQ(GetActualProfile_2(h, buffer.data(), kRecordSize, PURE_PROFILE, &nLost), 0);

  // A file that cannot be opened: false, and the point count is left alone.
  nPoints = 4711;
  EXPECT_FALSE(LoadProfiles_2(h, (file + ".missing").c_str(), &nPoints, nullptr, &nConfig));
  EXPECT_EQ(nPoints, 4711u);
}

} // namespace
