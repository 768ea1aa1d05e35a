#pragma once
// The isochronous side of one simulated scanner as its socket serves it:
// the persistent transfer connections of the driver on the scanner's stream
// model (StreamModel.h), each a stream session (StreamSession.h) on a
// thread of its own, its answers written to the connection in the order the
// scanner completes them.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "StreamModel.h"

namespace vkssim {

// Send buffer of a transfer connection, in bytes.
constexpr int TRANSFER_SOCKET_BUFFER = 1 << 20;

class CSimStream final {
public:
  explicit CSimStream(CStreamModel &model);
  ~CSimStream();
  CSimStream(const CSimStream &) = delete;
  CSimStream &operator=(const CSimStream &) = delete;

  // Serves a connection whose first request (already read) is a transfer
  // request, on a thread of its own; the stream owns the descriptor.
  void Adopt(int nDescriptor, uint32_t nCode, const std::vector<uint8_t> &input, uint32_t nCapacity);
  // Ends every transfer connection (the device leaves the bus).
  void Stop();

private:
  struct SConnection;
  void Serve(SConnection *pConnection, uint32_t nCode, std::vector<uint8_t> input, uint32_t nCapacity);

  CStreamModel &m_Model;
  std::mutex m_Mutex;
  std::vector<std::unique_ptr<SConnection>> m_Connections;
  int m_nWake[2] = {-1, -1};
};

} // namespace vkssim
