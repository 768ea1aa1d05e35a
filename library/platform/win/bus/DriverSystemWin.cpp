// The IIDC bus driver as the system offers it: the setup library
// ("setupapi.dll", looked up at run time) for the interface class, and
// overlapped device I/O controls on the interface paths.
#include "platform/win/bus/DriverSystem.h"

#include <windows.h>

#include <setupapi.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace vks {

namespace {

// Must name the same class as the text DRIVER_INTERFACE_CLASS in the header.
const GUID INTERFACE_CLASS = {0xF390415A, 0x2EAF, 0x4FD4, {0xAC, 0xCC, 0x3D, 0x17, 0xD3, 0x8F, 0x28, 0x98}};

using GetClassDevsFunction = HDEVINFO(WINAPI *)(const GUID *, PCSTR, HWND, DWORD);
using EnumInterfacesFunction = BOOL(WINAPI *)(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD,
                                              PSP_DEVICE_INTERFACE_DATA);
using InterfaceDetailFunction = BOOL(WINAPI *)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                               DWORD, PDWORD, PSP_DEVINFO_DATA);
using DestroyListFunction = BOOL(WINAPI *)(HDEVINFO);

// The entry points of the setup library, looked up once; all null when the
// library or one of them is missing.
struct SSetupLibrary {
  GetClassDevsFunction GetClassDevs = nullptr;
  EnumInterfacesFunction EnumInterfaces = nullptr;
  InterfaceDetailFunction InterfaceDetail = nullptr;
  DestroyListFunction DestroyList = nullptr;

  bool IsComplete() const {
    return GetClassDevs != nullptr && EnumInterfaces != nullptr && InterfaceDetail != nullptr && DestroyList != nullptr;
  }
};

// A missing entry point comes out as null, which IsComplete then detects.
template <typename T> T EntryPoint(HMODULE hLibrary, const char *pName) {
  // Through the generic function pointer type, the one cast between
  // function pointer types the compiler takes without a warning.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(::GetProcAddress(hLibrary, pName)));
}

// The static is initialised once, even with several threads calling. A failed load is remembered
// too and not tried again. After a successful load the library is never freed, so the pointers
// stay valid for the life of the process.
const SSetupLibrary &SetupLibrary() {
  static const SSetupLibrary library = [] {
    SSetupLibrary found;
    const HMODULE hLibrary = ::LoadLibraryA("setupapi.dll");
    if (hLibrary == nullptr)
      return found;
    found.GetClassDevs = EntryPoint<GetClassDevsFunction>(hLibrary, "SetupDiGetClassDevsA");
    found.EnumInterfaces = EntryPoint<EnumInterfacesFunction>(hLibrary, "SetupDiEnumDeviceInterfaces");
    found.InterfaceDetail = EntryPoint<InterfaceDetailFunction>(hLibrary, "SetupDiGetDeviceInterfaceDetailA");
    found.DestroyList = EntryPoint<DestroyListFunction>(hLibrary, "SetupDiDestroyDeviceInfoList");
    if (!found.IsComplete()) {
      ::FreeLibrary(hLibrary);
      // The pointers already found would dangle once the library is freed, so an empty set is
      // returned instead of the partial one.
      return SSetupLibrary();
    }
    return found;
  }();
  return library;
}

// Rebuilds the setup library's record from the two fields that SDriverInterface keeps. The class
// is the same for every interface here, and cbSize must be filled in or the library refuses the
// record.
SP_DEVICE_INTERFACE_DATA InterfaceData(const SDriverInterface &interface) {
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  data.InterfaceClassGuid = INTERFACE_CLASS;
  data.Flags = interface.nFlags;
  data.Reserved = interface.nReserved;
  return data;
}

// Owns the event and holds the OVERLAPPED the system writes to while a request runs. It may
// therefore be destroyed only after its request has finished. A copy would close the event twice
// and have an address the system does not know.
class CWinCompletion final : public IDriverCompletion {
public:
  explicit CWinCompletion(HANDLE hEvent) { m_Overlapped.hEvent = hEvent; }
  ~CWinCompletion() override { ::CloseHandle(m_Overlapped.hEvent); }
  CWinCompletion(const CWinCompletion &) = delete;
  CWinCompletion &operator=(const CWinCompletion &) = delete;

  OVERLAPPED *Overlapped() { return &m_Overlapped; }

private:
  OVERLAPPED m_Overlapped{};
};

// The unchecked cast holds only for records made by this system's NewCompletion; records of an
// installed replacement must not be passed here.
OVERLAPPED *OverlappedOf(IDriverCompletion &completion) {
  return static_cast<CWinCompletion &>(completion).Overlapped();
}

// Holds no state of its own: each method wraps a system call and turns a failure into the code
// from GetLastError, read straight after the call before another one can overwrite it. The other
// enumeration methods use the entry points unchecked, so they need a set from OpenInterfaceSet,
// which hands one out only when the library is complete.
class CWinDriverSystem final : public IDriverSystem {
public:
  DriverInterfaceSet OpenInterfaceSet(uint32_t *pError) override {
    const SSetupLibrary &library = SetupLibrary();
    if (!library.IsComplete()) {
      *pError = DRIVER_SETUP_LIBRARY_MISSING;
      return nullptr;
    }
    const HDEVINFO hSet =
        library.GetClassDevs(&INTERFACE_CLASS, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // The setup library signals failure with INVALID_HANDLE_VALUE, not null; callers of this
    // interface test for null.
    if (hSet == INVALID_HANDLE_VALUE) {
      *pError = ::GetLastError();
      return nullptr;
    }
    *pError = 0;
    return hSet;
  }

  uint32_t EnumInterface(DriverInterfaceSet hSet, uint32_t nMember, SDriverInterface *pInterface) override {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    // An index past the last interface fails with ERROR_NO_MORE_ITEMS, the code that ends the
    // caller's loop.
    if (!SetupLibrary().EnumInterfaces(hSet, nullptr, &INTERFACE_CLASS, nMember, &data))
      return ::GetLastError();
    pInterface->nFlags = data.Flags;
    pInterface->nReserved = data.Reserved;
    return 0;
  }

  uint32_t InterfaceDetailSize(DriverInterfaceSet hSet, const SDriverInterface &interface,
                               uint32_t *pRequired) override {
    SP_DEVICE_INTERFACE_DATA data = InterfaceData(interface);
    DWORD nRequired = 0;
    // Without a buffer the call is expected to fail and to fill in nRequired on the way, so the
    // failing branch is the useful one. *pRequired is left alone if the call succeeds.
    if (SetupLibrary().InterfaceDetail(hSet, &data, nullptr, 0, &nRequired, nullptr))
      return 0;
    *pRequired = nRequired;
    return ::GetLastError();
  }

  uint32_t InterfacePath(DriverInterfaceSet hSet, const SDriverInterface &interface, uint32_t nRequired,
                         std::string *pPath) override {
    // The record's size field is the size of its fixed part, as the setup
    // library of this build's word size expects it.
    const size_t nFixed = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // Never smaller than the fixed part, so that writing cbSize below stays inside the record even
    // for an nRequired of 0.
    std::vector<unsigned char> record(nRequired < nFixed ? nFixed : nRequired, 0);
    auto *pDetail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(record.data());
    pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVICE_INTERFACE_DATA data = InterfaceData(interface);
    if (!SetupLibrary().InterfaceDetail(hSet, &data, pDetail, static_cast<DWORD>(record.size()), nullptr, nullptr))
      return ::GetLastError();
    // The text starts behind the 4-byte size field. The scan is bounded by the rest of the record,
    // at most 96 bytes of a 100-byte one, so it ends there even without a terminator.
    const size_t nOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const char *pText = reinterpret_cast<const char *>(record.data() + nOffset);
    pPath->assign(pText, ::strnlen(pText, record.size() - nOffset));
    return 0;
  }

  void CloseInterfaceSet(DriverInterfaceSet hSet) override { SetupLibrary().DestroyList(hSet); }

  DriverHandle Open(const std::string &path, uint32_t *pError) override {
    // FILE_FLAG_OVERLAPPED lets Control return while a request runs, and several requests be
    // outstanding on one handle. As with the interface set, failure is INVALID_HANDLE_VALUE and
    // becomes null.
    const HANDLE hDevice = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (hDevice == INVALID_HANDLE_VALUE) {
      *pError = ::GetLastError();
      return nullptr;
    }
    *pError = 0;
    return hDevice;
  }

  void Close(DriverHandle hDevice) override { ::CloseHandle(hDevice); }

  std::unique_ptr<IDriverCompletion> NewCompletion() override {
    // Manual reset, initially clear: a wait does not use up the signal, so a finished record still
    // counts as signalled in later waits until Control clears it.
    const HANDLE hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hEvent == nullptr)
      return nullptr;
    return std::make_unique<CWinCompletion>(hEvent);
  }

  uint32_t Control(DriverHandle hDevice, uint32_t nCode, const void *pIn, uint32_t nInSize, void *pOut,
                   uint32_t nOutSize, IDriverCompletion &completion) override {
    OVERLAPPED *pOverlapped = OverlappedOf(completion);
    // The event is saved across the memset, which wipes the previous request's status and offsets.
    // The record must not belong to a running request, whose state would be lost.
    const HANDLE hEvent = pOverlapped->hEvent;
    std::memset(pOverlapped, 0, sizeof(*pOverlapped));
    pOverlapped->hEvent = hEvent;
    ::ResetEvent(hEvent);
    // The byte count pointer may be null because an OVERLAPPED is given; Result fetches the count
    // later. A request that runs on makes the call fail with ERROR_IO_PENDING, which is passed on
    // like any other code.
    if (::DeviceIoControl(hDevice, nCode, const_cast<void *>(pIn), nInSize, pOut, nOutSize, nullptr, pOverlapped))
      return 0;
    return ::GetLastError();
  }

  int WaitAny(IDriverCompletion *const *ppCompletions, uint32_t nCount, uint32_t nTimeoutMs) override {
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    // The system waits on at most MAXIMUM_WAIT_OBJECTS (64) handles. A count outside 1 to 64 gives
    // -1 at once, without waiting, so callers must keep within it.
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS)
      return -1;
    for (uint32_t i = 0; i < nCount; ++i)
      events[i] = OverlappedOf(*ppCompletions[i])->hEvent;
    // Any one event ends the wait. If several are signalled the lowest index is returned, so the
    // order of the array decides which finished request is seen first.
    const DWORD nWaited = ::WaitForMultipleObjects(nCount, events, FALSE, nTimeoutMs);
    // WAIT_TIMEOUT (258) and WAIT_FAILED (0xFFFFFFFF) both lie above the largest possible index,
    // so they become -1.
    return nWaited < WAIT_OBJECT_0 + nCount ? static_cast<int>(nWaited - WAIT_OBJECT_0) : -1;
  }

  uint32_t Result(DriverHandle hDevice, IDriverCompletion &completion, uint32_t *pReturned) override {
    DWORD nReturned = 0;
    // FALSE means no waiting: a running request fails with ERROR_IO_INCOMPLETE. *pReturned is
    // written only on success.
    if (!::GetOverlappedResult(hDevice, OverlappedOf(completion), &nReturned, FALSE))
      return ::GetLastError();
    *pReturned = nReturned;
    return 0;
  }

  // This only asks; the record and its output buffer must stay valid until Result no longer
  // reports the request as incomplete. The return value is ignored, as a request that has already
  // finished needs no cancelling.
  void Cancel(DriverHandle hDevice, IDriverCompletion &completion) override {
    ::CancelIoEx(hDevice, OverlappedOf(completion));
  }
};

// Not owned; null selects the system's own implementation.
std::atomic<IDriverSystem *> s_pSystem{nullptr};

} // namespace

IDriverSystem &DriverSystem() {
  static CWinDriverSystem system;
  // Loaded once, so that the test and the use see the same pointer even if another thread stores a
  // new one.
  IDriverSystem *pInstalled = s_pSystem.load();
  return pInstalled != nullptr ? *pInstalled : system;
}

// The caller keeps ownership and must keep the replacement alive for as long as it, or a reference
// from DriverSystem, is in use.
void SetDriverSystem(IDriverSystem *pSystem) { s_pSystem.store(pSystem); }

} // namespace vks
