#pragma once
// The write buffers of a streamed save: a ring between the receiving thread,
// which fills one buffer at a time and hands it over when it is full, and the
// save thread, which writes the handed-over buffers in the order they were
// handed over. Every buffer is allocated when the save starts, so that the
// receiving thread only copies; the first two are also written through then,
// the others get their pages from the system when they are first filled (so
// that a large ring does not hold up the start). The ring is not synchronised: its owner calls
// it under one lock (the save thread writes a buffer's bytes without it, as
// no one else touches a handed-over buffer until it is written).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vks {

class CWriteRing {
public:
  // A ring always has at least the two buffers of a double buffer; a very
  // large budget for very small buffers is capped in count.
  static constexpr uint32_t MIN_BUFFERS = 2;
  static constexpr uint32_t MAX_BUFFERS = 65536;

  // Buffers of nBufferBytes, as many as nBudgetBytes holds, within
  // [MIN_BUFFERS, MAX_BUFFERS]; fewer (but at least MIN_BUFFERS) when memory
  // runs out. Throws std::bad_alloc, holding nothing, when not even
  // MIN_BUFFERS can be had (the export it runs in reports that as any
  // exhausted memory). The first buffer becomes the write buffer, none is
  // handed over.
  void Allocate(size_t nBufferBytes, uint64_t nBudgetBytes);
  // Frees every buffer; no write buffer is left.
  void Release();
  uint32_t Count() const { return static_cast<uint32_t>(m_Buffers.size()); }

  // The buffer the receiving thread fills, -1 when there is none (the save
  // is ending or the ring is not allocated).
  int WriteIndex() const { return m_nWrite; }
  unsigned char *Data(int nBuffer) { return m_Buffers[static_cast<size_t>(nBuffer)].get(); }
  // The bytes a handed-over buffer holds.
  size_t Bytes(int nBuffer) const { return m_Bytes[static_cast<size_t>(nBuffer)]; }

  // Whether the full write buffer can be handed over: another buffer is free
  // to be filled next. False when every other buffer waits to be written.
  bool HasFreeBuffer() const { return m_nWrite != -1 && m_nQueued + 1 < Count(); }
  // Hands the write buffer over with nBytes in it. The next buffer becomes
  // the write buffer (HasFreeBuffer must hold), or none with bLast.
  void HandOver(size_t nBytes, bool bLast);

  // The oldest handed-over buffer not yet written, -1 when there is none.
  int Oldest() const { return m_nQueued > 0 ? static_cast<int>(m_nHead) : -1; }
  // The oldest handed-over buffer has been written and is free again.
  void Written();
  // Handed-over buffers not yet written.
  uint32_t Queued() const { return m_nQueued; }
  // Forgets the handed-over buffers not yet written; returns the bytes they
  // held.
  uint64_t DropQueued();

private:
  std::vector<std::unique_ptr<unsigned char[]>> m_Buffers;
  std::vector<size_t> m_Bytes;
  // The oldest handed-over buffer; the write buffer follows the handed-over
  // ones.
  uint32_t m_nHead = 0;
  uint32_t m_nQueued = 0;
  int m_nWrite = -1;
};

} // namespace vks
