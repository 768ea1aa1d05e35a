// The firewire character-device backend against the fake kernel of the
// tests (tests/cdev) with answers that are the fuzzer's input
// (HostileFirewireAnswers.h): enumeration, every request of
// the bus driver on the first scanner listed, and a transfer (attach, start
// with the resource allocated before, receive without waiting, stop, close),
// then the resources are freed.
//
// Input: a 16-bit little-endian length, that many bytes of isochronous stream
// (the transfer's plan, then the packets that complete), and the kernel's
// answers after it.
//
// Besides the sanitizers, the target checks what the backend reports against
// what the kernel said: a register read or write that succeeds must have been
// sent as asked and answered complete, with the value the device sent; a
// granted channel must be one of those asked for; the frames of an honest
// stream must arrive whole and in order. FUZZ_FIREWIRE_MEMORY_ONLY=1 in the
// environment leaves these checks out (to look for other faults while one of
// them is known and not yet mended).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BusResources.h"
#include "FakeFirewireKernel.h"
#include "HostileFirewireAnswers.h"
#include "base/ByteOrder.h"
#include "ieee1394/DriverRequests.h"
#include "ieee1394/TransferRequests.h"
#include "platform/DeviceInterfaces.h"
#include "platform/DeviceRequest.h"
#include "platform/TransferConnection.h"

namespace {

using namespace vks::driver;
using vks_fuzz::CHostileFirewireAnswers;
using vks_fuzz::FirewireFault;

constexpr uint32_t REGISTER_ADDRESS = 0xF0F00604u;
constexpr uint32_t STREAM_ADDRESS = 0xF0F00614u;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr uint64_t CSR_SPACE = 0xFFFF00000000ull;
constexpr uint32_t LAST_CHANNEL = 62; // 63 is the broadcast channel

struct STransferPlan {
  uint32_t nBytesPerPacket;
  uint32_t nBufferSize;
  uint32_t nBuffers;
  uint32_t nReceives;
};

STransferPlan ReadPlan(FuzzedDataProvider &stream) {
  STransferPlan plan;
  const uint16_t nPacket = stream.ConsumeIntegral<uint16_t>();
  const uint16_t nBuffer = stream.ConsumeIntegral<uint16_t>();
  plan.nBytesPerPacket = nPacket == 0 ? 512 : nPacket;
  plan.nBufferSize = nBuffer == 0 ? 2048 : nBuffer;
  plan.nBuffers = 1 + stream.ConsumeIntegral<uint8_t>() % 4;
  plan.nReceives = 4 + stream.ConsumeIntegral<uint8_t>();
  return plan;
}

bool CheckAnswers() {
  static const bool s_bCheck = [] {
    const char *pValue = std::getenv("FUZZ_FIREWIRE_MEMORY_ONLY");
    return pValue == nullptr || std::string(pValue) != "1";
  }();
  return s_bCheck;
}

// The request the kernel saw last, and its answer, for a register access
// that succeeded.
void CheckRegisterAccess(const CHostileFirewireAnswers &hostile, uint32_t nTcode, uint32_t nAddress) {
  const vks_fuzz::SRequestSeen &request = hostile.LastRequest();
  if (!request.bSent || request.nTcode != nTcode || request.nOffset != (CSR_SPACE | nAddress) ||
      request.Data.size() != 4)
    FirewireFault("a register access succeeded that was not sent as a quadlet request to its address");
  const std::vector<uint8_t> &answer = request.Answer;
  uint32_t nCode = 0;
  if (request.bAnswered && answer.size() >= offsetof(fw_cdev_event_response, length))
    std::memcpy(&nCode, &answer[offsetof(fw_cdev_event_response, rcode)], sizeof(nCode));
  if (!request.bAnswered || answer.size() < offsetof(fw_cdev_event_response, length) || nCode != RCODE_COMPLETE)
    FirewireFault("a register access succeeded without a complete response");
}

void ReadRegister(const CHostileFirewireAnswers &hostile, const std::string &path) {
  uint32_t nValue = 0;
  if (ReadDWORD(path, REGISTER_ADDRESS, &nValue) != 0 || !CheckAnswers())
    return;
  CheckRegisterAccess(hostile, TCODE_READ_QUADLET_REQUEST, REGISTER_ADDRESS);
  const std::vector<uint8_t> &answer = hostile.LastRequest().Answer;
  const size_t nData = offsetof(fw_cdev_event_response, data);
  uint32_t nLength = 0;
  if (answer.size() >= nData)
    std::memcpy(&nLength, &answer[offsetof(fw_cdev_event_response, length)], sizeof(nLength));
  if (answer.size() < nData + 4 || nLength < 4)
    FirewireFault("a register read succeeded on a response without its quadlet");
  if (nValue != vks::ReadBigEndian32(&answer[nData]))
    FirewireFault("a register read returned another value than the device sent");
}

void WriteRegister(const CHostileFirewireAnswers &hostile, const std::string &path) {
  if (WriteDWORD(path, STREAM_ADDRESS, STREAM_ON) != 0 || !CheckAnswers())
    return;
  CheckRegisterAccess(hostile, TCODE_WRITE_QUADLET_REQUEST, STREAM_ADDRESS);
  if (vks::ReadBigEndian32(hostile.LastRequest().Data.data()) != STREAM_ON)
    FirewireFault("a register write sent another value than asked");
}

// The frames an honest stream holds for buffers of nCapacity bytes: each
// begins at a packet with sy 1 and ends when the buffer is full or the next
// frame begins; packets outside a frame are passed over. A frame still open
// at the end of the stream has not come.
// The frames the packets make: each from a packet with sy to the buffer's
// size or the next sy. *pPartial: the frame begun last and not ended.
std::vector<std::vector<uint8_t>> ExpectedFrames(const std::vector<vks_fuzz::SWirePacket> &wire, size_t nCapacity,
                                                 std::vector<uint8_t> *pPartial) {
  std::vector<std::vector<uint8_t>> frames;
  pPartial->clear();
  size_t i = 0;
  for (;;) {
    while (i < wire.size() && !wire[i].bSync)
      ++i;
    if (i == wire.size())
      return frames;
    std::vector<uint8_t> frame;
    bool bEnded = false;
    for (size_t nFirst = i; i < wire.size() && !bEnded; ++i) {
      if (i != nFirst && wire[i].bSync)
        break;
      const size_t nCopy = std::min(wire[i].Bytes.size(), nCapacity - frame.size());
      frame.insert(frame.end(), wire[i].Bytes.begin(), wire[i].Bytes.begin() + static_cast<std::ptrdiff_t>(nCopy));
      bEnded = frame.size() >= nCapacity;
    }
    if (!bEnded && i == wire.size()) {
      *pPartial = std::move(frame);
      return frames;
    }
    frames.push_back(std::move(frame));
  }
}

bool IsPrefix(const std::vector<uint8_t> &part, const std::vector<uint8_t> &whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The backend also ends a frame when the stream has been quiet for a while
// after it (a frame smaller than its buffer): a frame may then come as the
// beginning of what the packets make, and the last one begun may come too.
bool FramesMatch(const std::vector<std::vector<uint8_t>> &frames, const std::vector<vks_fuzz::SWirePacket> &wire,
                 size_t nCapacity) {
  std::vector<uint8_t> partial;
  const std::vector<std::vector<uint8_t>> expected = ExpectedFrames(wire, nCapacity, &partial);
  if (frames.size() < expected.size() || frames.size() > expected.size() + 1)
    return false;
  for (size_t i = 0; i < expected.size(); ++i)
    if (!IsPrefix(frames[i], expected[i]))
      return false;
  return frames.size() == expected.size() || IsPrefix(frames.back(), partial);
}

// Receives without waiting: the answers of the attached buffers, each buffer
// attached again once answered. Then, with no more packets coming, takes
// what has come and compares the frames with the stream.
void ReceiveFrames(CFakeFirewireKernel &kernel, CHostileFirewireAnswers &hostile, vks::CTransferConnection &connection,
                   const SAttachRequest &request, const STransferPlan &plan, bool bListening, uint32_t *pPending) {
  // Exactly the buffer's size, so that a write past it is seen.
  std::vector<uint8_t> buffer(plan.nBufferSize);
  std::vector<std::vector<uint8_t>> frames;
  bool bComparable = bListening;
  auto receiveOne = [&]() {
    uint32_t nStored = 0;
    const int nResult = CompleteBuffer(connection, buffer.data(), plan.nBufferSize, 0, &nStored);
    if (nStored > plan.nBufferSize)
      FirewireFault("an answer stored more bytes than its buffer holds");
    if (nResult == vks::SYSTEM_ERROR_IO_INCOMPLETE)
      return false;
    if (nResult == 0)
      frames.emplace_back(buffer.begin(), buffer.begin() + nStored);
    else
      bComparable = false; // a time-out or a broken descriptor
    if (nResult == vks::SYSTEM_ERROR_DEVICE_NOT_CONNECTED)
      return false;
    --*pPending;
    if (AttachBuffer(connection, request, plan.nBufferSize) == vks::SYSTEM_ERROR_IO_PENDING)
      ++*pPending;
    return true;
  };
  for (uint32_t i = 0; i < plan.nReceives; ++i)
    receiveOne();
  hostile.SetIsoQuiet(true);
  // Once quiet, a truthful kernel leaves at most a frame per packet that
  // came; a kernel that invented packets in its events may have the backend
  // answer one per slot it had queued, and no more.
  const size_t nMost = hostile.Wire().size() + plan.nBuffers + 2;
  const size_t nMostInvented = 65536;
  // One receive without a wait reads one event, and a flush the kernel
  // refused leaves completed packets untold: while the kernel still holds
  // either, a polling caller asks again and gets them. A kernel that keeps
  // holding them back leaves nothing to judge.
  auto kernelHolds = [&kernel] {
    const SFakeKernelStatistics statistics = kernel.Statistics();
    return statistics.nReadyEvents > 0 || statistics.nUnreportedPackets > 0;
  };
  constexpr size_t MOST_TRIES_WITHOUT_ANSWER = 256;
  for (size_t nAnswers = 0, nTries = 0;;) {
    if (receiveOne()) {
      nTries = 0;
      if (++nAnswers > (hostile.IsoHonest() ? nMost : nMostInvented))
        FirewireFault("answers keep coming while no packet arrives");
    } else if (!kernelHolds() || ++nTries > MOST_TRIES_WITHOUT_ANSWER) {
      break;
    }
  }
  if (kernelHolds())
    return;
  if (!bComparable || !hostile.IsoHonest() || !CheckAnswers())
    return;
  if (!FramesMatch(frames, hostile.Wire(), plan.nBufferSize))
    FirewireFault("the frames received are not those of the packets that came");
}

void Transfer(CFakeFirewireKernel &kernel, CHostileFirewireAnswers &hostile, const std::string &path,
              uint32_t nResource, const STransferPlan &plan) {
  vks::CTransferConnection connection;
  if (!connection.Open(path))
    return;
  const SAttachRequest request = MakeAttachRequest(nResource, plan.nBufferSize, plan.nBytesPerPacket);
  uint32_t nPending = 0;
  for (uint32_t i = 0; i < plan.nBuffers; ++i)
    if (AttachBuffer(connection, request, plan.nBufferSize) == vks::SYSTEM_ERROR_IO_PENDING)
      ++nPending;
  const bool bListening = StartListening(connection, nResource) == 0;
  ReceiveFrames(kernel, hostile, connection, request, plan, bListening, &nPending);
  StopListening(connection, nResource, nPending);
  connection.Close();
}

void DriveRequests(CFakeFirewireKernel &kernel, CHostileFirewireAnswers &hostile, const std::string &path,
                   const STransferPlan &plan) {
  SDeviceSpec spec{};
  GetDeviceSpec(path, &spec);
  InitializeRequest(path);
  uint32_t nSpeed = 0;
  GetMaxSpeed2VKS(path, 0, &nSpeed);
  ReadRegister(hostile, path);
  WriteRegister(hostile, path);
  uint32_t nAvailable = 0;
  uint64_t nMask = 0;
  QueryResources(path, 4, &nAvailable, &nMask);

  uint32_t nBandwidth = 0, nChannel = 0, nResource = 0;
  const bool bBandwidth = AllocateBandwidth(path, plan.nBytesPerPacket, 4, &nBandwidth);
  const bool bChannel = AllocateChannel(path, ANY_CHANNEL, &nChannel, &nMask);
  if (bChannel && nChannel > LAST_CHANNEL && CheckAnswers())
    FirewireFault("a channel was granted that was not asked for");
  const SResourceRequest resources{4,
                                   RESOURCE_FLAGS_RECEIVE_STRIP,
                                   bChannel ? nChannel : 0,
                                   plan.nBytesPerPacket,
                                   plan.nBuffers + 1,
                                   plan.nBufferSize,
                                   1};
  const bool bResource = AllocateResources(path, resources, &nResource);

  Transfer(kernel, hostile, path, nResource, plan);

  if (bResource)
    FreeResources(path, nResource);
  if (bChannel)
    FreeChannel(path, nChannel);
  if (bBandwidth)
    FreeBandwidth(path, nBandwidth);
}

// Everything the backend opened or mapped must have been given back.
void CheckReleased(CFakeFirewireKernel &kernel) {
  const SFakeKernelStatistics statistics = kernel.Statistics();
  if (statistics.nOpenDescriptors != 0)
    FirewireFault("a node descriptor is still open after everything was freed and closed");
  if (statistics.nMappings != 0)
    FirewireFault("an isochronous buffer is still mapped after the transfer was closed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  static const bool s_bBackend = ::setenv(vks::BACKEND_VARIABLE, "cdev", 1) == 0;
  (void)s_bBackend;
  size_t nStream = nSize >= 2 ? (static_cast<size_t>(pData[0]) | static_cast<size_t>(pData[1]) << 8) : 0;
  const size_t nRest = nSize >= 2 ? nSize - 2 : 0;
  nStream = std::min(nStream, nRest);
  FuzzedDataProvider stream(pData + (nSize >= 2 ? 2 : nSize), nStream);
  FuzzedDataProvider answers(pData + (nSize >= 2 ? 2 : nSize) + nStream, nRest - nStream);
  const STransferPlan plan = ReadPlan(stream);
  vkssim::CBusResources resources;
  CFakeFirewireKernel kernel(resources);
  CHostileFirewireAnswers hostile(answers, stream, kernel);
  kernel.SetAnswers(&hostile);
  vks::SetFirewireSystem(&kernel);

  std::vector<std::string> paths;
  vks::ListDeviceInterfaces(&paths);
  if (!paths.empty())
    DriveRequests(kernel, hostile, paths.front(), plan);
  CheckReleased(kernel);
  vks::SetFirewireSystem(nullptr);
  return 0;
}
