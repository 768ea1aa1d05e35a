#pragma once
// The bus driver's side of one simulated device: decodes each request by its
// control code and record layout, carries it out on the device's registers
// or on the bus resources, and builds the answer. Register faults injected
// by a test or an option act here.
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "BusResources.h"
#include "ScannerRegisters.h"

namespace vkssim {

// Control codes of the driver's requests.
constexpr uint32_t CODE_ALLOCATE_BANDWIDTH = 0x222014;
constexpr uint32_t CODE_ALLOCATE_CHANNEL = 0x222018;
constexpr uint32_t CODE_ALLOCATE_RESOURCES = 0x22201C;
constexpr uint32_t CODE_FREE_BANDWIDTH = 0x222028;
constexpr uint32_t CODE_FREE_CHANNEL = 0x22202C;
constexpr uint32_t CODE_FREE_RESOURCES = 0x222030;
constexpr uint32_t CODE_QUERY_RESOURCES = 0x22203C;
constexpr uint32_t CODE_GET_MAX_SPEED = 0x222058;
constexpr uint32_t CODE_INITIALIZE = 0x2220D4;
constexpr uint32_t CODE_READ_DWORD = 0x2220DC;
constexpr uint32_t CODE_WRITE_DWORD = 0x2220E0;
constexpr uint32_t CODE_GET_DEVICE_SPEC = 0x2220EC;

// One request as the driver saw it. For register requests nAddress is the
// full register address and nValue the data read or written.
struct SRequestRecord {
  uint32_t nCode;
  uint32_t nAddress;
  uint32_t nValue;
  uint32_t nError;
};

class CSimDriver {
public:
  CSimDriver(CScannerRegisters &registers, CBusResources &resources, uint32_t nMaxSpeed);

  // Carries out one request of the process nClient (0: an in-process
  // client; see CBusResources); returns the system error code, fills pOutput.
  uint32_t Handle(uint32_t nCode, const std::vector<uint8_t> &input, uint32_t nOutputCapacity,
                  std::vector<uint8_t> *pOutput, pid_t nClient = 0);

  // nCount more register requests fail with nError (121: time-out) without
  // reaching the registers, after the failures queued before.
  void FailNextAccesses(uint32_t nCount, uint32_t nError);
  void ClearAccessFailures();
  // The next nCount requests with control code nCode (not register requests)
  // fail with nError (121: no answer in time) without being carried out.
  void FailNextRequests(uint32_t nCode, uint32_t nCount, uint32_t nError);

  std::vector<SRequestRecord> RequestLog();
  void ClearRequestLog();

private:
  uint32_t Register(uint32_t nCode, const std::vector<uint8_t> &input, std::vector<uint8_t> *pOutput);
  uint32_t Dispatch(uint32_t nCode, const std::vector<uint8_t> &input, std::vector<uint8_t> *pOutput, pid_t nClient);
  void Log(const SRequestRecord &record);

  CScannerRegisters &m_Registers;
  CBusResources &m_Resources;
  const uint32_t m_MaxSpeed;
  std::mutex m_Mutex;
  std::deque<uint32_t> m_Failures; // errors of the next register requests
  // Errors of the next requests of one control code.
  std::deque<std::pair<uint32_t, uint32_t>> m_CodeFailures;
  std::deque<SRequestRecord> m_Log;
};

} // namespace vkssim
