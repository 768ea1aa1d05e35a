// The answers of the bus driver's single requests as a device sends them.
// The input is a list of answers, each a 16-bit little-endian length and
// that many bytes (system error, output size, output bytes, on the wire);
// a socket on the bus path serves them one per request, in order, and every
// request of the driver is made in turn.
#include <mutex>
#include <vector>

#include "FuzzSupport.h"
#include "ieee1394/DriverRequests.h"
#include "platform/DeviceRequest.h"

namespace {

using namespace vks::driver;

class CAnswerServer {
public:
  // The server lives as long as the process: libFuzzer ends it with exit().
  CAnswerServer() : m_Path(vks_fuzz::FuzzDirectory().File("kestrel-photon-driver")) {
    vks_fuzz::ServeRequests(m_Path, [this](int nConnection, const std::vector<uint8_t> &) {
      const std::vector<uint8_t> answer = NextAnswer();
      vks_fuzz::WriteAll(nConnection, answer.data(), answer.size());
      ::close(nConnection);
    });
  }
  const std::string &Path() const { return m_Path; }

  void SetAnswers(std::vector<std::vector<uint8_t>> answers) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answers = std::move(answers);
    m_nNext = 0;
  }

private:
  std::vector<uint8_t> NextAnswer() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nNext < m_Answers.size() ? m_Answers[m_nNext++] : std::vector<uint8_t>();
  }

  std::string m_Path;
  std::mutex m_Mutex;
  std::vector<std::vector<uint8_t>> m_Answers;
  size_t m_nNext = 0;
};

CAnswerServer &Server() {
  static CAnswerServer *s_pServer = new CAnswerServer();
  return *s_pServer;
}

std::vector<std::vector<uint8_t>> SplitAnswers(const uint8_t *pData, size_t nSize) {
  std::vector<std::vector<uint8_t>> answers;
  while (nSize >= 2) {
    size_t nLength = static_cast<size_t>(pData[0]) | static_cast<size_t>(pData[1]) << 8;
    pData += 2;
    nSize -= 2;
    if (nLength > nSize)
      nLength = nSize;
    answers.emplace_back(pData, pData + nLength);
    pData += nLength;
    nSize -= nLength;
  }
  return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  CAnswerServer &server = Server();
  server.SetAnswers(SplitAnswers(pData, nSize));
  const std::string &path = server.Path();

  // One request of each kind, in the order of a connect and a transfer.
  SDeviceSpec spec{};
  GetDeviceSpec(path, &spec);
  InitializeRequest(path);
  uint32_t nValue = 0;
  GetMaxSpeed2VKS(path, 0, &nValue);
  ReadDWORD(path, 0xF0F00604u, &nValue);
  WriteDWORD(path, 0xF0F00614u, 0x80000000u);
  uint64_t nMask = 0;
  QueryResources(path, 4, &nValue, &nMask);
  AllocateBandwidth(path, 4096, 4, &nValue);
  AllocateChannel(path, ANY_CHANNEL, &nValue, &nMask);
  const SResourceRequest request{4, RESOURCE_FLAGS_RECEIVE_STRIP, 0, 4096, 3, 16384, 1};
  AllocateResources(path, request, &nValue);
  FreeResources(path, 1);
  FreeChannel(path, 0);
  FreeBandwidth(path, 1);
  // A request whose output is smaller than the record any answer brings.
  uint8_t output[3];
  uint32_t nReturned = 0;
  vks::SendDeviceRequest(path, IOCTL_READ_DWORD, "\0\0\0\0", 4, output, sizeof(output), &nReturned);
  if (nReturned > sizeof(output))
    ::abort();
  return 0;
}
