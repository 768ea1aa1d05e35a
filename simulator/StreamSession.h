#pragma once
// One transfer connection of a simulated scanner, free of any transport:
// AttachBuffer queues a receive buffer; while listening, the scanner sends a
// frame whenever its stream is on or a shot is pending, at the rate its
// shutter and idle times give, limited by the bus bandwidth of its packet
// size; each frame fills the oldest queued buffer, or is lost when none is
// queued. A queued buffer that gets no frame within the receive time-out is
// answered with error 121. StopListening aborts the queued buffers (error
// 995) first. The answers go to an IStreamAnswers, which carries them to
// the client (a socket, a fake driver's completion records).
//
// One thread at a time per session; sessions of one model may run at once.
#include <cstdint>
#include <deque>
#include <vector>

#include "FrameSource.h"
#include "StreamModel.h"

namespace vkssim {

// A piece of a frame's answer, sent without a copy.
struct SFramePart {
  const uint8_t *pData;
  uint32_t nSize;
};

class IStreamAnswers {
public:
  virtual ~IStreamAnswers() = default;
  // Each returns false when the connection is gone (the session then ends).
  // The answer of the request being handled (StartListening, StopListening,
  // a refused record or code).
  virtual bool AnswerRequest(uint32_t nError) = 0;
  // The answer of the oldest queued buffer, without data (time-out, abort).
  virtual bool AnswerBuffer(uint32_t nError) = 0;
  // The oldest queued buffer filled without error: the parts in order, then
  // nPadding zero bytes.
  virtual bool AnswerFrame(const SFramePart *pParts, int nParts, uint32_t nPadding) = 0;
};

class CStreamSession {
public:
  CStreamSession(CStreamModel &model, IStreamAnswers &answers) : m_Model(model), m_Answers(answers) {}
  // Stops listening.
  ~CStreamSession() { StopListening(); }
  CStreamSession(const CStreamSession &) = delete;
  CStreamSession &operator=(const CStreamSession &) = delete;

  // Carries out one request with its output capacity; false when the
  // connection must end.
  bool Handle(uint32_t nCode, const std::vector<uint8_t> &record, uint32_t nOutput);
  // Sends the frames that are due and answers the buffers that waited too
  // long; *pWaitNs: how long until something may be due next. False when
  // the connection must end (it is gone, or the scanner left the bus).
  bool Advance(uint64_t *pWaitNs);
  bool IsListening() const { return m_bListening; }

  // The clock of the sessions, in nanoseconds.
  static uint64_t NowNs();

private:
  struct SQueuedBuffer {
    uint32_t nCapacity;
    uint64_t nAttachedNs;
  };
  void StopListening();
  bool SendFrame(const SStreamState &state, uint32_t nProfile, uint64_t nTimeNs, uint64_t nPeriodNs,
                 uint64_t nShutterNs);

  CStreamModel &m_Model;
  IStreamAnswers &m_Answers;
  CFrameSource m_Source{&m_Model.m_Cmm};
  std::deque<SQueuedBuffer> m_Queued;
  bool m_bListening = false;
  uint64_t m_nListenNs = 0;
  uint64_t m_nNextFrameNs = 0;
};

} // namespace vkssim
