#include "SerialScanner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "SerialFrames.h"

namespace vkssim {

namespace {

// How long one answer may wait for a host that does not read.
constexpr int WRITE_TIMEOUT_MS = 2000;
// Pieces of an answer under the split fault, and the pause after each.
constexpr size_t SPLIT_PIECES[] = {1, 2, 3, 5, 8, 13, 21, 34};
constexpr useconds_t SPLIT_PAUSE_US = 300;
// Under vanish-after, how long the last answers stay readable before the
// port closes (closing the port discards what the host has not read).
constexpr auto CLOSE_DELAY = std::chrono::milliseconds(500);
// Bytes of one point's record in the frame source's profiles; X and Z of the
// first reflection sit at offsets 4 and 6, big-endian.
constexpr uint32_t POINT_BYTES = 64;

uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

} // namespace

CSerialScanner::CSerialScanner(const SScannerSettings &settings, const SSerialFaults &faults)
    : m_Faults(faults), m_Registers(settings) {}

bool CSerialScanner::Start(std::string *pError) {
  if (::pipe2(m_Wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (pError != nullptr)
      *pError = "serial scanner: no wake-up pipe";
    return false;
  }
  if (!m_Port.Open(pError))
    return false;
  m_bPresent.store(true);
  m_Thread = std::thread(&CSerialScanner::Serve, this);
  return true;
}

void CSerialScanner::Stop() {
  m_bStop.store(true);
  Wake();
  if (m_Thread.joinable())
    m_Thread.join();
  m_Port.Close();
  m_bPresent.store(false);
  for (int &nEnd : m_Wake) {
    if (nEnd >= 0)
      ::close(nEnd);
    nEnd = -1;
  }
}

void CSerialScanner::Vanish() {
  m_bVanish.store(true);
  Wake();
}

void CSerialScanner::Wake() {
  if (m_Wake[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t nWritten = ::write(m_Wake[1], &c, 1);
  }
}

void CSerialScanner::Serve() {
  bool bHostAway = false;
  while (!Abandoned() && !(m_bClosing && std::chrono::steady_clock::now() >= m_CloseAt)) {
    // While no host holds the port, its end reports a hang-up at once, so
    // it is looked at every 20 ms instead of waited on.
    pollfd fds[2] = {{m_Wake[0], POLLIN, 0}, {bHostAway ? -1 : m_Port.Descriptor(), POLLIN, 0}};
    ::poll(fds, 2, bHostAway || m_bClosing ? 20 : 200);
    char drain[16];
    while (::read(m_Wake[0], drain, sizeof(drain)) > 0) {
    }
    if (bHostAway) {
      bHostAway = m_Port.HostAbsent();
      continue;
    }
    if (fds[1].revents == 0)
      continue;
    std::string data;
    const CPseudoTerminal::ERead eRead = m_Port.Read(&data);
    if (eRead == CPseudoTerminal::ERead::Data) {
      Receive(data);
    } else if (eRead != CPseudoTerminal::ERead::Nothing || ((fds[1].revents & POLLHUP) != 0 && m_Port.HostAbsent())) {
      // A hang-up seen by poll() counts only while it lasts: a host may have
      // opened the port again since.
      HangUp();
      bHostAway = true;
    }
  }
  m_Port.Close();
  m_bPresent.store(false);
}

void CSerialScanner::HangUp() {
  m_bDump = false;
  m_Line.clear();
  m_bOverlong = false;
  m_Port.DropUnread();
}

void CSerialScanner::Receive(const std::string &data) {
  for (const char c : data) {
    if (Abandoned() || m_bClosing)
      return;
    if (c != '\n') {
      if (m_Line.size() < SERIAL_LINE_LIMIT)
        m_Line += c;
      else
        m_bOverlong = true;
      continue;
    }
    if (m_bOverlong) {
      m_nCommands.fetch_add(1);
      if (!m_Faults.bSilent)
        Transmit(Message(SerialErrorReport(SERIAL_ERROR_COMMAND)));
    } else {
      HandleLine(m_Line);
    }
    m_Line.clear();
    m_bOverlong = false;
    if (m_Faults.nVanishAfter != 0 && m_nCommands.load() >= m_Faults.nVanishAfter) {
      m_bClosing = true;
      m_CloseAt = std::chrono::steady_clock::now() + CLOSE_DELAY;
    }
  }
}

void CSerialScanner::HandleLine(const std::string &line) {
  const SSerialCommand command = ParseSerialCommand(line);
  if (command.eKind == ESerialCommand::None || command.eKind == ESerialCommand::AutoBaud)
    return;
  m_nCommands.fetch_add(1);
  if (m_bVerbose.load())
    std::fprintf(stderr, "%s: %s\n", m_Port.Path().c_str(), line.c_str());
  if (m_Faults.bSilent)
    return;
  Transmit(Answer(command));
}

std::string CSerialScanner::Answer(const SSerialCommand &command) {
  const auto injected = [this] { return Message(SerialErrorReport(m_Faults.nErrorCode)); };
  switch (command.eKind) {
  case ESerialCommand::Read: {
    if (m_Faults.nErrorCode != 0)
      return injected();
    uint32_t nValue = 0;
    const uint32_t nError = m_Registers.Read(command.nAddress, &nValue);
    if (nError != 0)
      return Message(SerialErrorReport(SerialErrorOfRegister(nError)));
    return Message(m_Faults.bGarbled ? SerialGarbledReadResponse(command.nAddress)
                                     : SerialReadResponse(command.nAddress, nValue));
  }
  case ESerialCommand::Write: {
    if (m_Faults.nErrorCode != 0)
      return injected();
    const uint32_t nError = m_Registers.Write(command.nAddress, command.nValue);
    return Message(nError != 0 ? SerialErrorReport(SerialErrorOfRegister(nError)) : SerialWriteAck());
  }
  case ESerialCommand::DumpOn:
  case ESerialCommand::DumpOff: m_bDump = command.eKind == ESerialCommand::DumpOn; return std::string();
  case ESerialCommand::Trigger:
    // Outside dump mode a trigger measures but sends nothing.
    if (!m_bDump)
      return std::string();
    return m_Faults.nErrorCode != 0 ? injected() : Frames();
  default: return Message(SerialErrorReport(SERIAL_ERROR_COMMAND));
  }
}

std::string CSerialScanner::Frames() {
  const SStreamState state = m_Registers.StreamState();
  const uint32_t nPoints = state.nMode >= 2 && state.nMode <= 6 ? state.nMaxSize & 0xFFFFu : 0;
  if (nPoints == 0)
    return Message(SerialErrorReport(SERIAL_ERROR_NO_PROFILE));
  // Every point of the resolution, whatever partial window the IEEE 1394
  // side has set.
  SStreamState whole = state;
  whole.nPosition = 0;
  whole.nSize = POINT_BYTES << 16 | nPoints;
  const uint32_t nLines = m_Faults.nLineChange < 0   ? std::max(1u, nPoints / 2)
                          : m_Faults.nLineChange > 0 ? nPoints + 2
                                                     : nPoints;
  std::string bytes;
  std::vector<uint16_t> xz(2 * static_cast<size_t>(nLines));
  for (uint32_t nFrame = 0; nFrame < m_Faults.nBurst; ++nFrame) {
    const std::vector<uint8_t> &profile = m_Source.Frame(whole, m_nProfile++, 0, 0, 0);
    for (uint32_t i = 0; i < nLines; ++i) {
      const uint8_t *pPoint = profile.data() + static_cast<size_t>(i % nPoints) * POINT_BYTES;
      xz[2 * i] = Big16(pPoint + 4);
      xz[2 * i + 1] = Big16(pPoint + 6);
    }
    bytes += Message(m_Faults.bGarbled ? SerialGarbledFrame(xz) : SerialProfileFrame(xz));
  }
  return bytes;
}

std::string CSerialScanner::Message(const std::string &message) {
  return m_Faults.bGarbage ? SerialNoise(m_nNoise++) + message : message;
}

void CSerialScanner::Transmit(const std::string &bytes) {
  const auto abandon = [this] { return Abandoned(); };
  if (!m_Faults.bSplit) {
    m_Port.Write(bytes.data(), bytes.size(), WRITE_TIMEOUT_MS, abandon);
    return;
  }
  size_t nPiece = 0;
  for (size_t nAt = 0; nAt < bytes.size() && !Abandoned(); ++nPiece) {
    const size_t nSize = std::min(SPLIT_PIECES[nPiece % std::size(SPLIT_PIECES)], bytes.size() - nAt);
    if (!m_Port.Write(bytes.data() + nAt, nSize, WRITE_TIMEOUT_MS, abandon))
      return;
    nAt += nSize;
    ::usleep(SPLIT_PAUSE_US);
  }
}

} // namespace vkssim
