// Isochronous reception through the fake firewire kernel, driven as a kernel
// client drives it: a context, its mapped buffer, packets queued and
// completed by interrupt events, frames put together from the packets the
// simulated scanner sends.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "CdevClient.h"
#include "FakeFirewireBus.h"
#include "FrameSource.h"
#include "ScannerRegisters.h"
#include "common/WaitFor.h"
#include "streaming/StreamingSupport.h"

namespace {

constexpr uint32_t CHANNEL = 3;
constexpr uint32_t REG_SHUTTER = 0xF0F0081Cu;
// Bytes per packet of video mode 2, the scanner's mode at power-on.
constexpr uint32_t REG_MODE2_PACKET = vkssim::REG_MODE_SIZES + 2 * 0x100 + 0x44;
constexpr uint32_t STREAM_ON = 0x80000000u;
constexpr size_t PAGE = 4096;

// Builds the control word that Queue takes apart: payload length in the low 16 bits, header length
// in the top 8. IsoControl(2048, 16, false) is 0x10000800, and the interrupt flag adds 0x10000.
uint32_t IsoControl(uint32_t nPayload, uint32_t nHeaderLength, bool bInterrupt) {
  return FW_CDEV_ISO_PAYLOAD_LENGTH(nPayload) | FW_CDEV_ISO_HEADER_LENGTH(nHeaderLength) |
         (bInterrupt ? FW_CDEV_ISO_INTERRUPT : 0);
}

// One receive context's client: a ring of slots in the mapped buffer, an
// interrupt every few slots, each slot queued again once its packet is read.
class CIsoReceiver {
public:
  struct SPacket {
    uint32_t nHeader;             // the iso packet header
    std::vector<uint8_t> Payload; // header quadlets beyond 8 bytes, then the slot's bytes
  };

  // Opens a descriptor of its own, because a descriptor takes one context and one mapping. The
  // closure 0x150 comes back in each interrupt event, where Receive checks it. Failures are only
  // recorded here; a failed mapping leaves m_pBuffer null, which makes Start return false.
  CIsoReceiver(vks::IFirewireSystem &system, const std::string &path, uint32_t nChannel, uint32_t nHeaderSize,
               size_t nSlots = 512, uint32_t nInterruptEvery = 4)
      : m_System(system), m_nHeaderSize(nHeaderSize), m_nSlots(nSlots), m_nInterruptEvery(nInterruptEvery) {
    m_nDescriptor = system.Open(path);
    fw_cdev_create_iso_context create{FW_CDEV_ISO_CONTEXT_RECEIVE, nHeaderSize, nChannel, 0, 0x150, 0};
    EXPECT_EQ(0, system.Ioctl(m_nDescriptor, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
    void *pBuffer = system.Map(m_nDescriptor, nSlots * PAGE);
    EXPECT_NE(MAP_FAILED, pBuffer);
    m_pBuffer = pBuffer != MAP_FAILED ? static_cast<uint8_t *>(pBuffer) : nullptr;
  }
  ~CIsoReceiver() {
    if (m_pBuffer != nullptr)
      m_System.Unmap(m_pBuffer, m_nSlots * PAGE);
    m_System.Close(m_nDescriptor);
  }

  int Descriptor() const { return m_nDescriptor; }

  // Queues every slot and starts the context.
  bool Start() {
    // One control word per slot, each asking for a whole page. With an interrupt every 4 slots,
    // slots 3, 7, 11 and so on carry the flag.
    std::vector<uint32_t> packets(m_nSlots);
    for (size_t i = 0; i < m_nSlots; ++i)
      packets[i] = IsoControl(PAGE, m_nHeaderSize, (i + 1) % m_nInterruptEvery == 0);
    fw_cdev_queue_iso queue{reinterpret_cast<uintptr_t>(packets.data()), reinterpret_cast<uintptr_t>(m_pBuffer),
                            static_cast<uint32_t>(packets.size() * sizeof(uint32_t)), 0};
    // The ioctl returns the number of entries it took, so a ring queued only in part counts as a
    // failure too.
    if (m_pBuffer == nullptr ||
        m_System.Ioctl(m_nDescriptor, FW_CDEV_IOC_QUEUE_ISO, &queue) != static_cast<int>(m_nSlots))
      return false;
    // Cycle -1 names no particular cycle to start in. The sync value 0 has no effect, as
    // IsoControl never sets the sync flag on a slot.
    fw_cdev_start_iso start{-1, 0, FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS, 0};
    return m_System.Ioctl(m_nDescriptor, FW_CDEV_IOC_START_ISO, &start) == 0;
  }

  // Hands the packets of each interrupt event to take until it says that
  // it has enough (the rest of that event's packets still go to it); false
  // when that does not happen within nMs.
  bool Receive(const std::function<bool(const SPacket &)> &take, int nMs = EVENT_WAIT_MS) {
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<uint8_t> event = NextEvent(m_System, m_nDescriptor, 100);
      if (event.empty())
        continue;
      const auto interrupt = EventAs<fw_cdev_event_iso_interrupt>(event);
      // The headers begin at the struct's last member, not at its sizeof, which may include
      // padding after header_length.
      const size_t nHeaders = offsetof(fw_cdev_event_iso_interrupt, header);
      // The lengths are checked before the loop steps through the headers, so that it reads whole
      // headers within the event.
      if (interrupt.type != FW_CDEV_EVENT_ISO_INTERRUPT || interrupt.closure != 0x150 ||
          interrupt.header_length % m_nHeaderSize != 0 || event.size() < nHeaders + interrupt.header_length) {
        ADD_FAILURE() << "not an interrupt event of the context";
        return false;
      }
      bool bEnough = false;
      // The call to take stands left of the || so that it runs for every header, even after an
      // earlier packet was enough. A skipped TakeSlot would leave m_nNext behind, and later
      // headers would be paired with the wrong slots.
      for (uint32_t nAt = 0; nAt < interrupt.header_length; nAt += m_nHeaderSize)
        bEnough = take(TakeSlot(event.data() + nHeaders + nAt)) || bEnough;
      if (bEnough)
        return true;
    }
    return false;
  }

private:
  // The packet of the next slot, whose header is at pHeader; the slot is
  // queued again.
  SPacket TakeSlot(const uint8_t *pHeader) {
    // The first 8 header bytes are the iso header and the timestamp; what follows is payload. A
    // 12-byte header yields 4 payload bytes, while headers of 4 or 8 bytes yield none, the min
    // keeping the range empty for 4.
    SPacket packet{BigEndian(pHeader),
                   std::vector<uint8_t>(pHeader + std::min(8u, m_nHeaderSize), pHeader + m_nHeaderSize)};
    // The upper 16 bits hold the packet's length on the bus, which includes the bytes that came in
    // the header.
    const uint32_t nLength = packet.nHeader >> 16;
    const size_t nStripped = packet.Payload.size();
    // The event does not name a slot. The pairing rests on the context filling slots in the order
    // they were queued and reporting them in that order.
    const uint8_t *pSlot = m_pBuffer + m_nNext * PAGE;
    // A 1000-byte packet with 12-byte headers has 4 bytes already, so 996 are read from the slot,
    // and never more than the page it covers.
    if (nLength > nStripped)
      packet.Payload.insert(packet.Payload.end(), pSlot, pSlot + std::min<size_t>(nLength - nStripped, PAGE));
    // Brings the payload to the bus length: zeros are added where the slot was too small, and
    // header padding is cut off where the packet was shorter than the header's payload part.
    packet.Payload.resize(nLength);
    // Only after the copy, since the context may overwrite the slot as soon as it is queued again.
    Requeue();
    return packet;
  }
  void Requeue() {
    // The flag follows the slot's place in the ring just as in Start, so the interrupts keep their
    // rhythm on each round.
    uint32_t nControl = IsoControl(PAGE, m_nHeaderSize, (m_nNext + 1) % m_nInterruptEvery == 0);
    fw_cdev_queue_iso queue{reinterpret_cast<uintptr_t>(&nControl),
                            reinterpret_cast<uintptr_t>(m_pBuffer + m_nNext * PAGE), sizeof(nControl), 0};
    EXPECT_EQ(1, m_System.Ioctl(m_nDescriptor, FW_CDEV_IOC_QUEUE_ISO, &queue));
    m_nNext = (m_nNext + 1) % m_nSlots;
  }

  // Held by reference and used in the destructor, so the system has to outlive the receiver.
  vks::IFirewireSystem &m_System;
  const uint32_t m_nHeaderSize;
  const size_t m_nSlots;
  const uint32_t m_nInterruptEvery;
  int m_nDescriptor = -1;
  uint8_t *m_pBuffer = nullptr;
  // The slot that the next reported header belongs to, and the next one to be queued again.
  size_t m_nNext = 0;
};

// Frames as a client puts them together: each starts at a packet with sy 1
// and takes the payloads up to the next one.
class CFrameCollector {
public:
  struct SFrame {
    size_t nPackets = 0;
    std::vector<uint8_t> Bytes;
  };

  // True once nWanted frames are complete (the next one has begun).
  bool Add(const CIsoReceiver::SPacket &packet, size_t nWanted) {
    // Each packet's header is checked for channel and transaction code, whichever frame it belongs
    // to.
    EXPECT_EQ(CHANNEL, (packet.nHeader >> 8) & 0x3Fu);
    EXPECT_EQ(static_cast<uint32_t>(TCODE_STREAM_DATA), (packet.nHeader >> 4) & 0xFu);
    // The low 4 bits are sy. A frame is closed only by the start of its successor, so the one
    // being collected never shows up in Frames().
    if ((packet.nHeader & 0xFu) == 1) {
      if (m_bOpen)
        m_Frames.push_back(std::move(m_Current));
      // A fresh object is needed: moving from m_Current leaves nPackets at its old value and Bytes
      // unspecified.
      m_Current = SFrame();
      m_bOpen = true;
    }
    // Packets before the first sy 1 belong to a frame whose beginning was missed, and are left
    // out.
    if (m_bOpen) {
      ++m_Current.nPackets;
      m_Current.Bytes.insert(m_Current.Bytes.end(), packet.Payload.begin(), packet.Payload.end());
    }
    // Counts all frames since the collector was made, not those of the current call.
    return m_Frames.size() >= nWanted;
  }
  const std::vector<SFrame> &Frames() const { return m_Frames; }

private:
  // Set by the first packet with sy 1 and never reset.
  bool m_bOpen = false;
  SFrame m_Current;
  std::vector<SFrame> m_Frames;
};

// Fixture with a fake kernel, one simulated scanner, and a descriptor for register writes. The
// receivers made by the tests open descriptors of their own, while some tests also use this one
// for a context.
class FakeIsoReceive : public ::testing::Test {
protected:
  // AddScanner fills in m_Path, so m_Fake and m_Path have to be declared before m_Scanner, as
  // members are initialised in declaration order.
  FakeIsoReceive() : m_Scanner(m_Fake.AddScanner({}, &m_Path)) { m_nControl = Kernel().Open(m_Path); }
  ~FakeIsoReceive() override { Kernel().Close(m_nControl); }

  CFakeFirewireKernel &Kernel() { return m_Fake.Kernel(); }
  // Sends a quadlet write with the current bus generation, as a request for an outdated one would
  // not be carried out. A failure prints the address in hex.
  void Write(uint32_t nAddress, uint32_t nValue) {
    EXPECT_EQ(static_cast<uint32_t>(RCODE_COMPLETE),
              QuadletRequest(Kernel(), m_nControl, TCODE_WRITE_QUADLET_REQUEST, nAddress, nValue, Kernel().Generation())
                  .nRcode)
        << std::hex << nAddress;
  }
  // The scanner sends a profile every 10 ms on CHANNEL, in packets of
  // nBytesPerPacket, in the order the library writes its registers.
  void StartStream(uint32_t nBytesPerPacket) {
    Write(REG_SHUTTER, 1000);
    // The packet size goes in the upper half of the register: 1024 is written as 0x04000000.
    Write(REG_MODE2_PACKET, nBytesPerPacket << 16);
    // The channel occupies the top 4 bits, so CHANNEL 3 gives 0x32000000 together with the other
    // field.
    Write(vkssim::REG_ISO_CHANNEL, CHANNEL << 28 | 2u << 24);
    // Comes last, so that the stream begins with the settings written above.
    Write(vkssim::REG_ISO_ENABLE, STREAM_ON);
  }
  void StopStream() { Write(vkssim::REG_ISO_ENABLE, 0); }
  // Receives until the collector holds nFrames whole frames.
  void Collect(CIsoReceiver &receiver, CFrameCollector &collector, size_t nFrames) {
    // nFrames is a total for the collector: after collecting 2, asking for 10 waits for 8 more.
    EXPECT_TRUE(receiver.Receive([&](const CIsoReceiver::SPacket &packet) { return collector.Add(packet, nFrames); }));
  }
  // Rounds up, so that a partly filled last packet counts: a 2500-byte frame at 1024 bytes per
  // packet would take (2500 + 1023) / 1024 = 3. The packet size must not be zero.
  uint32_t PacketsPerFrame() {
    const vkssim::SStreamState state = m_Scanner.Registers().StreamState();
    return (vkssim::CFrameSource::FrameBytes(state) + state.nBytesPerPacket - 1) / state.nBytesPerPacket;
  }

  CFakeFirewireBus m_Fake;
  std::string m_Path;
  vkssim::CSimDevice &m_Scanner;
  int m_nControl = -1;
};

// Runs the whole path for several packet and header sizes and compares each received frame with
// one computed by a separate frame source.
TEST_F(FakeIsoReceive, FramesArriveWholeInPacketsOfTheScannersSizeAndChannel) {
  struct SCase {
    uint32_t nBytesPerPacket;
    uint32_t nHeaderSize; // 12: each packet's first payload quadlet comes in the header
  };
  // The header sizes take in the iso header alone (4), with timestamp (8) and with a payload
  // quadlet (12). Packets of 4096 bytes fill a slot to its last byte.
  const SCase CASES[] = {{1024, 8}, {1000, 12}, {4096, 4}};
  for (const SCase &c : CASES) {
    SCOPED_TRACE(testing::Message() << c.nBytesPerPacket << " bytes per packet, header " << c.nHeaderSize);
    CIsoReceiver receiver(Kernel(), m_Path, CHANNEL, c.nHeaderSize);
    // Listens on the neighbouring channel and asks for an interrupt on every slot, so that even a
    // single stray packet would show up as an event.
    CIsoReceiver elsewhere(Kernel(), "/dev/fw0", CHANNEL + 1, 8, 16, 1);
    // Both contexts run before the stream begins, so the first packets already find slots.
    ASSERT_TRUE(receiver.Start());
    ASSERT_TRUE(elsewhere.Start());
    StartStream(c.nBytesPerPacket);
    CFrameCollector collector;
    Collect(receiver, collector, 6);
    StopStream();
    const std::vector<CFrameCollector::SFrame> &frames = collector.Frames();

    const vkssim::SStreamState state = m_Scanner.Registers().StreamState();
    const uint32_t nFrame = vkssim::CFrameSource::FrameBytes(state);
    const uint32_t nPackets = PacketsPerFrame();
    vkssim::CFrameSource source;
    // There may be more than 6, since the packets left in the last event still go to the
    // collector.
    ASSERT_GE(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      // Asserted before the bytes are compared, because the ranges below need at least nFrame
      // bytes in each frame.
      ASSERT_EQ(nPackets, frames[i].nPackets);
      ASSERT_EQ(static_cast<size_t>(nPackets) * c.nBytesPerPacket, frames[i].Bytes.size());
      // The last packet is filled up with zeros.
      EXPECT_EQ(std::vector<uint8_t>(frames[i].Bytes.size() - nFrame, 0),
                std::vector<uint8_t>(frames[i].Bytes.begin() + nFrame, frames[i].Bytes.end()));
      const std::vector<uint8_t> got(frames[i].Bytes.begin(), frames[i].Bytes.begin() + nFrame);
      const uint32_t nCounter = CounterAt(got.data(), nFrame);
      // Counters that rise by one show that no frame was lost or repeated between two collected
      // ones.
      if (i > 0) {
        EXPECT_EQ(CounterAt(frames[i - 1].Bytes.data(), nFrame) + 1, nCounter);
      }
      // Byte for byte the simulator's frame of that profile; only the two
      // cycle-time stamps depend on when it was taken.
      std::vector<uint8_t> expected = source.Frame(state, nCounter, 0, 0, 0);
      // The stamps lie 4 and 12 bytes into the frame's last 16 bytes. Copying them from the
      // received frame takes them out of the comparison.
      for (uint32_t nStamp : {4u, 12u})
        std::copy_n(got.begin() + nFrame - 16 + nStamp, 4, expected.begin() + nFrame - 16 + nStamp);
      EXPECT_EQ(expected, got);
    }
    EXPECT_TRUE(NextEvent(Kernel(), elsewhere.Descriptor(), 0).empty());
  }
}

// Disturbs a running stream in different ways and checks that the damage appears in the collected
// frames and that whole frames are still delivered.
TEST_F(FakeIsoReceive, LostAndShortFramesReachTheClientAsTheyAre) {
  // Inject runs in the middle of the stream; Check gets all frames of the case once the stream has
  // stopped, with the packet count of a whole frame.
  struct SCase {
    const char *pName;
    std::function<void()> Inject;
    std::function<void(const std::vector<CFrameCollector::SFrame> &, uint32_t nPackets)> Check;
  };
  const uint32_t nFrame = vkssim::CFrameSource::FrameBytes(m_Scanner.Registers().StreamState());
  const SCase CASES[] = {
      {"packets lost on the bus", [this] { ASSERT_TRUE(Kernel().DropNextPackets(m_Path, 3)); },
       [this](const std::vector<CFrameCollector::SFrame> &frames, uint32_t nPackets) {
         // The exact count relies on this case being the first to drop packets in this test's
         // kernel.
         EXPECT_EQ(3u, Kernel().Statistics().nPacketsDropped);
         // The frame they belonged to is not whole (or ran into the next).
         EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                 [nPackets](const CFrameCollector::SFrame &f) { return f.nPackets != nPackets; }));
         // The last frame is whole again, so reception recovered after the gap.
         EXPECT_EQ(nPackets, frames.back().nPackets);
       }},
      {"frames cut short by the scanner", [this] { m_Scanner.Stream().ShortenFrames(2, 3000); },
       [](const std::vector<CFrameCollector::SFrame> &frames, uint32_t nPackets) {
         // 3000 bytes at 1024 per packet go out as 3 packets, which is how a shortened frame is
         // recognised.
         size_t nShort = 0;
         for (const CFrameCollector::SFrame &frame : frames) {
           EXPECT_TRUE(frame.nPackets == nPackets || frame.nPackets == 3) << frame.nPackets;
           nShort += frame.nPackets == 3 ? 1 : 0;
         }
         EXPECT_GE(nShort, 2u);
       }},
      {"frames lost by the scanner", [this] { m_Scanner.Stream().DropNextFrames(2); },
       [nFrame](const std::vector<CFrameCollector::SFrame> &frames, uint32_t nPackets) {
         // The counter runs on while frames are dropped. Two lost frames therefore make one step
         // of 3, say from 7 to 10, and every other step stays 1.
         size_t nGaps = 0;
         for (size_t i = 1; i < frames.size(); ++i) {
           EXPECT_EQ(nPackets, frames[i].nPackets);
           const uint32_t nStep =
               CounterAt(frames[i].Bytes.data(), nFrame) - CounterAt(frames[i - 1].Bytes.data(), nFrame);
           EXPECT_TRUE(nStep == 1 || nStep == 3) << nStep;
           nGaps += nStep == 3 ? 1 : 0;
         }
         EXPECT_EQ(1u, nGaps);
       }},
  };
  // Each case gets a new receiver and collector; the old receiver closes its descriptor at the end
  // of the round, before the next one asks for the same channel.
  for (const SCase &c : CASES) {
    SCOPED_TRACE(c.pName);
    CIsoReceiver receiver(Kernel(), m_Path, CHANNEL, 8);
    ASSERT_TRUE(receiver.Start());
    StartStream(1024);
    CFrameCollector collector;
    // Two whole frames first, so that the disturbance hits a stream already in progress and not
    // its start.
    Collect(receiver, collector, 2);
    c.Inject();
    // The total of 10 includes the two frames from before the disturbance.
    Collect(receiver, collector, 10);
    StopStream();
    // The scanner is shared by the cases, so shortening is switched off before the next one.
    m_Scanner.Stream().ShortenFrames(0, 0);
    ASSERT_GE(collector.Frames().size(), 10u);
    c.Check(collector.Frames(), PacketsPerFrame());
  }
}

// Uses slots without interrupts, so that completed packets stay unreported until a flush, and
// checks where each packet landed in the buffer.
TEST_F(FakeIsoReceive, EntriesShareTheirPayloadAndFlushReportsWhatCompleted) {
  const int nDescriptor = m_nControl;
  fw_cdev_create_iso_context create{FW_CDEV_ISO_CONTEXT_RECEIVE, 8, CHANNEL, 0, 0x77, 0};
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
  auto *pBuffer = static_cast<uint8_t *>(Kernel().Map(nDescriptor, 4 * PAGE));
  ASSERT_NE(MAP_FAILED, static_cast<void *>(pBuffer));
  // A fill pattern tells bytes written by the context from those it left alone, which zeros would
  // not, as padding is zero too.
  std::fill_n(pBuffer, 4 * PAGE, 0xEE);
  // Two packets of 1024 bytes in one entry, a third in the next; no interrupt.
  uint32_t packets[2] = {IsoControl(2048, 16, false), IsoControl(1024, 8, false)};
  // The first entry has room for two 8-byte headers and so becomes slots at offsets 0 and 1024;
  // the second entry's slot follows at 2048.
  fw_cdev_queue_iso queue{reinterpret_cast<uintptr_t>(packets), reinterpret_cast<uintptr_t>(pBuffer), sizeof(packets),
                          0};
  // The result counts entries, not packets: 2, although three slots are now queued.
  ASSERT_EQ(2, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_QUEUE_ISO, &queue));
  // The mask admits tag 0 only, so the stream's packets have to carry that tag to be stored.
  fw_cdev_start_iso start{-1, 0, FW_CDEV_ISO_CONTEXT_MATCH_TAG0, 0};
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_START_ISO, &start));
  StartStream(1024);
  // Once the three slots are full the rest finds none.
  ASSERT_TRUE(WaitFor([this] { return Kernel().Statistics().nPacketsWithoutSlot > 0; }));
  StopStream();
  EXPECT_EQ(3u, Kernel().Statistics().nPacketsDelivered);
  // No slot asked for an interrupt and three headers are far from filling a page, so nothing has
  // been sent yet.
  EXPECT_TRUE(NextEvent(Kernel(), nDescriptor, 0).empty());
  EXPECT_EQ(3u, Kernel().Statistics().nUnreportedPackets);

  fw_cdev_flush_iso flush{0};
  // The flush turns the three waiting headers into one event, which counts as ready until it is
  // read.
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_FLUSH_ISO, &flush));
  EXPECT_EQ(0u, Kernel().Statistics().nUnreportedPackets);
  EXPECT_EQ(1u, Kernel().Statistics().nReadyEvents);
  const std::vector<uint8_t> event = NextEvent(Kernel(), nDescriptor, 0);
  EXPECT_EQ(0u, Kernel().Statistics().nReadyEvents);
  const auto interrupt = EventAs<fw_cdev_event_iso_interrupt>(event);
  EXPECT_EQ(0x77u, interrupt.closure);
  ASSERT_EQ(3u * 8, interrupt.header_length);
  // The event's size is the whole struct plus the headers, while the headers start at the header
  // member. Where 64-bit integers are aligned to 8 bytes these are 24 and 20, so the loop below
  // uses offsetof.
  ASSERT_EQ(sizeof(fw_cdev_event_iso_interrupt) + 3 * 8, event.size());
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t *pHeader = event.data() + offsetof(fw_cdev_event_iso_interrupt, header) + 8 * i;
    EXPECT_EQ(1024u, BigEndian(pHeader) >> 16);
    EXPECT_EQ(CHANNEL, (BigEndian(pHeader) >> 8) & 0x3Fu);
    // The event's cycle is the timestamp of the last packet it reports, so it matches the third
    // header and neither of the others.
    EXPECT_EQ(interrupt.cycle == BigEndian(pHeader + 4), i == 2);
    // Each packet took its own 1024 bytes of the buffer.
    EXPECT_NE(std::vector<uint8_t>(1024, 0xEE), std::vector<uint8_t>(pBuffer + 1024 * i, pBuffer + 1024 * (i + 1)));
  }
  // Nothing was written behind the third slot, even though more packets arrived.
  EXPECT_EQ(std::vector<uint8_t>(4 * PAGE - 3 * 1024, 0xEE),
            std::vector<uint8_t>(pBuffer + 3 * 1024, pBuffer + 4 * PAGE));
  // A flush with nothing completed still succeeds, but produces no event.
  ASSERT_EQ(0, Kernel().Ioctl(nDescriptor, FW_CDEV_IOC_FLUSH_ISO, &flush));
  EXPECT_TRUE(NextEvent(Kernel(), nDescriptor, 0).empty());
  EXPECT_EQ(0, Kernel().Unmap(pBuffer, 4 * PAGE));
}

// Checks the partial result of a queue request: what is written back must let the client repeat
// the same call for the rest.
TEST_F(FakeIsoReceive, QueueTakesWhatFitsAndWritesBackTheRest) {
  fw_cdev_create_iso_context create{FW_CDEV_ISO_CONTEXT_RECEIVE, 8, CHANNEL, 0, 0, 0};
  ASSERT_EQ(0, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
  auto *pBuffer = static_cast<uint8_t *>(Kernel().Map(m_nControl, 16 * PAGE));
  ASSERT_NE(MAP_FAILED, static_cast<void *>(pBuffer));
  // The buffer has 16 pages for 12 entries, so it is this limit and not the buffer's end that
  // stops the queueing.
  Kernel().SetIsoQueueLimit(8);
  const std::vector<uint32_t> packets(12, IsoControl(PAGE, 8, true));
  const auto nPackets = reinterpret_cast<uintptr_t>(packets.data());
  const auto nData = reinterpret_cast<uintptr_t>(pBuffer);
  // 12 control words of 4 bytes make 48.
  fw_cdev_queue_iso queue{nPackets, nData, 48, 0};
  EXPECT_EQ(8, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_QUEUE_ISO, &queue));
  // 8 entries taken: packets moves on by 8 * 4 = 32 bytes, data by 8 pages, and 4 * 4 = 16 bytes
  // remain.
  EXPECT_EQ(nPackets + 32, queue.packets);
  EXPECT_EQ(nData + 8 * PAGE, queue.data);
  EXPECT_EQ(16u, queue.size);
  // A full queue is not an error: the call takes 0 entries and leaves the request as it was.
  EXPECT_EQ(0, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_QUEUE_ISO, &queue));
  EXPECT_EQ(nPackets + 32, queue.packets);
  EXPECT_EQ(16u, queue.size);
}

// Goes through requests that have to be refused, first without a context, then while creating one,
// and last against an existing context that is never started.
TEST_F(FakeIsoReceive, MalformedContextRequestsFail) {
  auto *pBuffer = static_cast<uint8_t *>(Kernel().Map(m_nControl, 4 * PAGE));
  ASSERT_NE(MAP_FAILED, static_cast<void *>(pBuffer));
  // A descriptor holds one mapping at a time.
  EXPECT_EQ(MAP_FAILED, Kernel().Map(m_nControl, 4 * PAGE));
  EXPECT_EQ(EBUSY, errno);
  const auto nBuffer = reinterpret_cast<uintptr_t>(pBuffer);
  fw_cdev_start_iso start{-1, 0, FW_CDEV_ISO_CONTEXT_MATCH_ALL_TAGS, 0};
  fw_cdev_stop_iso stop{0};
  fw_cdev_flush_iso flush{0};
  uint32_t nControl = IsoControl(PAGE, 8, true);
  fw_cdev_queue_iso queue{reinterpret_cast<uintptr_t>(&nControl), nBuffer, 4, 0};
  // The requests are well formed, so that the absent context is the only reason for them to fail.
  for (std::pair<unsigned long, void *> request :
       std::vector<std::pair<unsigned long, void *>>{{FW_CDEV_IOC_QUEUE_ISO, &queue},
                                                     {FW_CDEV_IOC_START_ISO, &start},
                                                     {FW_CDEV_IOC_STOP_ISO, &stop},
                                                     {FW_CDEV_IOC_FLUSH_ISO, &flush}}) {
    EXPECT_EQ(-1, Kernel().Ioctl(m_nControl, request.first, request.second)) << "without a context";
    EXPECT_EQ(EINVAL, errno);
  }

  // In turn: a transmit context, a header size of zero, one that is not a multiple of 4, and a
  // channel above 63.
  const fw_cdev_create_iso_context BAD_CONTEXTS[] = {
      {FW_CDEV_ISO_CONTEXT_TRANSMIT, 8, CHANNEL, 0, 0, 0},
      {FW_CDEV_ISO_CONTEXT_RECEIVE, 0, CHANNEL, 0, 0, 0},
      {FW_CDEV_ISO_CONTEXT_RECEIVE, 6, CHANNEL, 0, 0, 0},
      {FW_CDEV_ISO_CONTEXT_RECEIVE, 8, 64, 0, 0, 0},
  };
  for (fw_cdev_create_iso_context create : BAD_CONTEXTS) {
    EXPECT_EQ(-1, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
    EXPECT_EQ(EINVAL, errno);
  }
  fw_cdev_create_iso_context create{FW_CDEV_ISO_CONTEXT_RECEIVE, 8, CHANNEL, 0, 0, 0};
  ASSERT_EQ(0, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
  // The descriptor already has its context; a second one is refused as busy, not as invalid.
  EXPECT_EQ(-1, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_CREATE_ISO_CONTEXT, &create));
  EXPECT_EQ(EBUSY, errno);
  // The controller's receive contexts: one a channel, four in all.
  std::vector<int> others;
  // Channel 3 is taken by the context above. Channels 4, 5 and 6 get the three contexts left, and
  // channel 7, though unused, finds none.
  for (uint32_t nChannel : {CHANNEL, CHANNEL + 1, CHANNEL + 2, CHANNEL + 3, CHANNEL + 4}) {
    others.push_back(Kernel().Open("/dev/fw0"));
    fw_cdev_create_iso_context another{FW_CDEV_ISO_CONTEXT_RECEIVE, 8, nChannel, 0, 0, 0};
    const bool bFree = nChannel != CHANNEL && nChannel < CHANNEL + 4;
    EXPECT_EQ(bFree ? 0 : -1, Kernel().Ioctl(others.back(), FW_CDEV_IOC_CREATE_ISO_CONTEXT, &another)) << nChannel;
    // errno is looked at only where the call should have failed, since success need not reset it.
    EXPECT_TRUE(bFree || errno == EBUSY) << nChannel;
  }
  for (int nOther : others)
    Kernel().Close(nOther);

  struct SQueueCase {
    const char *pName;
    uint32_t nControl;
    uintptr_t nData;
    uint32_t nSize;
    uint32_t nHandle;
    int nResult; // entries queued, or -errno
  };
  // The buffer has 4 pages, 16384 bytes. The slot past its end starts at 3 * 4096 + 8 = 12296 and
  // would reach 16392. The entry without payload succeeds at an address outside the buffer,
  // because it stores nothing there.
  const SQueueCase QUEUE_CASES[] = {
      {"no header", IsoControl(PAGE, 0, false), nBuffer, 4, 0, -EINVAL},
      {"header not of the context's size", IsoControl(PAGE, 12, false), nBuffer, 4, 0, -EINVAL},
      {"payload past the buffer's end", IsoControl(PAGE, 8, false), nBuffer + 3 * PAGE + 8, 4, 0, -EINVAL},
      {"payload outside the buffer", IsoControl(16, 8, false), 0x1000, 4, 0, -EINVAL},
      {"a header only, outside the buffer", IsoControl(0, 8, false), 0x1000, 4, 0, 1},
      {"an array cut short", IsoControl(PAGE, 8, false), nBuffer, 6, 0, -EINVAL},
      {"another context", IsoControl(PAGE, 8, false), nBuffer, 4, 1, -EINVAL},
  };
  for (const SQueueCase &c : QUEUE_CASES) {
    SCOPED_TRACE(c.pName);
    // Two words, so that the size of 6 in the cut-short case still lies within the array.
    const uint32_t entries[2] = {c.nControl, c.nControl};
    fw_cdev_queue_iso request{reinterpret_cast<uintptr_t>(entries), c.nData, c.nSize, c.nHandle};
    errno = 0;
    const int nResult = Kernel().Ioctl(m_nControl, FW_CDEV_IOC_QUEUE_ISO, &request);
    // Folds the ioctl's -1 and errno into the one number the table holds, a count or a negative
    // error.
    EXPECT_EQ(c.nResult, nResult < 0 ? -errno : nResult);
  }
  // In turn: no tag selected, a sync value that does not fit in 4 bits, and the handle of another
  // context.
  const fw_cdev_start_iso BAD_STARTS[] = {{-1, 0, 0, 0}, {-1, 16, 1, 0}, {-1, 0, 1, 1}};
  for (fw_cdev_start_iso request : BAD_STARTS) {
    EXPECT_EQ(-1, Kernel().Ioctl(m_nControl, FW_CDEV_IOC_START_ISO, &request));
    EXPECT_EQ(EINVAL, errno);
  }
  // None of the refused starts may have left the context running.
  EXPECT_EQ(0u, Kernel().Statistics().nRunningIsoContexts);
  EXPECT_EQ(0, Kernel().Unmap(pBuffer, 4 * PAGE));
}

} // namespace
