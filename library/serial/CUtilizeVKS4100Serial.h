#pragma once
// The acquisition object of a scanner behind a serial port: COM port
// listing, connection at a baud rate, register access through the text
// protocol, resolution, single-profile requests and profile polling. The
// operations only an IEEE 1394 scanner has answer 0 through the base.
#include <cstdint>
#include <memory>
#include <mutex>

#include "frame/CDLLInterfaceVKS.h"
#include "platform/Event.h"

namespace vks {

class CVKS4100SerialPort;

// COM port numbers a serial scanner may use.
constexpr unsigned int FIRST_COM_PORT = 1;
constexpr unsigned int LAST_COM_PORT = 16;

// Final: the device table destroys it as this class (the base has no virtual destructor).
class CUtilizeVKS4100Serial final : public CDLLInterfaceVKS {
public:
  CUtilizeVKS4100Serial();
  ~CUtilizeVKS4100Serial();

  int Connect() override;
  int Disconnect() override;
  int GetDeviceInterfaces(unsigned int *pInterfaces, int nSize) override;
  int SetDeviceInterface(unsigned int nInterface, int nAdditional) override;
  int GetResolution(unsigned int *pValue) override;
  int GetProfile() override;
  int GetActualProfile(unsigned char *pProfileBuffer, unsigned int nProfileBufferSize, int ProfileConfig,
                       unsigned int *pLostProfiles) override;
  int SetResolution(unsigned int Value) override;
  int RegisterErrorMsg(unsigned int Msg, VKSWindow hWnd, uintptr_t WParam) override;
  int IsSerial() override;
  int WriteDWORD(uint32_t Adress, uint32_t Value) override;
  int ReadDWORD(uint32_t Adress, uint32_t *pValue) override;

  // ---- fields ----
  unsigned int m_ComPort = 1;
  int m_BaudRate = 115200;
  // Position of the current resolution in the resolution table, plus 2.
  unsigned int m_ResolutionIndex = 2;
  // Set while no register access runs.
  CEvent m_hEventWaitForVKS{false, true};

private:
  // The protocol object of the connection; null while disconnected. A
  // caller keeps it alive for its call.
  std::shared_ptr<CVKS4100SerialPort> SerialPort();
  // The protocol object for a register access into *pPort: 1, or the error
  // that refuses the access (loading, not connected, from a callback).
  int RegisterAccessPort(const char *pOperation, std::shared_ptr<CVKS4100SerialPort> *pPort);

  std::mutex m_SerialPortMutex;
  std::shared_ptr<CVKS4100SerialPort> m_pSerialPort;
};

} // namespace vks
