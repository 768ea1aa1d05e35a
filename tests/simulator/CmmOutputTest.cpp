// The CMM trigger output: the flags and pulse count in the TimestampBlock of
// every profile, and the delay with which a register write shows in them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CmmOutput.h"
#include "FrameSource.h"
#include "PrivateBus.h"
#include "SimErrors.h"

using namespace vkssim;

namespace {

constexpr uint32_t MODE_SIZE_2 = 0xF0E0020Cu;
constexpr uint32_t MODE_SIZE_7 = 0xF0E0070Cu;
constexpr uint32_t PROFILE_BYTES = 64 * 8; // 8 points of 64 bytes
constexpr uint32_t ROW_BYTES = 64;
constexpr uint32_t CONTAINER_ROWS = 10;

void PutLe(std::vector<uint8_t> *pBytes, uint32_t nWord) {
  for (int i = 0; i < 4; ++i)
    pBytes->push_back(static_cast<uint8_t>(nWord >> (8 * i)));
}

uint32_t LeAt(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// What a TimestampBlock says.
struct SStamp {
  uint32_t nProfile;
  uint16_t nCmmWord;
};

SStamp StampAt(const uint8_t *pBlock) {
  return SStamp{static_cast<uint32_t>(pBlock[1]) << 16 | static_cast<uint32_t>(pBlock[2]) << 8 | pBlock[3],
                static_cast<uint16_t>(pBlock[10] << 8 | pBlock[11])};
}

// The word of profile k after the output went on with nDivisor, nBefore
// pulses having been output before.
uint16_t OnWord(uint32_t k, uint32_t nDivisor, uint32_t nBefore = 0) {
  return static_cast<uint16_t>((k % nDivisor == 0 ? CMM_TRIGGER_FLAG : 0) | CMM_ACTIVE_FLAG |
                               ((nBefore + k / nDivisor + 1) & CMM_COUNT_MASK));
}

// A scanner that sends a frame whenever a buffer is queued, so that every
// profile is taken after what the test did before asking for it; and a
// transfer connection that listens to it.
class CmmStream : public ::testing::Test {
protected:
  void SetUp() override {
    m_Scanner.Stream().SetRateLimit(false);
    m_Scanner.Stream().SetBusLimit(false);
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(MODE_SIZE_2, 64u << 16 | 8u));
    m_nDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(m_nDescriptor, 0);
    const timeval timeout{5, 0}; // every wait for an answer is bounded
    ::setsockopt(m_nDescriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_Scanner.Path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(0, ::connect(m_nDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
    Request(CODE_START_LISTENING, std::vector<uint8_t>(12, 0), 0);
    ASSERT_EQ(0u, ReadAnswer(nullptr));
  }
  void TearDown() override {
    if (m_nDescriptor >= 0)
      ::close(m_nDescriptor);
  }

  // Containers of CONTAINER_ROWS rows of ROW_BYTES instead of profiles.
  void UseContainers() {
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_ISO_ENABLE, 0));
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_VIDEO_MODE, 7u << 29));
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(MODE_SIZE_7, ROW_BYTES << 16 | CONTAINER_ROWS));
    m_nRowBytes = ROW_BYTES;
    m_nRows = CONTAINER_ROWS;
  }
  void StreamOn() { ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_ISO_ENABLE, 0x80000000u)); }
  void WriteCmm(uint32_t nValue) { ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_CMM_TRIGGER, nValue)); }

  void Request(uint32_t nCode, const std::vector<uint8_t> &record, uint32_t nCapacity) {
    std::vector<uint8_t> bytes;
    PutLe(&bytes, nCode);
    PutLe(&bytes, static_cast<uint32_t>(record.size()));
    PutLe(&bytes, nCapacity);
    bytes.insert(bytes.end(), record.begin(), record.end());
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(m_nDescriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // The next answer's error code; its output goes to *pOut.
  uint32_t ReadAnswer(std::vector<uint8_t> *pOut) {
    uint8_t header[8];
    if (::recv(m_nDescriptor, header, sizeof(header), MSG_WAITALL) != static_cast<ssize_t>(sizeof(header)))
      return 0xFFFFFFFFu;
    std::vector<uint8_t> out(LeAt(header + 4));
    if (!out.empty() && ::recv(m_nDescriptor, out.data(), out.size(), MSG_WAITALL) != static_cast<ssize_t>(out.size()))
      return 0xFFFFFFFFu;
    if (pOut != nullptr)
      *pOut = std::move(out);
    return LeAt(header);
  }

  // The TimestampBlocks of the next nFrames frames (one per profile or
  // container row), in order; checks that no profile is missing.
  std::vector<SStamp> NextStamps(uint32_t nFrames) {
    std::vector<SStamp> stamps;
    const uint32_t nFrameBytes = m_nRowBytes * m_nRows;
    for (uint32_t i = 0; i < nFrames; ++i) {
      std::vector<uint8_t> record(52, 0);
      record[8] = static_cast<uint8_t>(nFrameBytes);
      record[9] = static_cast<uint8_t>(nFrameBytes >> 8);
      Request(CODE_ATTACH_BUFFER, record, nFrameBytes);
      std::vector<uint8_t> frame;
      const uint32_t nError = ReadAnswer(&frame);
      EXPECT_EQ(0u, nError) << "frame " << i;
      if (nError != 0 || frame.size() != nFrameBytes) {
        ADD_FAILURE() << "frame " << i << " has " << frame.size() << " bytes";
        break;
      }
      for (uint32_t nEnd = m_nRowBytes; nEnd <= frame.size(); nEnd += m_nRowBytes)
        stamps.push_back(StampAt(frame.data() + nEnd - TIMESTAMP_BYTES));
    }
    for (size_t i = 1; i < stamps.size(); ++i)
      EXPECT_EQ(stamps[i - 1].nProfile + 1, stamps[i].nProfile) << "profile " << i;
    return stamps;
  }
  std::vector<uint16_t> NextWords(uint32_t nFrames) {
    std::vector<uint16_t> words;
    for (const SStamp &stamp : NextStamps(nFrames))
      words.push_back(stamp.nCmmWord);
    return words;
  }

  CPrivateBus m_Bus;
  CSimDevice &m_Scanner = m_Bus.AddScanner();
  uint32_t m_nRowBytes = PROFILE_BYTES; // a profile, or a container row
  uint32_t m_nRows = 1;
  int m_nDescriptor = -1;
};

} // namespace

TEST_F(CmmStream, OutputOffCarriesNoCmmWord) {
  StreamOn();
  EXPECT_EQ(DEFAULT_CMM_DELAY, m_Scanner.Stream().CmmDelay());
  EXPECT_EQ(std::vector<uint16_t>(5, 0), NextWords(5));
  // Divisor 0 is off whatever the polarity and mode bits say.
  for (uint32_t nValue : {0x200u, 0xC00u, 0xE00u, 0u}) {
    WriteCmm(nValue);
    EXPECT_EQ(std::vector<uint16_t>(DEFAULT_CMM_DELAY + 4, 0), NextWords(DEFAULT_CMM_DELAY + 4)) << std::hex << nValue;
  }
}

TEST_F(CmmStream, DivisorSetsFlagsAndCountsPulsesAfterTheDelay) {
  struct SCase {
    uint32_t nDelay;
    uint32_t nRegister; // divisor in bits 7..0; mode and polarity bits do not show
    uint32_t nDivisor;
  } cases[] = {{3, 4, 4}, {0, 1, 1}, {5, 0x607, 7}, {1, 0xFF, 255}};
  StreamOn();
  for (const SCase &c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.nDelay) + ", divisor " + std::to_string(c.nDivisor));
    m_Scanner.Stream().SetCmmDelay(c.nDelay);
    WriteCmm(0);
    NextWords(c.nDelay + 2); // off from here on; the count keeps its value
    const uint16_t nKept = NextWords(1)[0];
    ASSERT_EQ(0, nKept & (CMM_TRIGGER_FLAG | CMM_ACTIVE_FLAG));
    WriteCmm(c.nRegister);
    const uint32_t nOn = 2 * c.nDivisor + 3;
    const std::vector<uint16_t> words = NextWords(c.nDelay + nOn);
    ASSERT_EQ(c.nDelay + nOn, words.size());
    for (uint32_t i = 0; i < c.nDelay; ++i)
      EXPECT_EQ(nKept, words[i]) << "profile " << i << " after the write shows the old state";
    for (uint32_t k = 0; k < nOn; ++k)
      EXPECT_EQ(OnWord(k, c.nDivisor, nKept), words[c.nDelay + k]) << "profile " << k << " after switch-on";
  }
}

TEST_F(CmmStream, SwitchingOffClearsTheFlagsAfterTheDelayAndKeepsTheCount) {
  // Off by a write of divisor 0, or by INITIALIZE (which also ends the stream
  // and restores the image size; both are set again).
  for (bool bInitialize : {false, true}) {
    SCOPED_TRACE(bInitialize ? "INITIALIZE" : "divisor 0");
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(MODE_SIZE_2, 64u << 16 | 8u));
    StreamOn();
    m_Scanner.Stream().SetCmmDelay(3);
    WriteCmm(2);
    const std::vector<uint16_t> start = NextWords(3);
    const uint16_t nBefore = start[0] & CMM_COUNT_MASK;
    EXPECT_EQ(std::vector<uint16_t>(3, nBefore), start);
    EXPECT_EQ(OnWord(4, 2, nBefore), NextWords(5)[4]); // on since 5 profiles: 3 pulses
    if (bInitialize) {
      ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_INITIALIZE, 0x80000000u));
      ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(MODE_SIZE_2, 64u << 16 | 8u));
      StreamOn();
    } else {
      WriteCmm(0);
    }
    const std::vector<uint16_t> words = NextWords(8);
    ASSERT_EQ(8u, words.size());
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(OnWord(5 + i, 2, nBefore), words[i]) << "profile " << i << " after switching off";
    const uint16_t nLast = OnWord(7, 2, nBefore) & CMM_COUNT_MASK;
    for (uint32_t i = 3; i < words.size(); ++i)
      EXPECT_EQ(nLast, words[i]) << "profile " << i << " after switching off";
    ASSERT_EQ(SIM_OK, m_Scanner.Registers().Write(REG_ISO_ENABLE, 0));
  }
}

TEST_F(CmmStream, ContainerRowsCarryTheirProfilesFlags) {
  UseContainers();
  StreamOn();
  m_Scanner.Stream().SetCmmDelay(4);
  WriteCmm(3);
  const std::vector<uint16_t> rows = NextWords(2); // two containers
  ASSERT_EQ(2 * CONTAINER_ROWS, rows.size());
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(0, rows[j]) << "row " << j;
  for (uint32_t j = 4; j < rows.size(); ++j)
    EXPECT_EQ(OnWord(j - 4, 3), rows[j]) << "row " << j;
  // Switched off while the next container is to come: its first four rows
  // still carry the output.
  WriteCmm(0);
  const std::vector<uint16_t> next = NextWords(1);
  ASSERT_EQ(CONTAINER_ROWS, next.size());
  for (uint32_t j = 0; j < CONTAINER_ROWS; ++j)
    EXPECT_EQ(j < 4 ? OnWord(16 + j, 3) : OnWord(19, 3) & CMM_COUNT_MASK, next[j]) << "row " << j;
}

// The word of a profile while the output is on.
uint16_t Active(bool bTrigger, uint32_t nCount) {
  return static_cast<uint16_t>((bTrigger ? CMM_TRIGGER_FLAG : 0) | CMM_ACTIVE_FLAG | nCount);
}

TEST(CmmOutput, PulseCountWrapsAndOnlyANewDivisorStartsCountingAnew) {
  CCmmOutput cmm;
  cmm.SetDelay(0);
  cmm.Write(1, 100);
  EXPECT_EQ(0, cmm.Word(99));
  EXPECT_EQ(Active(true, 1u), cmm.Word(100));
  EXPECT_EQ(Active(true, 0x3FFFu), cmm.Word(100 + 0x3FFE));
  EXPECT_EQ(Active(true, 0u), cmm.Word(100 + 0x3FFF)); // 14 bits wrap
  const uint32_t nNext = 100 + 0x4000;
  cmm.Write(0x201, nNext); // same divisor, other polarity: nothing changes
  EXPECT_EQ(Active(true, 1u), cmm.Word(nNext));
  cmm.Write(3, nNext + 1); // a new divisor counts from its first profile
  const uint16_t expected[] = {Active(true, 2u), Active(false, 2u), Active(false, 2u), Active(true, 3u)};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(expected[i], cmm.Word(nNext + 1 + i)) << i;
  // A write that comes while an earlier one is still on its way: the later
  // one wins from its own profile on.
  cmm.SetDelay(10);
  cmm.Write(0, nNext + 5);
  cmm.SetDelay(2);
  cmm.Write(6, nNext + 5);
  EXPECT_EQ(Active(false, 3u), cmm.Word(nNext + 6));
  EXPECT_EQ(Active(true, 4u), cmm.Word(nNext + 7));
  EXPECT_EQ(Active(true, 14u), cmm.Word(nNext + 7 + 60)); // 10 pulses later, never switched off
}
