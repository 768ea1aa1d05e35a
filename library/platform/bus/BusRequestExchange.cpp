/*
 * Frames one request and its answer for a byte stream, whose ends the caller supplies as two
 * functions. PrepareBusRequest has to run first: the exchange relies on null buffers having size
 * 0.
 */
#include "platform/bus/BusRequestExchange.h"

#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "platform/bus/BusErrors.h"

namespace vks {

void PrepareBusRequest(const void *pIn, uint32_t *pInSize, void *pOut, uint32_t *pOutSize, uint32_t *pReturned) {
  if (pReturned != nullptr)
    *pReturned = 0;
  // Must come before a null pIn or pOut changes the sizes; the capacity is still the caller's
  // here.
  if (pOut != nullptr && *pOutSize > 0)
    std::memset(pOut, 0, *pOutSize);
  if (pOut == nullptr)
    *pOutSize = 0;
  if (pIn == nullptr)
    *pInSize = 0;
}

size_t EncodeBusRequest(unsigned char *pRequest, uint32_t nCode, const void *pIn, uint32_t nInSize,
                        uint32_t nOutCapacity) {
  WriteLittleEndian32(&pRequest[0], nCode);
  WriteLittleEndian32(&pRequest[4], nInSize);
  WriteLittleEndian32(&pRequest[8], nOutCapacity);
  if (nInSize > 0)
    std::memcpy(&pRequest[BUS_REQUEST_HEAD], pIn, nInSize);
  return BUS_REQUEST_HEAD + static_cast<size_t>(nInSize);
}

int ExchangeBusRequest(const BusStreamTransfer &send, const BusStreamTransfer &receive, uint32_t nCode, const void *pIn,
                       uint32_t nInSize, void *pOut, uint32_t nOutSize, uint32_t *pReturned) {
  // Head and input go out in one transfer: 4 bytes of input make a request of 16 bytes.
  std::vector<unsigned char> request(BUS_REQUEST_HEAD + static_cast<size_t>(nInSize));
  int nResult = send(request.data(), EncodeBusRequest(request.data(), nCode, pIn, nInSize, nOutSize));
  if (nResult != 0)
    return nResult;

  unsigned char answer[8];
  nResult = receive(answer, sizeof(answer));
  if (nResult != 0)
    return nResult;
  const uint32_t nError = ReadLittleEndian32(&answer[0]);
  const uint32_t nOutBytes = ReadLittleEndian32(&answer[4]);
  // Checked before the output is received, since a larger size would write past the end of pOut.
  if (nOutBytes > nOutSize)
    return SYSTEM_ERROR_IO_DEVICE;
  if (nOutBytes > 0) {
    nResult = receive(pOut, nOutBytes);
    if (nResult != 0) {
      // The failed transfer may have stored a part, which must not pass for an answer.
      std::memset(pOut, 0, nOutSize);
      return nResult;
    }
  }
  if (pReturned != nullptr)
    *pReturned = nOutBytes;
  // A code that does not fit a positive int is still a failure.
  return nError > 0x7FFFFFFFu ? SYSTEM_ERROR_IO_DEVICE : static_cast<int>(nError);
}

} // namespace vks
