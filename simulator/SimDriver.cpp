/*
 * Turns a request's control code and input bytes into an error code and output bytes. A table of
 * record sizes rejects malformed requests before a record is decoded; then register reads and
 * writes take one path and the remaining codes another. Both paths first use up a queued failure
 * if there is one, otherwise call the registers or the bus resources, and log the outcome. One
 * mutex guards the failure queues and the log, and it is released before those calls.
 */
#include "SimDriver.h"

#include <algorithm>

#include "SimErrors.h"

namespace vkssim {

namespace {

constexpr size_t MAX_LOG = 65536;

// Does no bounds check, so nOffset + 4 must not pass the end; the exact size test in Handle
// ensures that for the offsets used below. Bytes 14 20 22 00 give 0x222014.
uint32_t GetLe(const std::vector<uint8_t> &bytes, size_t nOffset) {
  return static_cast<uint32_t>(bytes[nOffset]) | static_cast<uint32_t>(bytes[nOffset + 1]) << 8 |
         static_cast<uint32_t>(bytes[nOffset + 2]) << 16 | static_cast<uint32_t>(bytes[nOffset + 3]) << 24;
}

void PutLe(std::vector<uint8_t> &bytes, size_t nOffset, uint32_t nValue) {
  for (size_t i = 0; i < 4; ++i)
    bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
}

void PutLe64(std::vector<uint8_t> &bytes, size_t nOffset, uint64_t nValue) {
  PutLe(bytes, nOffset, static_cast<uint32_t>(nValue));
  PutLe(bytes, nOffset + 4, static_cast<uint32_t>(nValue >> 32));
}

// Register data travel most significant byte first.
uint32_t GetBusOrder(const std::vector<uint8_t> &bytes, size_t nOffset) {
  return static_cast<uint32_t>(bytes[nOffset]) << 24 | static_cast<uint32_t>(bytes[nOffset + 1]) << 16 |
         static_cast<uint32_t>(bytes[nOffset + 2]) << 8 | static_cast<uint32_t>(bytes[nOffset + 3]);
}

void PutBusOrder(std::vector<uint8_t> &bytes, size_t nOffset, uint32_t nValue) {
  for (size_t i = 0; i < 4; ++i)
    bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (24 - 8 * i));
}

// Input and output record sizes of each request.
struct SLayout {
  uint32_t nCode;
  uint32_t nInput;
  uint32_t nOutput;
};
// The fixed offsets in Register and Dispatch rely on these sizes, so a size and the offsets used
// for its code must change together.
constexpr SLayout LAYOUTS[] = {
    {CODE_INITIALIZE, 0, 0},           {CODE_GET_DEVICE_SPEC, 8, 8},    {CODE_GET_MAX_SPEED, 268, 268},
    {CODE_READ_DWORD, 8, 8},           {CODE_WRITE_DWORD, 8, 8},        {CODE_QUERY_RESOURCES, 16, 16},
    {CODE_ALLOCATE_BANDWIDTH, 20, 20}, {CODE_ALLOCATE_CHANNEL, 16, 16}, {CODE_ALLOCATE_RESOURCES, 32, 32},
    {CODE_FREE_BANDWIDTH, 4, 0},       {CODE_FREE_CHANNEL, 4, 0},       {CODE_FREE_RESOURCES, 4, 0},
};

const SLayout *LayoutOf(uint32_t nCode) {
  for (const SLayout &layout : LAYOUTS)
    if (layout.nCode == nCode)
      return &layout;
  return nullptr;
}

} // namespace

CSimDriver::CSimDriver(CScannerRegisters &registers, CBusResources &resources, uint32_t nMaxSpeed)
    : m_Registers(registers), m_Resources(resources), m_MaxSpeed(nMaxSpeed) {}

// A queued SIM_OK uses up its place but lets that request through, so one SIM_OK followed by one
// 121 fails only the second request.
void CSimDriver::FailNextAccesses(uint32_t nCount, uint32_t nError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Failures.insert(m_Failures.end(), nCount, nError);
}

void CSimDriver::ClearAccessFailures() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Failures.clear();
  m_CodeFailures.clear();
}

void CSimDriver::FailNextRequests(uint32_t nCode, uint32_t nCount, uint32_t nError) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_CodeFailures.insert(m_CodeFailures.end(), nCount, std::make_pair(nCode, nError));
}

std::vector<SRequestRecord> CSimDriver::RequestLog() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return std::vector<SRequestRecord>(m_Log.begin(), m_Log.end());
}

void CSimDriver::ClearRequestLog() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Log.clear();
}

// Takes m_Mutex, which is not recursive, so callers must have released it.
void CSimDriver::Log(const SRequestRecord &record) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // At the limit the oldest record makes room for the new one.
  if (m_Log.size() == MAX_LOG)
    m_Log.pop_front();
  m_Log.push_back(record);
}

uint32_t CSimDriver::Handle(uint32_t nCode, const std::vector<uint8_t> &input, uint32_t nOutputCapacity,
                            std::vector<uint8_t> *pOutput, pid_t nClient) {
  pOutput->clear();
  const SLayout *pLayout = LayoutOf(nCode);
  uint32_t nError = SIM_OK;
  // The first failing test decides the error: a register read with 8 input bytes but room for only
  // 4 output bytes gets SIM_ERROR_INSUFFICIENT_BUFFER.
  if (pLayout == nullptr)
    nError = SIM_ERROR_INVALID_FUNCTION;
  else if (input.size() != pLayout->nInput)
    nError = SIM_ERROR_INVALID_PARAMETER;
  else if (nOutputCapacity < pLayout->nOutput)
    nError = SIM_ERROR_INSUFFICIENT_BUFFER;
  if (nError != SIM_OK) {
    // Address and value are logged as 0, because the input may be too short to decode.
    Log(SRequestRecord{nCode, 0, 0, nError});
    return nError;
  }
  // The output has exactly the record's size even if the client has room for more, which lets the
  // code below write at fixed offsets.
  pOutput->assign(pLayout->nOutput, 0);
  if (nCode == CODE_READ_DWORD || nCode == CODE_WRITE_DWORD)
    nError = Register(nCode, input, pOutput);
  else
    nError = Dispatch(nCode, input, pOutput, nClient);
  // Dispatch copies the input and may fill fields even when a call fails, so a failed request
  // drops them here.
  if (nError != SIM_OK)
    pOutput->clear();
  return nError;
}

uint32_t CSimDriver::Register(uint32_t nCode, const std::vector<uint8_t> &input, std::vector<uint8_t> *pOutput) {
  const uint32_t nGiven = GetLe(input, 0);
  // Small addresses are offsets in the command registers.
  const uint64_t nFull = nGiven >= 0xF0000000u ? nGiven : 0xF0F00000ull + nGiven;
  uint32_t nValue = nCode == CODE_WRITE_DWORD ? GetBusOrder(input, 4) : 0;
  uint32_t nError = SIM_OK;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The failure is used up before the address is checked, so a misaligned request consumes one
    // too.
    if (!m_Failures.empty()) {
      nError = m_Failures.front();
      m_Failures.pop_front();
    }
  }
  if (nError == SIM_OK) {
    if (nFull % 4 != 0)
      nError = SIM_ERROR_INVALID_PARAMETER; // quadlet requests need quadlet addresses
    else if (nFull > 0xFFFFFFFFull)
      nError = SIM_ERROR_INVALID_ADDRESS;
    else if (nCode == CODE_READ_DWORD)
      nError = m_Registers.Read(static_cast<uint32_t>(nFull), &nValue);
    else
      nError = m_Registers.Write(static_cast<uint32_t>(nFull), nValue);
  }
  Log(SRequestRecord{nCode, static_cast<uint32_t>(nFull), nValue, nError});
  if (nError == SIM_OK) {
    // The address goes back as the client gave it, while the log holds the full one.
    PutLe(*pOutput, 0, nGiven);
    PutBusOrder(*pOutput, 4, nValue);
  }
  return nError;
}

uint32_t CSimDriver::Dispatch(uint32_t nCode, const std::vector<uint8_t> &input, std::vector<uint8_t> *pOutput,
                              pid_t nClient) {
  std::vector<uint8_t> &out = *pOutput;
  // Records go both ways: what is not an output field comes back as it came.
  std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), out.size())),
            out.begin());
  uint32_t nError = SIM_OK;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only the first entry for this code is taken; the others keep their order. The loop must end
    // after the erase, which invalidates the iterator.
    for (auto it = m_CodeFailures.begin(); it != m_CodeFailures.end(); ++it) {
      if (it->first != nCode)
        continue;
      nError = it->second;
      m_CodeFailures.erase(it);
      break;
    }
  }
  if (nError != SIM_OK) {
    Log(SRequestRecord{nCode, input.size() >= 4 ? GetLe(input, 0) : 0, 0, nError});
    return nError;
  }
  switch (nCode) {
  case CODE_INITIALIZE: break;
  case CODE_GET_DEVICE_SPEC:
    PutLe(out, 0, m_Registers.UnitSpecification());
    PutLe(out, 4, m_Registers.UnitVersion());
    break;
  case CODE_GET_MAX_SPEED: {
    // Flags 0: the device's own speed; 1: the slowest link to it (the
    // host's port carries S400).
    const uint32_t nFlags = GetLe(input, 0);
    // Bytes 4 to 263 must be zero. The last four are the output field and are not checked.
    bool bZero = GetLe(input, 4) == 0;
    for (size_t i = 8; i < 264 && bZero; ++i)
      bZero = input[i] == 0;
    if (nFlags > 1 || !bZero) {
      nError = SIM_ERROR_INVALID_PARAMETER;
      break;
    }
    // The answer is capped at 4: a setting of 5 is reported as 4, a setting of 2 as 2.
    PutLe(out, 264, m_MaxSpeed < 4 ? m_MaxSpeed : 4);
    break;
  }
  case CODE_QUERY_RESOURCES: {
    uint32_t nBytes = 0;
    uint64_t nChannels = 0;
    nError = m_Resources.Query(GetLe(input, 0), &nBytes, &nChannels);
    PutLe(out, 4, nBytes);
    PutLe64(out, 8, nChannels);
    break;
  }
  case CODE_ALLOCATE_BANDWIDTH: {
    uint32_t nHandle = 0, nLeft = 0;
    nError = m_Resources.AllocateBandwidth(GetLe(input, 0), GetLe(input, 4), &nHandle, &nLeft, nClient);
    PutLe(out, 8, nHandle);
    PutLe(out, 12, nLeft);
    break;
  }
  case CODE_ALLOCATE_CHANNEL: {
    uint32_t nGranted = 0;
    uint64_t nChannels = 0;
    nError = m_Resources.AllocateChannel(GetLe(input, 0), &nGranted, &nChannels, nClient);
    PutLe(out, 4, nGranted);
    PutLe64(out, 8, nChannels);
    break;
  }
  case CODE_ALLOCATE_RESOURCES: {
    // The words fill the record by position, so their order must match its member order.
    const SResourceRecord record{GetLe(input, 0),  GetLe(input, 4),  GetLe(input, 8), GetLe(input, 12),
                                 GetLe(input, 16), GetLe(input, 20), GetLe(input, 24)};
    uint32_t nHandle = 0;
    nError = m_Resources.AllocateResources(record, &nHandle, nClient);
    PutLe(out, 28, nHandle);
    break;
  }
  case CODE_FREE_BANDWIDTH: nError = m_Resources.FreeBandwidth(GetLe(input, 0)); break;
  case CODE_FREE_CHANNEL: nError = m_Resources.FreeChannel(GetLe(input, 0)); break;
  case CODE_FREE_RESOURCES: nError = m_Resources.FreeResources(GetLe(input, 0)); break;
  // Reached only if a code gets a layout but no case here.
  default: nError = SIM_ERROR_INVALID_FUNCTION;
  }
  Log(SRequestRecord{nCode, input.size() >= 4 ? GetLe(input, 0) : 0, 0, nError});
  return nError;
}

} // namespace vkssim
