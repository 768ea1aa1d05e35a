#pragma once
// Loopback TCP ports for the devices of the bus, for programs that cannot
// reach a Unix-domain socket (a Windows build under Wine): each device's
// socket <bus directory>/<name> gets a listener on 127.0.0.1, whose port
// number is written, as decimal text and a line end, to <name>.tcp in the
// same directory. Every connection accepted on the port is joined byte for
// byte to a new connection to the device's socket, so the device serves it
// as any other client. Once the device's socket refuses a connection (the
// device left the bus), its port is closed and its port file removed.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vkssim {

class CTcpBridge {
public:
  CTcpBridge() = default;
  // Stops accepting and removes the port files; connections already joined
  // end with their peers.
  ~CTcpBridge();
  CTcpBridge(const CTcpBridge &) = delete;
  CTcpBridge &operator=(const CTcpBridge &) = delete;

  // Opens a port for the socket at socketPath and writes its port file.
  // False with *pError set when the port or its file cannot be made.
  bool AddDevice(const std::string &socketPath, std::string *pError);
  // Starts accepting on every port added. False with *pError set when the
  // thread cannot be started.
  bool Start(std::string *pError);

  static std::string PortFileOf(const std::string &socketPath) { return socketPath + ".tcp"; }

private:
  struct SPort {
    std::string SocketPath;
    int nListener = -1;
    uint16_t nPort = 0;
  };
  void Run();
  void Accept(SPort &port);
  void ClosePort(SPort &port);

  std::vector<SPort> m_Ports;
  int m_WakeFds[2] = {-1, -1};
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

} // namespace vkssim
