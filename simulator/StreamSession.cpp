/*
 * Turns the requests of one connection into a queue of receive buffers and a frame clock, and
 * answers those buffers as time passes. Handle changes the queue and the listening state; Advance
 * compares the clock with the planned time of the next frame, fills or fails buffers from the
 * front of the queue and reports how long the caller may wait. Settings and fault counts come from
 * the shared model, which other sessions may use at the same time, while the queue and the clock
 * belong to the session.
 */
#include "StreamSession.h"

#include <algorithm>
#include <chrono>

#include "SimErrors.h"
#include "WireWords.h"

namespace vkssim {

namespace {

constexpr uint32_t ATTACH_REQUEST_BYTES = 52;
constexpr uint32_t START_LISTENING_BYTES = 12;
constexpr uint32_t STOP_LISTENING_BYTES = 8;
constexpr uint64_t NS_PER_MS = 1000000ull;
constexpr uint64_t NS_PER_TICK = 10000ull;   // shutter and idle time unit, 10 us
constexpr uint64_t NS_PER_CYCLE = 125000ull; // one isochronous cycle
// How often an idle scanner looks for shots requested meanwhile.
constexpr uint64_t SHOT_POLL_NS = 2 * NS_PER_MS;
// The longest wait Advance asks for.
constexpr uint64_t MAX_WAIT_NS = 100 * NS_PER_MS;

} // namespace

uint64_t CStreamSession::NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void CStreamSession::StopListening() {
  // The model counts listening sessions, so each one subtracts itself only once, however often
  // this runs: the stop request and the destructor both call it.
  if (m_bListening)
    m_Model.m_Listening.fetch_sub(1);
  m_bListening = false;
}

bool CStreamSession::Handle(uint32_t nCode, const std::vector<uint8_t> &record, uint32_t nOutput) {
  switch (nCode) {
  case CODE_ATTACH_BUFFER:
    // The size check comes first, so that the word at offset 8 lies inside the record. The
    // capacity queued is nOutput; that word only has to fit into it.
    if (record.size() != ATTACH_REQUEST_BYTES || Le(&record[8]) > nOutput)
      return m_Answers.AnswerRequest(SIM_ERROR_INVALID_PARAMETER);
    m_Queued.push_back(SQueuedBuffer{nOutput, NowNs()});
    return true; // answered when a frame or the time-out comes
  case CODE_START_LISTENING:
    if (record.size() != START_LISTENING_BYTES)
      return m_Answers.AnswerRequest(SIM_ERROR_INVALID_PARAMETER);
    if (!m_bListening)
      m_Model.m_Listening.fetch_add(1);
    m_bListening = true;
    // A repeated start lands here too: the next frame is due at once and the waiting buffers get a
    // full time-out again.
    m_nListenNs = m_nNextFrameNs = NowNs();
    return m_Answers.AnswerRequest(SIM_OK);
  case CODE_STOP_LISTENING:
    if (record.size() != STOP_LISTENING_BYTES)
      return m_Answers.AnswerRequest(SIM_ERROR_INVALID_PARAMETER);
    for (; !m_Queued.empty(); m_Queued.pop_front())
      if (!m_Answers.AnswerBuffer(SIM_ERROR_OPERATION_ABORTED))
        return false;
    StopListening();
    return m_Answers.AnswerRequest(SIM_OK);
  default: return m_Answers.AnswerRequest(SIM_ERROR_INVALID_FUNCTION);
  }
}

bool CStreamSession::SendFrame(const SStreamState &state, uint32_t nProfile, uint64_t nTimeNs, uint64_t nPeriodNs,
                               uint64_t nShutterNs) {
  const uint32_t nBuffer = m_Queued.front().nCapacity;
  m_Queued.pop_front();
  const uint32_t nFrame = CFrameSource::FrameBytes(state);
  uint32_t nShort = 0;
  if (m_Model.NextFrameShort(&nShort) && nShort < nFrame) {
    // The head of the frame only: the answer is as long as what came.
    m_Model.m_FramesShortened.fetch_add(1);
    const uint32_t nData = std::min(nShort, nBuffer);
    const std::vector<uint8_t> &frame = m_Source.Frame(state, nProfile, nTimeNs, nPeriodNs, nShutterNs);
    const SFramePart part{frame.data(), nData};
    return m_Answers.AnswerFrame(&part, nData > 0 ? 1 : 0, 0);
  }
  // nData exceeds neither the frame nor the buffer, so the padding nAnswer - nData cannot wrap: a
  // frame of 3000 bytes in a buffer of 4096 gets 1096 zero bytes, one of 5000 is cut to 4096 and
  // gets none.
  const uint32_t nData = std::min(nFrame, nBuffer);
  // Unless asked otherwise, the answer fills the buffer, as the driver's does.
  const uint32_t nAnswer = m_Model.m_bPadFrames.load() ? nBuffer : nData;
  SFramePart parts[2];
  int nParts = 0;
  uint8_t timestamp[TIMESTAMP_BYTES];
  // Only a whole frame may take the split path, because that path sends the timestamp in full
  // after the body.
  if (state.nMode == 7 || nFrame < TIMESTAMP_BYTES || nData < nFrame) {
    const std::vector<uint8_t> &frame = m_Source.Frame(state, nProfile, nTimeNs, nPeriodNs, nShutterNs);
    parts[nParts++] = SFramePart{frame.data(), nData};
  } else {
    const uint8_t *pBody = nullptr;
    uint32_t nBody = 0;
    m_Source.Split(state, nProfile, nTimeNs, nShutterNs, &pBody, &nBody, timestamp);
    parts[nParts++] = SFramePart{pBody, nBody};
    parts[nParts++] = SFramePart{timestamp, TIMESTAMP_BYTES};
  }
  return m_Answers.AnswerFrame(parts, nParts, nAnswer - nData);
}

bool CStreamSession::Advance(uint64_t *pWaitNs) {
  const uint64_t nNow = NowNs();
  uint64_t nWaitNs = MAX_WAIT_NS;
  bool bOpen = true;
  if (m_bListening) {
    const SStreamState state = m_Model.m_Registers.StreamState();
    const uint32_t nProfiles = CFrameSource::ProfilesPerFrame(state);
    const uint64_t nShutterNs = std::max<uint64_t>(1, state.nShutter) * NS_PER_TICK;
    const uint64_t nProfilePeriodNs = nShutterNs + state.nIdle * NS_PER_TICK;
    const bool bPaced = m_Model.m_bRateLimit.load();
    uint64_t nFramePeriodNs = bPaced ? nProfilePeriodNs * nProfiles : 0;
    if (m_Model.m_bBusLimit.load() && state.nBytesPerPacket > 0) {
      // Rounded up to whole packets: 4096 bytes at 1000 per packet take 5 cycles, or 625 us. The
      // slower of bus and shutter then sets the period.
      const uint64_t nPackets = (CFrameSource::FrameBytes(state) + state.nBytesPerPacket - 1) / state.nBytesPerPacket;
      nFramePeriodNs = std::max(nFramePeriodNs, nPackets * NS_PER_CYCLE);
    }
    // Frames that are due: each fills a buffer or is lost.
    while (bOpen && nNow >= m_nNextFrameNs) {
      if (!state.bStreaming && m_Model.m_Registers.PendingShots() == 0) {
        m_nNextFrameNs = nNow; // ready for the next shot
        nWaitNs = std::min(nWaitNs, SHOT_POLL_NS);
        break;
      }
      uint32_t nTimeOuts = m_Model.m_TimeOutBuffers.load();
      // Another session may take the last count between the load and the exchange; the exchange
      // then fails and the frame goes on as usual.
      if (!m_Queued.empty() && nTimeOuts > 0 &&
          m_Model.m_TimeOutBuffers.compare_exchange_strong(nTimeOuts, nTimeOuts - 1)) {
        m_Queued.pop_front();
        bOpen = m_Answers.AnswerBuffer(SIM_ERROR_SEM_TIMEOUT);
        continue;
      }
      uint32_t nDrops = m_Model.m_DropFrames.load();
      const bool bDrop = nDrops > 0 && m_Model.m_DropFrames.compare_exchange_strong(nDrops, nDrops - 1);
      if (!bDrop && m_Queued.empty() && (m_Model.m_bWaitForBuffers.load() || !bPaced)) {
        m_nNextFrameNs = nNow; // held back until a buffer comes
        break;
      }
      if (!state.bStreaming)
        m_Model.m_Registers.TakeShot();
      // Lost frames use up their profile numbers too, which leaves a gap in the counter.
      const uint32_t nProfile = m_Model.m_ProfileCounter.fetch_add(nProfiles);
      if (!bPaced && bDrop) {
        m_Model.m_FramesLost.fetch_add(1);
        continue;
      }
      if (bDrop || m_Queued.empty()) {
        m_Model.m_FramesLost.fetch_add(1);
      } else {
        bOpen = SendFrame(state, nProfile, m_nNextFrameNs, nProfilePeriodNs, nShutterNs);
        m_Model.m_FramesSent.fetch_add(1);
        uint32_t nLeft = m_Model.m_RemoveAfterFrames.load();
        if (nLeft > 0 && m_Model.m_RemoveAfterFrames.compare_exchange_strong(nLeft, nLeft - 1) && nLeft == 1) {
          if (m_Model.m_LeaveBus)
            m_Model.m_LeaveBus();
          bOpen = false;
        }
      }
      // The period is added to the planned time, not to nNow, so a late call catches up: with a
      // period of 10 ms, a frame due at 0 and a call at 35, the frames of 0, 10, 20 and 30 are
      // handled and the next is due at 40.
      m_nNextFrameNs += nFramePeriodNs;
    }
    if (m_nNextFrameNs > nNow)
      nWaitNs = std::min(nWaitNs, m_nNextFrameNs - nNow);
  }
  // Queued buffers that waited too long for a frame.
  const uint64_t nTimeoutNs = m_Model.m_ReceiveTimeoutMs.load() * NS_PER_MS;
  while (bOpen && !m_Queued.empty()) {
    // A buffer queued before listening began waits its full time from the start: attached at 0 ms,
    // listening from 800 and a time-out of 500 give a deadline of 1300. The front buffer is the
    // oldest, so no later one can be due before it.
    const uint64_t nDeadline = std::max(m_Queued.front().nAttachedNs, m_nListenNs) + nTimeoutNs;
    if (nNow < nDeadline) {
      nWaitNs = std::min(nWaitNs, nDeadline - nNow);
      break;
    }
    m_Queued.pop_front();
    bOpen = m_Answers.AnswerBuffer(SIM_ERROR_SEM_TIMEOUT);
  }
  *pWaitNs = nWaitNs;
  return bOpen;
}

} // namespace vkssim
