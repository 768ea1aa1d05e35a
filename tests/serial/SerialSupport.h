#pragma once
// What the serial tests share: a pseudo-terminal pair whose slave stands
// for a COM port, environment variables for one scope, and the texts a
// serial scanner sends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A pseudo-terminal: the test plays the scanner on the master side, the
// library opens the slave's path.
class CPty {
public:
  CPty() {
    char name[256] = {};
    int nSlave = -1;
    if (::openpty(&m_nMaster, &nSlave, name, nullptr, nullptr) != 0)
      return;
    // Raw, so that what one side writes arrives unchanged on the other.
    termios settings{};
    ::tcgetattr(nSlave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(nSlave, TCSANOW, &settings);
    // The slave stays open through the test: without any slave descriptor a
    // read on the master fails.
    m_nSlave = nSlave;
    m_Path = name;
    ::fcntl(m_nMaster, F_SETFL, ::fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
  }
  ~CPty() {
    CloseMaster();
    if (m_nSlave >= 0)
      ::close(m_nSlave);
  }
  CPty(const CPty &) = delete;
  CPty &operator=(const CPty &) = delete;

  bool IsOpen() const { return m_nMaster >= 0; }
  // The line's output speed as termios holds it (B57600, ...).
  speed_t Speed() const {
    termios settings{};
    ::tcgetattr(m_nSlave, &settings);
    return ::cfgetospeed(&settings);
  }
  const std::string &Path() const { return m_Path; }
  // Ends the master side: the port vanishes.
  void CloseMaster() {
    if (m_nMaster >= 0)
      ::close(m_nMaster);
    m_nMaster = -1;
  }

  bool Send(const std::string &bytes) {
    size_t nDone = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (nDone < bytes.size() && std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
      if (n > 0)
        nDone += static_cast<size_t>(n);
      else
        WaitFor(POLLOUT, 10);
    }
    return nDone == bytes.size();
  }
  // Everything that arrives until nMs pass without a byte.
  std::string ReceiveUntilQuiet(int nMs = 100) {
    std::string text;
    while (WaitFor(POLLIN, nMs)) {
      char buffer[4096];
      const ssize_t n = ::read(m_nMaster, buffer, sizeof(buffer));
      if (n <= 0)
        break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  // The next line the library sent (without "\n"); empty after nMs without one.
  std::string ReceiveLine(int nMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    for (;;) {
      const size_t nEnd = m_Pending.find('\n');
      if (nEnd != std::string::npos) {
        std::string line = m_Pending.substr(0, nEnd);
        m_Pending.erase(0, nEnd + 1);
        return line;
      }
      const int nLeft = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (nLeft <= 0 || !WaitFor(POLLIN, nLeft))
        return std::string();
      char buffer[4096];
      const ssize_t n = ::read(m_nMaster, buffer, sizeof(buffer));
      if (n <= 0)
        return std::string();
      m_Pending.append(buffer, static_cast<size_t>(n));
    }
  }

private:
  bool WaitFor(short nEvents, int nMs) {
    pollfd fd = {m_nMaster, nEvents, 0};
    return ::poll(&fd, 1, nMs) > 0 && (fd.revents & nEvents) != 0;
  }

  int m_nMaster = -1;
  int m_nSlave = -1;
  std::string m_Path;
  std::string m_Pending;
};

// Sets (or, with a null value, removes) an environment variable for one scope.
class CScopedEnv {
public:
  CScopedEnv(const std::string &name, const char *pValue) : m_Name(name) {
    const char *pOld = std::getenv(name.c_str());
    m_bHadValue = pOld != nullptr;
    if (m_bHadValue)
      m_Old = pOld;
    if (pValue != nullptr)
      ::setenv(name.c_str(), pValue, 1);
    else
      ::unsetenv(name.c_str());
  }
  ~CScopedEnv() {
    if (m_bHadValue)
      ::setenv(m_Name.c_str(), m_Old.c_str(), 1);
    else
      ::unsetenv(m_Name.c_str());
  }
  CScopedEnv(const CScopedEnv &) = delete;
  CScopedEnv &operator=(const CScopedEnv &) = delete;

private:
  std::string m_Name;
  std::string m_Old;
  bool m_bHadValue = false;
};

// COM ports 1 to 16 for one scope: each names a device that does not exist
// until Assign gives it a path.
class CComPortMap {
public:
  CComPortMap() {
    for (unsigned int n = 1; n <= 16; ++n)
      Assign(n, "/dev/vks-no-port-" + std::to_string(n));
  }
  ~CComPortMap() {
    // Restored in the reverse order of setting.
    while (!m_Variables.empty())
      m_Variables.pop_back();
  }
  CComPortMap(const CComPortMap &) = delete;
  CComPortMap &operator=(const CComPortMap &) = delete;

  void Assign(unsigned int nPort, const std::string &path) {
    m_Variables.push_back(std::make_unique<CScopedEnv>("VKS_COM" + std::to_string(nPort), path.c_str()));
  }

private:
  std::vector<std::unique_ptr<CScopedEnv>> m_Variables;
};

// Threads of this process.
inline int ThreadCount() {
  int nCount = 0;
  if (DIR *pDir = ::opendir("/proc/self/task")) {
    while (dirent *pEntry = ::readdir(pDir))
      if (pEntry->d_name[0] != '.')
        ++nCount;
    ::closedir(pDir);
  }
  return nCount;
}

// Threads of this process once a thread has come and gone, so that helper
// threads a runtime starts with the first thread (a sanitizer's) are counted.
inline int SettledThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

// The X value of point i of test profile nSeed; Z is the X of the point
// after it, so every value of a profile differs.
inline uint16_t PointValue(unsigned int nSeed, unsigned int i) {
  return static_cast<uint16_t>((nSeed * 1000u + i * 7u) % 65536u);
}

// A profile frame as a scanner sends it: a 5-byte header, one line per
// point with its X and Z, and an empty line; nExtraLines more or fewer lines.
inline std::string ProfileFrame(unsigned int nResolution, unsigned int nSeed, int nExtraLines = 0) {
  std::string text = "#0i\r\n";
  const int nLines = static_cast<int>(nResolution) + nExtraLines;
  for (int i = 0; i < nLines; ++i)
    text += std::to_string(PointValue(nSeed, static_cast<unsigned int>(i))) + " " +
            std::to_string(PointValue(nSeed, static_cast<unsigned int>(i) + 1)) + "\r\n";
  return text + "\r\n";
}

// The PURE_PROFILE bytes of that frame: X and Z per point, least
// significant byte first, then 16 zero bytes.
inline std::vector<unsigned char> ProfileBytes(unsigned int nResolution, unsigned int nSeed) {
  std::vector<unsigned char> bytes;
  for (unsigned int i = 0; i < nResolution; ++i)
    for (uint16_t nValue : {PointValue(nSeed, i), PointValue(nSeed, i + 1)}) {
      bytes.push_back(static_cast<unsigned char>(nValue));
      bytes.push_back(static_cast<unsigned char>(nValue >> 8));
    }
  bytes.insert(bytes.end(), 16, 0);
  return bytes;
}

// A read response of 29 bytes carrying nValue.
inline std::string ReadResponse(uint32_t nAdress, uint32_t nValue) {
  char text[64];
  std::snprintf(text, sizeof(text), "#q 0x%08X 0x%08X\r\n\r\n\n", nAdress, nValue);
  return text;
}
