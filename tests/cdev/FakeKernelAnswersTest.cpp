// The fake firewire kernel with answers of someone else (what the fuzz
// target builds on): nodes that are bare ROMs, answers that replace the
// fake's, packets the answers make, and misuse reported to them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "BusResources.h"
#include "CdevClient.h"
#include "FakeFirewireKernel.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t HEADER_BYTES = 8;

// Answers set by each test; records what the fake told them.
class CScriptedAnswers final : public IFakeKernelAnswers {
public:
  void Misused(EFakeKernelMisuse misuse) override { Misuses.push_back(misuse); }
  int Refusal() override { return nRefusal; }
  void Response(const fw_cdev_send_request &, uint32_t *pRcode, std::vector<uint8_t> *pData) override {
    *pRcode = RCODE_COMPLETE;
    *pData = {0x12, 0x34, 0x56, 0x78};
  }
  void BeforeAnswer(const std::vector<uint8_t> &, std::vector<std::vector<uint8_t>> *pBefore) override {
    // Goes in ahead of each answer the fake queues, so a test has to read the stray event before
    // the real one.
    pBefore->push_back(Stray);
  }
  void Stream(const CFakeIsoReceiveContext &context, std::vector<SFakeIsoPacket> *pPackets,
              std::vector<uint8_t> *pInvented) override {
    // The packets point into the payloads: they stay alive until the next call.
    Streamed = std::move(Payloads);
    // A moved-from vector has no guaranteed content. Clearing it makes sure the next idle read
    // streams no packets again.
    Payloads.clear();
    for (const auto &payload : Streamed)
      pPackets->push_back(SFakeIsoPacket{context.Channel(), 0, 1, 0, payload.data(),
                                         static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(payload.size())});
    *pInvented = Invented;
  }
  void Stored(const SFakeIsoPacket &, uint32_t nStored) override { StoredBytes.push_back(nStored); }

  // Zero lets calls through; any other value is the errno they fail with.
  int nRefusal = 0;
  std::vector<uint8_t> Stray = std::vector<uint8_t>(12, 0xA5);
  std::vector<std::vector<uint8_t>> Payloads;
  // Owns the bytes the last packets point into; replaced only by the next Stream call.
  std::vector<std::vector<uint8_t>> Streamed;
  std::vector<uint8_t> Invented;
  std::vector<EFakeKernelMisuse> Misuses;
  std::vector<uint32_t> StoredBytes;
};

// A fake kernel with one node that is nothing but a ROM, and scripted answers installed before the
// test body runs. Tests steer the kernel by changing the fields of m_Answers between calls.
class FakeKernelAnswers : public ::testing::Test {
protected:
  FakeKernelAnswers() : m_Kernel(m_Resources, "/dev/fw-answers") {
    m_Path = m_Kernel.AddNode(m_Rom);
    m_Kernel.SetAnswers(&m_Answers);
  }
  // Members are destroyed in reverse order, so m_Answers goes before m_Kernel. Withdrawing it
  // first keeps the kernel from holding a pointer to a dead object.
  ~FakeKernelAnswers() override { m_Kernel.SetAnswers(nullptr); }

  // A receive context on channel 5 with a mapped buffer of nPages.
  int OpenReceiver(uint8_t **ppBuffer, size_t nPages) {
    const int nDescriptor = m_Kernel.Open(m_Path);
    fw_cdev_create_iso_context create{};
    create.type = FW_CDEV_ISO_CONTEXT_RECEIVE;
    // The kernel takes only multiples of four here; 8 leaves two quadlets of header for each
    // packet.
    create.header_size = HEADER_BYTES;
    create.channel = 5;
    // An arbitrary mark that the context's interrupt events must carry back.
    create.closure = 0xC0DE;
    EXPECT_EQ(0, m_Kernel.Ioctl(nDescriptor, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
    void *pMap = m_Kernel.Map(nDescriptor, nPages * PAGE);
    EXPECT_NE(MAP_FAILED, pMap);
    *ppBuffer = static_cast<uint8_t *>(pMap);
    return nDescriptor;
  }
  // QUEUE_ISO of nSlots one-page slots from slot nFirst, the last with an
  // interrupt.
  int Queue(int nDescriptor, uint8_t *pBuffer, size_t nFirst, size_t nSlots) {
    std::vector<fw_cdev_iso_packet> packets(nSlots);
    for (auto &packet : packets)
      packet.control = FW_CDEV_ISO_PAYLOAD_LENGTH(PAGE) | FW_CDEV_ISO_HEADER_LENGTH(HEADER_BYTES);
    // Needs nSlots of at least 1, as back() of an empty vector is undefined. Only the last slot
    // asks for an interrupt, so the slots before it complete without an event of their own.
    packets.back().control |= FW_CDEV_ISO_INTERRUPT;
    fw_cdev_queue_iso queue{};
    // The ioctl record carries pointers as 64-bit integers; the packets need to live only for the
    // call below.
    queue.packets = reinterpret_cast<uintptr_t>(packets.data());
    queue.data = reinterpret_cast<uintptr_t>(pBuffer + nFirst * PAGE);
    queue.size = static_cast<uint32_t>(nSlots * sizeof(fw_cdev_iso_packet));
    // On success this is the number of slots taken, so callers compare it with nSlots; on failure
    // it is -1.
    return m_Kernel.Ioctl(nDescriptor, FW_CDEV_IOC_QUEUE_ISO, &queue);
  }

  const std::vector<uint32_t> m_Rom = {0x04041234u, 0x31333934u, 0xE0FF8112u, 0x00ACDE48u, 0x00000042u};
  vkssim::CBusResources m_Resources;
  CFakeFirewireKernel m_Kernel;
  CScriptedAnswers m_Answers;
  std::string m_Path;
};

TEST_F(FakeKernelAnswers, ABareRomNodeAnswersWithItsRomAndTheAnswersReplaceTheFakes) {
  // The refusal comes before the fake carries the open out, and its value must turn up unchanged
  // in errno.
  m_Answers.nRefusal = EBUSY;
  EXPECT_EQ(-1, m_Kernel.Open(m_Path));
  EXPECT_EQ(EBUSY, errno);
  m_Answers.nRefusal = 0;
  const int nDescriptor = m_Kernel.Open(m_Path);
  ASSERT_GE(nDescriptor, CFakeFirewireKernel::FIRST_DESCRIPTOR);
  std::vector<uint32_t> rom;
  GetInfo(m_Kernel, nDescriptor, 0, &rom);
  EXPECT_EQ(m_Rom, rom);

  // The stray event comes first; the response is the answers'.
  fw_cdev_send_request request{};
  request.tcode = TCODE_READ_QUADLET_REQUEST;
  request.length = 4;
  // The top 16 bits of the 48 are ones, which selects register space; the low 32 bits, 0xF0F00604,
  // are the register's address.
  request.offset = 0xFFFFF0F00604ull;
  request.closure = 7;
  request.generation = m_Kernel.Generation();
  ASSERT_EQ(0, m_Kernel.Ioctl(nDescriptor, FW_CDEV_IOC_SEND_REQUEST, &request));
  EXPECT_EQ(m_Answers.Stray, NextEvent(m_Kernel, nDescriptor));
  const std::vector<uint8_t> event = NextEvent(m_Kernel, nDescriptor);
  const auto response = EventAs<fw_cdev_event_response>(event);
  EXPECT_EQ(7u, response.closure);
  EXPECT_EQ(static_cast<uint32_t>(RCODE_COMPLETE), response.rcode);
  ASSERT_EQ(4u, response.length);
  // Response data stays in bus order: the bytes 12 34 56 78 read as 0x12345678 whatever the host's
  // byte order.
  EXPECT_EQ(0x12345678u, BigEndian(event.data() + offsetof(fw_cdev_event_response, data)));

  // Taken back: no device answers at that node.
  m_Kernel.SetAnswers(nullptr);
  // The same address as before, now answered by the fake itself. A bare ROM has no device behind
  // it, so the request ends in an address error, and no stray event comes first.
  const SResponse own =
      QuadletRequest(m_Kernel, nDescriptor, TCODE_READ_QUADLET_REQUEST, 0xF0F00604u, 0, m_Kernel.Generation());
  EXPECT_EQ(static_cast<uint32_t>(RCODE_ADDRESS_ERROR), own.nRcode);
  EXPECT_EQ(0, m_Kernel.Close(nDescriptor));
}

TEST_F(FakeKernelAnswers, PacketsOfTheAnswersFillTheQueuedSlotsWhenAReadFindsNoEvent) {
  uint8_t *pBuffer = nullptr;
  const int nDescriptor = OpenReceiver(&pBuffer, 4);
  // Two of the four pages are queued, one for each packet streamed below.
  ASSERT_EQ(2, Queue(nDescriptor, pBuffer, 0, 2));
  fw_cdev_start_iso start{};
  // A cycle of -1 starts the context at once instead of at a given bus cycle.
  start.cycle = -1;
  start.tags = FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS;
  ASSERT_EQ(0, m_Kernel.Ioctl(nDescriptor, FW_CDEV_IOC_START_ISO, &start));
  // The second packet is longer than its slot: the slot takes a page of it.
  m_Answers.Payloads = {std::vector<uint8_t>(100, 0x11), std::vector<uint8_t>(PAGE + 50, 0x22)};
  m_Answers.Invented = std::vector<uint8_t>(16, 0x33);

  std::vector<uint8_t> event(PAGE);
  // Nothing is queued yet, so this read makes the fake call Stream. Both packets land in their
  // slots, and the second slot's interrupt flag produces the event that is returned.
  const ssize_t nRead = m_Kernel.Read(nDescriptor, event.data(), event.size());
  ASSERT_GT(nRead, 0);
  event.resize(static_cast<size_t>(nRead));
  const auto interrupt = EventAs<fw_cdev_event_iso_interrupt>(event);
  EXPECT_EQ(static_cast<uint32_t>(FW_CDEV_EVENT_ISO_INTERRUPT), interrupt.type);
  EXPECT_EQ(0xC0DEu, interrupt.closure);
  // One event covers both packets, as the first slot asked for no interrupt: 8 header bytes each,
  // 16 in all.
  ASSERT_EQ(2 * HEADER_BYTES, interrupt.header_length);
  // The upper half of a packet's first header quadlet is its data length, here 100 (0x0064).
  EXPECT_EQ(100u, BigEndian(event.data() + offsetof(fw_cdev_event_iso_interrupt, header)) >> 16);
  // The second packet has 4146 bytes, of which the 4096 of its slot are stored.
  EXPECT_EQ(std::vector<uint32_t>({100, PAGE}), m_Answers.StoredBytes);
  // Byte 99 is the last of the first packet; byte 8191, checked next, is the last of the second
  // slot, which proves that it was filled to its end.
  EXPECT_EQ(0x11, pBuffer[99]);
  EXPECT_EQ(0x22, pBuffer[2 * PAGE - 1]);
  // The made-up event comes after the packets' own.
  EXPECT_EQ(m_Answers.Invented, NextEvent(m_Kernel, nDescriptor));
  EXPECT_EQ(0, m_Kernel.Unmap(pBuffer, 4 * PAGE));
  EXPECT_EQ(0, m_Kernel.Close(nDescriptor));
}

TEST_F(FakeKernelAnswers, MisuseIsToldToTheAnswers) {
  uint8_t *pBuffer = nullptr;
  const int nDescriptor = OpenReceiver(&pBuffer, 4);
  // One misuse, the result the client must see and what the answers must be told. The calls are
  // lambdas, so they run in the loop below, after slots 0 and 1 have been queued, and not when the
  // table is built.
  struct SCase {
    const char *pName;
    std::function<int()> call;
    int nResult;
    EFakeKernelMisuse misuse;
  };
  uint8_t unmapped[PAGE];
  // Slot 1 is still held when it is queued again, yet the call goes on and takes it. Slots 3 and 4
  // span bytes 12288 to 20480 of a 16384-byte buffer, so that call fails.
  const SCase cases[] = {
      {"a slot queued while the context holds it", [&] { return Queue(nDescriptor, pBuffer, 1, 1); }, 1,
       EFakeKernelMisuse::SlotStillQueued},
      {"payload past the mapped buffer", [&] { return Queue(nDescriptor, pBuffer, 3, 2); }, -1,
       EFakeKernelMisuse::PayloadOutside},
      {"munmap of what is not mapped", [&] { return m_Kernel.Unmap(unmapped, PAGE); }, -1,
       EFakeKernelMisuse::UnknownMapping},
      {"a descriptor never opened", [&] { return m_Kernel.Close(nDescriptor + 100); }, -1,
       EFakeKernelMisuse::UnknownDescriptor},
  };
  ASSERT_EQ(2, Queue(nDescriptor, pBuffer, 0, 2));
  // Correct use must report nothing, or the cases below would prove little.
  EXPECT_TRUE(m_Answers.Misuses.empty());
  for (const SCase &test : cases) {
    // Cleared for each case so that the comparison demands exactly one report, with none left over
    // from the case before.
    m_Answers.Misuses.clear();
    EXPECT_EQ(test.nResult, test.call()) << test.pName;
    EXPECT_EQ(std::vector<EFakeKernelMisuse>{test.misuse}, m_Answers.Misuses) << test.pName;
  }
  EXPECT_EQ(0, m_Kernel.Unmap(pBuffer, 4 * PAGE));
  EXPECT_EQ(0, m_Kernel.Close(nDescriptor));
}

} // namespace
