// One table of faults of a scanner, met while connecting, streaming or
// recording: the simulator's own faults and a broken device between the
// library and the scanner. Each row states what the C API call that meets the
// fault returns, what is posted to the error window and what the statistics
// count; every frame the scanner sent and the caller did not get must show in
// one of them. Afterwards the handle works again on a healthy path.
#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "BrokenDeviceProxy.h"
#include "SimErrors.h"
#include "common/TempDirectory.h"
#include "streaming/StreamingSupport.h"

namespace {

using faults::EMangle;
using faults::ETarget;

constexpr unsigned int ERROR_MESSAGE = 0x8400;
constexpr uintptr_t ERROR_WPARAM = 0x77;
constexpr unsigned int RESOLUTION = 256;
constexpr unsigned int FRAME_BYTES = RESOLUTION * 64;
constexpr unsigned int VKS_HEADER_BYTES = 10; // of a PROFILE recording
// Every row ends well within this; the slowest fault (a silent stream) needs
// the library's 5 s completion wait plus the 2 s answer deadlines of its stop.
constexpr int ROW_BOUND_MS = 40000;
// The profile counter that garbage bytes make up.
constexpr uint32_t GARBAGE_COUNTER = 0xA5A5A5u;
constexpr uint32_t BYTES_PER_PACKET_MODE2 = 0xF0E00244u;

enum class EPhase { Connect, Stream, Record };
enum class EStream { NotStarted, GoesOn, Ends };

// A fault of the simulated scanner, set through its in-process API; undone
// by the fixture afterwards.
enum class ESimFault { None, RegisterTimeouts, HangUp, SlowAnswers, DropFrames, TimeOutBuffers, ShortFrames };

// What goes wrong: a fault of the simulated scanner, or what the broken
// device between the library and the scanner does to its answers.
struct SFault {
  ESimFault Sim = ESimFault::None;
  uint32_t nSimCount = 0;
  EMangle Mangle = EMangle::PassThrough;
  ETarget Target = ETarget::Requests;
  uint32_t nAddress = 0; // only answers to requests of this register (0: any)
  uint32_t nSkip = 0;    // answers passed first
  uint32_t nCount = 0;   // answers mangled (0: all)
  int32_t nSizeDelta = 0;
};

SFault Simulator(ESimFault fault, uint32_t nCount) {
  SFault f;
  f.Sim = fault;
  f.nSimCount = nCount;
  return f;
}

SFault Broken(EMangle mangle, ETarget target, uint32_t nAddress, uint32_t nSkip, uint32_t nCount,
              int32_t nSizeDelta = 0) {
  SFault f;
  f.Mangle = mangle;
  f.Target = target;
  f.nAddress = nAddress;
  f.nSkip = nSkip;
  f.nCount = nCount;
  f.nSizeDelta = nSizeDelta;
  return f;
}

struct SExpected {
  int nConnect;                 // s_Connect's result (Connect rows)
  EStream Stream;               // whether the transfer goes on or ends by itself
  std::vector<intptr_t> Posted; // lParams posted to the error window
  int64_t nLost;                // ProfilesLostOnBus; -1: at least the profiles missing
};

struct SRow {
  const char *pName;
  EPhase Phase;
  SFault Fault;
  SExpected Expected;
};

void PrintTo(const SRow &row, std::ostream *pStream) { *pStream << row.pName; }

class FaultMatrix : public StreamingHandle, public ::testing::WithParamInterface<SRow> {
protected:
  // The broken device sits between the library and the scanner from the
  // first connect on: it is created before SetUp connects.
  FaultMatrix() : m_Proxy(m_Scanner.Path()) {}

  void SetUp() override {
    ASSERT_TRUE(m_Proxy.Serving());
    StreamingHandle::SetUp();
    if (HasFatalFailure())
      return;
    // 1 ms a profile; a frame waits for a free buffer, so that every loss is
    // the row's fault and none is the proxy's pace.
    SetProfileRate(50, 50);
    m_Scanner.Stream().SetWaitForBuffers(true);
    m_Window = VKS_CreateMessageWindow();
    ASSERT_NE(m_Window, nullptr);
    ASSERT_EQ(s_RegisterErrorMsg(m_Handle, ERROR_MESSAGE, m_Window, ERROR_WPARAM), 1);
  }
  void TearDown() override {
    StreamingHandle::TearDown();
    VKS_DeleteMessageWindow(m_Window);
  }

  void Arm(const SFault &fault) {
    vkssim::CSimDevice &scanner = m_Scanner;
    switch (fault.Sim) {
    case ESimFault::None: break;
    case ESimFault::RegisterTimeouts:
      scanner.Driver().FailNextAccesses(fault.nSimCount, vkssim::SIM_ERROR_SEM_TIMEOUT);
      break;
    case ESimFault::HangUp: scanner.HangUpNextRequests(fault.nSimCount); break;
    case ESimFault::SlowAnswers: scanner.SetAnswerDelay(fault.nSimCount); break;
    case ESimFault::DropFrames: scanner.Stream().DropNextFrames(fault.nSimCount); break;
    case ESimFault::TimeOutBuffers: scanner.Stream().TimeOutNextBuffers(fault.nSimCount); break;
    case ESimFault::ShortFrames: scanner.Stream().ShortenFrames(2, 100); break;
    }
    if (fault.Mangle != EMangle::PassThrough)
      m_Proxy.Break(fault.Mangle, fault.Target, fault.nSkip, fault.nCount, fault.nSizeDelta, fault.nAddress);
  }
  // Whether the fault has done all it was armed for.
  bool FaultDone(const SFault &fault) {
    switch (fault.Sim) {
    case ESimFault::DropFrames: return m_Scanner.Stream().FramesLost() >= fault.nSimCount;
    case ESimFault::ShortFrames: return m_Scanner.Stream().FramesShortened() >= fault.nSimCount;
    default: break;
    }
    return fault.nCount == 0 || m_Proxy.Mangled() >= fault.nCount;
  }
  // The fault is gone: the scanner and the path to it are healthy again.
  void Heal() {
    m_Proxy.Heal();
    m_Scanner.Driver().ClearAccessFailures();
    m_Scanner.HangUpNextRequests(0);
    m_Scanner.SetAnswerDelay(0);
    m_Scanner.Stream().DropNextFrames(0);
    m_Scanner.Stream().TimeOutNextBuffers(0);
    m_Scanner.Stream().ShortenFrames(0, 0);
  }

  std::vector<intptr_t> Posted() {
    std::vector<intptr_t> posted;
    VKSMessage message;
    while (VKS_GetMessage(m_Window, &message, 0) == 1) {
      EXPECT_EQ(message.Msg, ERROR_MESSAGE);
      EXPECT_EQ(message.WParam, ERROR_WPARAM);
      posted.push_back(message.LParam);
    }
    return posted;
  }
  VKSStreamStatistics Statistics() {
    VKSStreamStatistics statistics{};
    EXPECT_EQ(VKS_GetStreamStatistics(m_Handle, &statistics), 1);
    return statistics;
  }

  // Runs a call of the library on a thread of its own and fails the test
  // when it does not return within the row's bound.
  template <typename F> int Within(F call, const char *pWhat) {
    std::future<int> result = std::async(std::launch::async, call);
    const bool bReturned =
        WaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ROW_BOUND_MS);
    EXPECT_TRUE(bReturned) << pWhat << " hangs";
    return bReturned ? result.get() : INT32_MIN;
  }

  // Whole PROFILEs of RESOLUTION points.
  void Prepare() {
    ASSERT_EQ(s_SetResolution(m_Handle, RESOLUTION), 1);
    ASSERT_EQ(s_SetProfileConfig(m_Handle, PROFILE), 1);
  }
  // The handle streams whole frames again once the fault is gone.
  void ExpectHealthyStream() {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    CReceived &received = NewReceiver();
    ASSERT_EQ(s_RegisterCallback(m_Handle, CALLBACK_TYPE_CDECL, &CReceived::Callback, &received), 1);
    ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(FRAME_BYTES));
    EXPECT_TRUE(WaitFor([&] { return received.Count.load() >= 5; }, ROW_BOUND_MS));
    EXPECT_EQ(Within([this] { return s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0); }, "stop"), 1);
    for (unsigned int nSize : received.SizesCopy())
      EXPECT_EQ(nSize, FRAME_BYTES);
  }

  void RunConnectRow(const SRow &row);
  void RunStreamRow(const SRow &row);

  faults::CBrokenDeviceProxy m_Proxy;
  VKSWindow m_Window = nullptr;
  CTempDirectory m_Files;
};

// Counters of the records of a PROFILE recording; every record is whole.
std::vector<uint32_t> RecordCounters(const std::string &path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<uint32_t> counters;
  EXPECT_GE(bytes.size(), VKS_HEADER_BYTES);
  if (bytes.size() < VKS_HEADER_BYTES)
    return counters;
  EXPECT_EQ((bytes.size() - VKS_HEADER_BYTES) % FRAME_BYTES, 0u) << "a record cut short";
  const auto *pRecords = reinterpret_cast<const unsigned char *>(bytes.data()) + VKS_HEADER_BYTES;
  for (size_t i = 0; i < (bytes.size() - VKS_HEADER_BYTES) / FRAME_BYTES; ++i)
    counters.push_back(CounterAt(pRecords + i * FRAME_BYTES, FRAME_BYTES));
  return counters;
}

// Profiles between the first and the last counter that the list lacks;
// garbage counters (the broken device's) are left out. Fails when a counter
// repeats or steps back.
uint64_t Missing(const std::vector<uint32_t> &counters, const char *pWhat) {
  std::vector<uint32_t> real;
  for (uint32_t nCounter : counters)
    if (nCounter != GARBAGE_COUNTER)
      real.push_back(nCounter);
  for (size_t i = 1; i < real.size(); ++i)
    EXPECT_GT(real[i], real[i - 1]) << pWhat << ": no profile twice, none out of order, at " << i;
  return real.empty() ? 0 : real.back() - real.front() + 1 - real.size();
}

void FaultMatrix::RunConnectRow(const SRow &row) {
  ASSERT_EQ(s_Disconnect(m_Handle), 1);
  Arm(row.Fault);
  const int nResult = Within([this] { return s_Connect(m_Handle); }, "s_Connect");
  EXPECT_EQ(nResult, row.Expected.nConnect);
  EXPECT_EQ(Posted(), row.Expected.Posted);
  if (nResult == 1) {
    // What the connect took from the scanner is within the scanner's own limits.
    unsigned int nMin = 0, nMax = 0, nPacket = 0;
    ASSERT_EQ(s_GetMinMaxPacketSize(m_Handle, &nMin, &nMax), 1);
    ASSERT_EQ(s_GetPacketSize(m_Handle, &nPacket), 1);
    EXPECT_GE(nPacket, nMin);
    EXPECT_LE(nPacket, nMax);
  }
  Heal();
  if (nResult != 1) {
    // Cleanly disconnected: nothing is held that keeps a connect from working.
    unsigned int nValue = 0;
    EXPECT_EQ(s_GetFeature(m_Handle, FEATURE_FUNCTION_SHUTTERTIME, &nValue), ERROR_GENERAL_NOT_CONNECTED);
    ASSERT_EQ(Within([this] { return s_Connect(m_Handle); }, "the healthy s_Connect"), 1);
  }
  SetProfileRate(50, 50);
  ExpectHealthyStream();
}

void FaultMatrix::RunStreamRow(const SRow &row) {
  Prepare();
  CReceived &received = NewReceiver();
  RegisterReceiver(received);
  // The counter of the first profile the scanner sends for this transfer.
  const uint32_t nFirstCounter = m_Scanner.Stream().NextProfileCounter();
  ASSERT_EQ(s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 1), static_cast<int>(FRAME_BYTES));
  ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= 20; }, ROW_BOUND_MS));
  const std::string path = m_Files.File("record.vks");
  if (row.Phase == EPhase::Record) {
    ASSERT_EQ(s_SaveProfiles(m_Handle, path.c_str(), FILE_TYPE_VKS), 1);
    const size_t nAtStart = received.Count.load();
    ASSERT_TRUE(WaitFor([&] { return received.Count.load() >= nAtStart + 20; }, ROW_BOUND_MS));
  }

  Arm(row.Fault);
  EXPECT_TRUE(WaitFor([&] { return FaultDone(row.Fault); }, ROW_BOUND_MS)) << "the fault never struck";
  if (row.Expected.Stream == EStream::Ends) {
    EXPECT_TRUE(WaitFor([&] { return s_IsTransferingProfiles(m_Handle) == 0; }, ROW_BOUND_MS))
        << "the transfer goes on";
    // The transfer stays active until the caller stops it; no frame comes.
    std::vector<unsigned char> polled(FRAME_BYTES);
    EXPECT_EQ(s_GetActualProfile(m_Handle, polled.data(), FRAME_BYTES, PROFILE, nullptr),
              ERROR_TRANSFER_NO_NEW_PROFILE);
  } else {
    // Frames the scanner sends after the fault reach the caller.
    const size_t nAfterFault = received.Count.load();
    EXPECT_TRUE(WaitFor([&] { return received.Count.load() >= nAfterFault + 20; }, ROW_BOUND_MS))
        << "no frame after the fault";
    EXPECT_EQ(s_IsTransferingProfiles(m_Handle), 1);
    std::vector<unsigned char> polled(FRAME_BYTES);
    EXPECT_EQ(s_GetActualProfile(m_Handle, polled.data(), FRAME_BYTES, PROFILE, nullptr),
              static_cast<int>(FRAME_BYTES));
  }
  if (row.Phase == EPhase::Record) {
    EXPECT_EQ(Within([this] { return s_SaveProfiles(m_Handle, nullptr, FILE_TYPE_VKS); }, "the save's stop"), 1);
  }
  EXPECT_EQ(Within([this] { return s_TransferProfiles(m_Handle, CONTINUOUS_TRANSFER, 0); }, "the stop"), 1);
  EXPECT_EQ(Posted(), row.Expected.Posted);

  // What the caller got is whole, in order and counted received.
  const VKSStreamStatistics statistics = Statistics();
  const uint64_t nReceived = received.Count.load();
  EXPECT_EQ(statistics.ProfilesReceived, nReceived);
  for (unsigned int nSize : received.SizesCopy())
    ASSERT_EQ(nSize, FRAME_BYTES);
  std::vector<uint32_t> counters = received.CountersCopy();
  const uint64_t nMissing = Missing(counters, "callbacks");
  counters.erase(std::remove(counters.begin(), counters.end(), GARBAGE_COUNTER), counters.end());
  ASSERT_FALSE(counters.empty());
  // Every frame the scanner sent up to the last one the caller got reached
  // the caller or is counted lost; the frames it sent after that are
  // reported by the transfer's end, or came after the caller's stop.
  const uint64_t nSentUpToLast = counters.back() - nFirstCounter + 1;
  EXPECT_GE(m_Scanner.Stream().FramesSent(), nSentUpToLast);
  EXPECT_LE(nSentUpToLast, nReceived + statistics.ProfilesLostOnBus) << "a frame lost that nobody reports";
  if (row.Expected.Stream == EStream::Ends) {
    EXPECT_GT(m_Scanner.Stream().FramesSent(), nSentUpToLast) << "the fault lost no frame";
  }
  if (row.Expected.nLost >= 0) {
    EXPECT_EQ(statistics.ProfilesLostOnBus, static_cast<uint64_t>(row.Expected.nLost));
    EXPECT_EQ(nMissing, static_cast<uint64_t>(row.Expected.nLost));
  }
  if (row.Phase == EPhase::Record) {
    // The file lacks only what the bus lost or the recorder reports dropped.
    const std::vector<uint32_t> records = RecordCounters(path);
    EXPECT_FALSE(records.empty());
    EXPECT_LE(Missing(records, "records"), statistics.ProfilesLostOnBus + statistics.ProfilesDroppedByRecorder);
    EXPECT_EQ(statistics.WriteFailures, 0u);
  }
  Heal();
  ExpectHealthyStream();
}

TEST_P(FaultMatrix, ResultNotificationAndStatisticsAccountForTheFault) {
  const SRow &row = GetParam();
  if (row.Phase == EPhase::Connect)
    RunConnectRow(row);
  else
    RunStreamRow(row);
}

constexpr EPhase CONNECT = EPhase::Connect, STREAM = EPhase::Stream, RECORD = EPhase::Record;
constexpr EStream NONE = EStream::NotStarted, GOES_ON = EStream::GoesOn, ENDS = EStream::Ends;
constexpr ETarget REQUESTS = ETarget::Requests, FRAMES = ETarget::Frames;
constexpr EMangle WRONG_SIZE = EMangle::WrongSize, TRUNCATE = EMangle::Truncate, TRICKLE = EMangle::Trickle,
                  SILENCE = EMangle::Silence, GARBAGE = EMangle::GarbageKeep, GARBAGE_SHORT = EMangle::GarbageShort;
constexpr uint32_t NAME = ADDRESS_DEVICE_NAME, ANY = 0, ALL = 0;
constexpr intptr_t NOTIFY = ERROR_NOTIFY_FIREWIRE;

// clang-format off
const SRow ROWS[] = {
  // ---- connect: the scanner's faults, then answers mangled on their way ----
  // The first register access is the stream-off write, whose failure is only posted.
  {"SimRegisterTimeouts", CONNECT, Simulator(ESimFault::RegisterTimeouts, 5), {1, NONE, {NOTIFY}, 0}},
  {"SimHangUp", CONNECT, Simulator(ESimFault::HangUp, 1), {ERROR_GENERAL_DEVICE_BUSY, NONE, {}, 0}},
  {"SimSlowAnswers", CONNECT, Simulator(ESimFault::SlowAnswers, 2500), {ERROR_GENERAL_DEVICE_BUSY, NONE, {}, 0}},
  {"NameAnswerSizeShort", CONNECT, Broken(WRONG_SIZE, REQUESTS, NAME, 0, 1, -4), {ERROR_GENERAL_ADDRESS_ACCESS, NONE, {}, 0}},
  {"NameAnswerSizeLong", CONNECT, Broken(WRONG_SIZE, REQUESTS, NAME, 0, 1, 4), {ERROR_GENERAL_ADDRESS_ACCESS, NONE, {}, 0}},
  {"NameAnswerTruncated", CONNECT, Broken(TRUNCATE, REQUESTS, NAME, 0, 1), {ERROR_GENERAL_ADDRESS_ACCESS, NONE, {}, 0}},
  // A time-out is tried again: one late or lost answer costs time only.
  {"NameAnswerTrickledOnce", CONNECT, Broken(TRICKLE, REQUESTS, NAME, 0, 1), {1, NONE, {}, 0}},
  {"NameAnswerSilentOnce", CONNECT, Broken(SILENCE, REQUESTS, NAME, 0, 1), {1, NONE, {}, 0}},
  {"NameAnswersSilent", CONNECT, Broken(SILENCE, REQUESTS, NAME, 0, ALL), {ERROR_GENERAL_DEVICE_BUSY, NONE, {NOTIFY}, 0}},
  {"AnswersGarbage", CONNECT, Broken(GARBAGE, REQUESTS, ANY, 0, ALL), {ERROR_CONNECT_INTERFACE_UNAVAILABLE, NONE, {}, 0}},
  // A bytes-per-packet beyond the scanner's maximum must not outlive the connect.
  {"BytesPerPacketGarbage", CONNECT, Broken(GARBAGE, REQUESTS, BYTES_PER_PACKET_MODE2, 0, ALL), {1, NONE, {}, 0}},
  // ---- stream: frames lost, cut, late, silent, garbled ----
  {"SimDropFrames", STREAM, Simulator(ESimFault::DropFrames, 3), {1, GOES_ON, {}, 3}},
  {"SimBufferTimeouts", STREAM, Simulator(ESimFault::TimeOutBuffers, 5), {1, GOES_ON, {}, 0}},
  {"SimShortFrames", STREAM, Simulator(ESimFault::ShortFrames, 4), {1, GOES_ON, {}, -1}},
  // A size field that lies leaves the transfer connection out of step: it ends.
  {"FrameSizeShort", STREAM, Broken(WRONG_SIZE, FRAMES, ANY, 0, 1, -8), {1, ENDS, {}, -1}},
  {"FrameSizeLong", STREAM, Broken(WRONG_SIZE, FRAMES, ANY, 0, 1, 8), {1, ENDS, {}, -1}},
  {"FrameTruncated", STREAM, Broken(TRUNCATE, FRAMES, ANY, 0, 1), {1, ENDS, {}, 0}},
  {"FrameTrickled", STREAM, Broken(TRICKLE, FRAMES, ANY, 0, 1), {1, ENDS, {}, 0}},
  {"FramesSilent", STREAM, Broken(SILENCE, FRAMES, ANY, 0, ALL), {1, ENDS, {}, 0}},
  // Garbage of the frame's size is a frame to the library; its counter is garbage too.
  {"FrameGarbage", STREAM, Broken(GARBAGE, FRAMES, ANY, 0, 1), {1, GOES_ON, {}, -1}},
  {"FramesGarbageShort", STREAM, Broken(GARBAGE_SHORT, FRAMES, ANY, 0, 3), {1, GOES_ON, {}, 3}},
  // ---- record: the same faults while a recording runs ----
  {"RecordSimDropFrames", RECORD, Simulator(ESimFault::DropFrames, 3), {1, GOES_ON, {}, 3}},
  {"RecordSimShortFrames", RECORD, Simulator(ESimFault::ShortFrames, 4), {1, GOES_ON, {}, -1}},
  {"RecordFrameSizeLong", RECORD, Broken(WRONG_SIZE, FRAMES, ANY, 0, 1, 8), {1, ENDS, {}, -1}},
  {"RecordFrameTruncated", RECORD, Broken(TRUNCATE, FRAMES, ANY, 0, 1), {1, ENDS, {}, 0}},
  {"RecordFramesSilent", RECORD, Broken(SILENCE, FRAMES, ANY, 0, ALL), {1, ENDS, {}, 0}},
  {"RecordFramesGarbageShort", RECORD, Broken(GARBAGE_SHORT, FRAMES, ANY, 0, 3), {1, GOES_ON, {}, 3}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<SRow> &info) { return std::string(info.param.pName); });

} // namespace
