/*
 * Gathers the 32-bit words that marked reflection records carry and packs them, in host byte
 * order, into the caller's buffer. ConvertProfile2ModuleResult checks its arguments, lets
 * FindFirstResultRecord pick a marked record in the first point, and then steps from that offset
 * by PointDataWidth, so each word comes from the same record position. The count byte of a block's
 * first record says how many marked records belong to it. Nothing is kept between calls.
 */
#include "profile/ModuleResult.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "profile/ProfileLayout.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// Cannot clash with a real offset, since a record found inside a 64-byte point starts at 48 at
// most.
constexpr std::uint64_t kNotFound = UINT64_MAX;

// Offset in the buffer of the first marked record among the whole records of
// the first point that lie inside the window (and inside the buffer), or
// kNotFound.
std::uint64_t FindFirstResultRecord(const unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                    const PartialProfile &Window) {
  // Rounds StartPointData up to a record boundary, because a record cut off at its front has lost
  // its mark. A start of 20 gives (20 + 15) / 16 * 16 = 32, which is offset 12 in the buffer.
  const std::uint64_t nFirstRecord = (std::uint64_t{Window.StartPointData} + kReflectionRecordSize - 1) /
                                     kReflectionRecordSize * kReflectionRecordSize;
  for (unsigned int j = 0; j < kReflectionsPerPoint; ++j) {
    const std::uint64_t nRecord = nFirstRecord + std::uint64_t{kReflectionRecordSize} * j;
    if (nRecord + kReflectionRecordSize > kProfilePointSize)
      break;
    const std::uint64_t nOffset = nRecord - Window.StartPointData;
    // The buffer need hold just the record's first byte here, as the mark test reads no more.
    if (nOffset + kReflectionRecordSize > Window.PointDataWidth || nOffset >= nProfileBufferSize)
      break;
    if (IsModuleResultRecord(pProfileBuffer + nOffset))
      return nOffset;
  }
  return kNotFound;
}

int Fail(int nResult, const char *pReason) {
  Trace(ERROR, "End IFV::ConvertProfile2ModuleResult, %s, return: %i", pReason, nResult);
  return nResult;
}

} // namespace

int ConvertProfile2ModuleResult(const unsigned char *pProfileBuffer, unsigned int nProfileBufferSize,
                                unsigned char *pModuleResultBuffer, unsigned int nResultBufferSize,
                                const PartialProfile *pPartialProfile, unsigned int nResolution) {
  Trace(TRACE_CMD,
        "Start IFV::ConvertProfile2ModuleResult, pProfileBuffer: 0x%08" PRIxPTR
        ", nProfileBufferSize: %u, pModuleResultBuffer: 0x%08" PRIxPTR
        ", nResultBufferSize: %u, pPartialProfile: 0x%08" PRIxPTR,
        reinterpret_cast<std::uintptr_t>(pProfileBuffer), nProfileBufferSize,
        reinterpret_cast<std::uintptr_t>(pModuleResultBuffer), nResultBufferSize,
        reinterpret_cast<std::uintptr_t>(pPartialProfile));
  if (pProfileBuffer == nullptr)
    return Fail(ERROR_RESULT_NO_PROFILE, "no profile");
  if (pModuleResultBuffer == nullptr || pPartialProfile == nullptr)
    return Fail(ERROR_GENERAL_POINTER_MISSING, "pointer missing");
  const PartialProfile Window = *pPartialProfile;
  if (Window.StartPointData % 4 != 0 || Window.PointDataWidth % 4 != 0)
    return Fail(ERROR_RESULT_NOT_DIVISIBLE, "window not divisible by 4");
  const std::uint64_t nFound = FindFirstResultRecord(pProfileBuffer, nProfileBufferSize, Window);
  if (nFound == kNotFound)
    return Fail(ERROR_RESULT_NOT_FOUND, "no module result");
  // Comes after the search, so a buffer without a marked record gives ERROR_RESULT_NOT_FOUND even
  // with no points. PointCount and nResolution serve this test alone; the loop below is bounded by
  // the buffer size.
  if (Window.PointCount == 0 && nResolution == 0) {
    Trace(TRACE_CMD, "End IFV::ConvertProfile2ModuleResult, no points, return: 0");
    return 0;
  }

  // A found record lies inside PointDataWidth, so the step is at least 16.
  unsigned int nRemaining = 0;
  unsigned int nWritten = 0;
  // Eight bytes cover the mark, the count and the word, so the last record may lack its M0 and M1
  // groups.
  for (std::uint64_t nPos = nFound; nPos + 8 <= nProfileBufferSize; nPos += Window.PointDataWidth) {
    const unsigned char *pRecord = pProfileBuffer + nPos;
    // An unmarked record is a normal end between blocks but an error inside one.
    if (!IsModuleResultRecord(pRecord)) {
      if (nRemaining != 0)
        return Fail(ERROR_RESULT_WRONG_SIZE, "block shorter than announced");
      break;
    }
    // Read at a block's start only. A count of 3 takes this record and the next two, 12 bytes in
    // total; a marked fourth record then opens a new block.
    if (nRemaining == 0)
      nRemaining = pRecord[kModuleResultCountOffset];
    if (std::uint64_t{nWritten} + 4 > nResultBufferSize)
      return Fail(ERROR_RESULT_BUFFER_TOO_SMALL, "result buffer too small");
    const std::uint32_t nWord = ReadBigEndian32(pRecord + kModuleResultWordOffset);
    std::memcpy(pModuleResultBuffer + nWritten, &nWord, sizeof nWord);
    nWritten += 4;
    // A count of 0 still delivers its word, and the test keeps the unsigned counter from wrapping.
    if (nRemaining > 0)
      --nRemaining;
  }
  Trace(TRACE_CMD, "End IFV::ConvertProfile2ModuleResult, OK return: %i", static_cast<int>(nWritten));
  return static_cast<int>(nWritten);
}

} // namespace vks
