#pragma once
// A fake of the IIDC bus driver for tests, in the place of the system's
// calls (vks::IDriverSystem): its devices are the simulator's scanner model
// (registers, the driver's requests, bus resources, the stream sessions),
// hosted in-process, so every register, stream and fault of the simulator
// works underneath. Requests complete as the driver's do: a request of the
// register and resource kind completes at once with the model's answer; an
// AttachBuffer completes with a frame, error 121 when no frame came in the
// receive time-out, or 995 when listening stopped or it was cancelled.
//
// Faults besides the model's own: the enumeration fails (at any of its
// steps, or for want of the setup library), requests are held until they
// are cancelled, a device disappears (its paths no longer open, its
// handles' requests fail and what is queued on them completes with error
// 1167). A test can also act at the moment a caller finds a request still
// running, to let others complete just behind its back.
//
// Thread-safe. A thread of its own runs the streams.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/bus/DriverSystem.h"

#include "BusResources.h"
#include "SimScanner.h"

// The system error a removed device's requests fail with.
constexpr uint32_t FAKE_DEVICE_GONE = 1167;

// One request as the fake received it.
struct SFakeDriverRequest {
  std::string Path;
  uint32_t nCode;
  std::vector<uint8_t> Input;
  uint32_t nOutSize;
};

class CFakeDriver final : public vks::IDriverSystem {
public:
  CFakeDriver();
  ~CFakeDriver() override;
  CFakeDriver(const CFakeDriver &) = delete;
  CFakeDriver &operator=(const CFakeDriver &) = delete;

  // A device of the simulator's model joins the interface class as the
  // next member; its interface path.
  std::string AddDevice(const vkssim::SScannerSettings &settings);
  std::string AddScanner() { return AddDevice(vkssim::SScannerSettings()); }
  std::string AddOtherDevice() { return AddDevice(vkssim::OtherDeviceSettings()); }

  // The model of the device of path (which must have been added); it lives
  // as long as the fake.
  vkssim::CSimScanner &Scanner(const std::string &path);
  vkssim::CBusResources &Resources() { return m_Resources; }

  // ---- faults ----
  // The device disappears; false for an unknown path.
  bool Remove(const std::string &path);
  // The step of the enumeration that fails.
  enum class EEnumerationStep { Set, Member, DetailSize, Path };
  // From now on the enumeration fails with nError at step (the member steps
  // for member nMember and those after it); nError 0: it does not fail. The
  // set failing with vks::DRIVER_SETUP_LIBRARY_MISSING is a system without
  // the setup library.
  void FailEnumeration(uint32_t nError, EEnumerationStep step = EEnumerationStep::Set, uint32_t nMember = 0);
  // The next nCount requests of the register and resource kind stay pending
  // until they are cancelled.
  void HoldNextRequests(uint32_t nCount);

  // ---- what happened ----
  std::vector<SFakeDriverRequest> Requests();
  size_t OpenHandles();
  // Requests started and not yet completed, on every handle.
  size_t PendingRequests();
  // Waits up to nTimeoutMs until no request is pending; false when some
  // still is.
  bool WaitUntilNonePending(uint32_t nTimeoutMs);

  // ---- moments ----
  // Runs action once, the next time Result answers that a request still
  // runs: after that answer, before the caller can look at anything else
  // (on the caller's thread, without the fake's lock).
  void OnNextRunningResult(std::function<void()> action);

  // ---- vks::IDriverSystem ----
  vks::DriverInterfaceSet OpenInterfaceSet(uint32_t *pError) override;
  uint32_t EnumInterface(vks::DriverInterfaceSet hSet, uint32_t nMember, vks::SDriverInterface *pInterface) override;
  uint32_t InterfaceDetailSize(vks::DriverInterfaceSet hSet, const vks::SDriverInterface &interface,
                               uint32_t *pRequired) override;
  uint32_t InterfacePath(vks::DriverInterfaceSet hSet, const vks::SDriverInterface &interface, uint32_t nRequired,
                         std::string *pPath) override;
  void CloseInterfaceSet(vks::DriverInterfaceSet hSet) override;
  vks::DriverHandle Open(const std::string &path, uint32_t *pError) override;
  void Close(vks::DriverHandle hDevice) override;
  std::unique_ptr<vks::IDriverCompletion> NewCompletion() override;
  uint32_t Control(vks::DriverHandle hDevice, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                   uint32_t nOutSize, vks::IDriverCompletion &completion) override;
  int WaitAny(vks::IDriverCompletion *const *ppCompletions, uint32_t nCount, uint32_t nTimeoutMs) override;
  uint32_t Result(vks::DriverHandle hDevice, vks::IDriverCompletion &completion, uint32_t *pReturned) override;
  void Cancel(vks::DriverHandle hDevice, vks::IDriverCompletion &completion) override;

private:
  struct SDevice;
  struct SHandle;
  class CCompletion;
  class CHandleAnswers;

  // With the lock held.
  SDevice &DeviceOf(const std::string &path);
  void Complete(CCompletion &completion, uint32_t nError, uint32_t nReturned);
  void DeviceGone(SDevice &device);
  size_t Pending();
  // The enumeration's error at step for member nMember (0: none).
  uint32_t EnumerationFault(EEnumerationStep step, uint32_t nMember) const;
  void Pump();

  std::mutex m_Mutex;
  std::condition_variable m_Changed; // a request completed or started
  vkssim::CBusResources m_Resources;
  std::vector<std::unique_ptr<SDevice>> m_Devices;
  std::map<uintptr_t, std::vector<std::string>> m_Sets;
  std::map<uintptr_t, std::unique_ptr<SHandle>> m_Handles;
  std::vector<CCompletion *> m_Held;
  std::vector<SFakeDriverRequest> m_Requests;
  uintptr_t m_nNextId = 0x100;
  uint32_t m_nEnumerationError = 0;
  EEnumerationStep m_EnumerationStep = EEnumerationStep::Set;
  uint32_t m_nEnumerationMember = 0;
  std::function<void()> m_OnRunningResult;
  uint32_t m_nHold = 0;
  bool m_bStop = false;
  std::thread m_Pump;
};

// Installs a driver system and names the driver backend for the life of the
// object.
class CFakeDriverInstaller {
public:
  explicit CFakeDriverInstaller(vks::IDriverSystem &system);
  ~CFakeDriverInstaller();
  CFakeDriverInstaller(const CFakeDriverInstaller &) = delete;
  CFakeDriverInstaller &operator=(const CFakeDriverInstaller &) = delete;
};
