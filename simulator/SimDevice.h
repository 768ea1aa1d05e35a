#pragma once
// One device on the simulated bus: a scanner (SimScanner.h) served on a
// Unix-domain socket in the bus directory by a thread of its own. Each
// connection carries requests (code, input bytes) and gets answers (system
// error code, output bytes); the driver model decodes them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimScanner.h"
#include "SimStream.h"

namespace vkssim {

class CSimDevice final : public CSimScanner {
public:
  CSimDevice(std::string path, const SScannerSettings &settings, CBusResources &resources);
  ~CSimDevice();
  CSimDevice(const CSimDevice &) = delete;
  CSimDevice &operator=(const CSimDevice &) = delete;

  // Creates the socket and starts serving; false (and the reason) when the
  // path is taken by a live device or no socket can be made there.
  bool Start(std::string *pError);
  // The device leaves the bus: its socket is closed and removed.
  void Remove();
  bool IsPresent() const { return m_bPresent.load(); }

  const std::string &Path() const { return m_Path; }
  // The transfer connections that serve the stream.
  CSimStream &Transfers() { return m_Transfers; }

  // Transport faults: the next nCount requests are read and the connection
  // is closed without an answer; the device leaves the bus right after
  // answering its nCount-th request from now (0: never); every answer waits
  // nMilliseconds first.
  void HangUpNextRequests(uint32_t nCount) { m_HangUps.store(nCount); }
  void RemoveAfterRequests(uint32_t nCount) { m_RemoveAfter.store(nCount); }
  void SetAnswerDelay(uint32_t nMilliseconds) { m_AnswerDelayMs.store(nMilliseconds); }
  // Prints every request to standard error.
  void SetVerbose(bool bVerbose) { m_bVerbose.store(bVerbose); }
  // Test door: observer(code) runs on the serving thread for every request
  // read, before it is carried out (the client waits for its answer then);
  // the first request of a transfer connection included. Empty: none.
  void SetRequestObserver(std::function<void(uint32_t nCode)> observer);

  uint64_t RequestCount() const { return m_Requests.load(); }

private:
  enum class EWait { Ready, Stop, Gone };
  void Serve();
  // False when the device must leave the bus. *pAdopted: the connection is
  // a transfer connection that the stream now serves and closes.
  bool ServeConnection(int nDescriptor, bool *pAdopted);
  EWait WaitReadable(int nDescriptor, int nTimeoutMs);
  EWait ReadFull(int nDescriptor, void *pData, size_t nSize);
  void CloseSocket();

  const std::string m_Path;
  CSimStream m_Transfers;

  std::mutex m_Mutex; // Start, Remove and the socket's end
  int m_nListen = -1;
  int m_nWake[2] = {-1, -1};
  std::thread m_Thread;
  std::atomic<bool> m_bPresent{false};
  std::atomic<bool> m_bLeave{false}; // asked by the stream to leave the bus
  std::atomic<uint32_t> m_HangUps{0};
  std::atomic<uint32_t> m_RemoveAfter{0};
  std::atomic<uint32_t> m_AnswerDelayMs{0};
  std::atomic<bool> m_bVerbose{false};
  std::atomic<uint64_t> m_Requests{0};
  std::mutex m_ObserverMutex;
  std::function<void(uint32_t)> m_RequestObserver;
};

} // namespace vkssim
