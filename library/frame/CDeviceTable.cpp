#include "frame/CDeviceTable.h"
#include "frame/CallbackContext.h"

#include <new>

#include "acquisition/CUtilizeVKS4100Firewire.h"
#include "base/ScopeGuard.h"
#include "platform/Clock.h"
#include "serial/CUtilizeVKS4100Serial.h"
#include "trace/Trace.h"

namespace vks {

namespace {

// How long a deletion waits for the calls in progress on the device; the
// longest a call waits by itself is a transfer's stop, 20 s.
constexpr uint32_t CALL_END_WAIT_MS = 60000;
constexpr uint32_t CALL_END_POLL_MS = 1;

} // namespace

CDeviceTable &CDeviceTable::Instance() {
  // Released when the library is unloaded.
  static CDeviceTable table;
  return table;
}

std::shared_ptr<const CDeviceTable::Entries> CDeviceTable::Snapshot() const { return std::atomic_load(&m_pEntries); }

template <typename Device> DeviceHandle CDeviceTable::Create(bool bFirewire, const char *pTraceName) {
  CLockGuard lock(m_DeviceTableLock);
  if (LibraryTraceWriter() == nullptr)
    SetLibraryTraceWriter(SetUpTraceWriter());
  Trace(TRACE, "Start %s, Create %s", pTraceName, bFirewire ? "Firewire" : "Serial");
  // A creation that fails in any way (out of memory here, any other
  // exception at the export) leaves no writer behind an empty table.
  CScopeGuard releaseWriter([&] {
    if (Snapshot()->empty())
      SetLibraryTraceWriter(nullptr);
  });
  DeviceRef pDevice;
  std::shared_ptr<Entries> pNext;
  try {
    pDevice = std::make_shared<Device>();
    pNext = std::make_shared<Entries>(*Snapshot());
    pNext->push_back(Entry{pDevice, bFirewire, static_cast<DeviceHandle>(pDevice.get())});
  } catch (const std::bad_alloc &) {
    Trace(ERROR, "End %s, out of memory, returns the Handle: 0x%08lx", pTraceName, 0ul);
    return nullptr;
  }
  std::atomic_store(&m_pEntries, std::shared_ptr<const Entries>(std::move(pNext)));
  releaseWriter.Dismiss();
  Trace(TRACE, "End %s, returns the Handle: 0x%08lx", pTraceName, TraceAddress(pDevice.get()));
  return pDevice.get();
}

DeviceHandle CDeviceTable::CreateFirewire() { return Create<CUtilizeVKS4100Firewire>(true, "CreateVKSFirewire_2"); }

DeviceHandle CDeviceTable::CreateSerial() { return Create<CUtilizeVKS4100Serial>(false, "CreateVKSSerial_2"); }

int CDeviceTable::Lookup(const Entries &entries, DeviceHandle hDevice) {
  const int nLast = m_LastFound.load(std::memory_order_relaxed);
  if (nLast >= 0 && static_cast<size_t>(nLast) < entries.size() && entries[nLast].hHandle == hDevice)
    return nLast;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].hHandle == hDevice) {
      m_LastFound.store(static_cast<int>(i), std::memory_order_relaxed);
      return static_cast<int>(i);
    }
  }
  return -1;
}

DeviceRef CDeviceTable::Find(DeviceHandle hDevice) {
  if (hDevice == nullptr)
    return nullptr;
  std::shared_ptr<const Entries> pEntries = Snapshot();
  const int nIndex = Lookup(*pEntries, hDevice);
  return nIndex < 0 ? nullptr : (*pEntries)[nIndex].pDevice;
}

bool CDeviceTable::WaitForLastReference(DeviceRef *pDevice) {
  // Other references are calls in progress (or lookups about to end);
  // a deleted handle gets no new ones.
  const uint32_t nStart = GetTickCount();
  while (pDevice->use_count() > 1) {
    if (GetTickCount() - nStart >= CALL_END_WAIT_MS)
      return false;
    Sleep(CALL_END_POLL_MS);
  }
  return true;
}

int CDeviceTable::Delete(DeviceHandle hDevice) {
  // Not from a profile callback: a destruction waits for receive threads
  // (the callback's own, or one waiting for the callback lock it holds), and
  // the table lock would be taken after the device's profile lock, the
  // reverse of a deletion on another thread.
  if (ReceivingDevice() != nullptr) {
    Trace(ERROR, "End DelDevice, pVKS: 0x%08lx, called from a profile callback", TraceAddress(hDevice));
    return ERROR_GENERAL_TRANSFER_ACTIVE;
  }
  CLockGuard lock(m_DeviceTableLock);
  std::shared_ptr<const Entries> pEntries = Snapshot();
  // The writer exists exactly while the table holds a device.
  if (pEntries->empty())
    return 1;
  Trace(TRACE, "Start DelDevice, pVKS: 0x%08lx", TraceAddress(hDevice));
  const int nIndex = Lookup(*pEntries, hDevice);
  if (nIndex < 0) {
    Trace(ERROR, "End DelDevice, pVKS: 0x%08lx is not a vailid pointer", TraceAddress(hDevice));
    return 0;
  }
  Entry entry = (*pEntries)[nIndex];
  auto pNext = std::make_shared<Entries>(*pEntries);
  pNext->erase(pNext->begin() + nIndex);
  const bool bEmpty = pNext->empty();
  std::atomic_store(&m_pEntries, std::shared_ptr<const Entries>(std::move(pNext)));
  m_LastFound.store(-1);
  // Out of the table first, so no lookup finds a device being destroyed.
  // Calls already on it (a profile callback's among them) end first: the
  // destructor runs here, under the table lock, and never on a thread of
  // the device, which would wait for itself.
  pEntries.reset();
  DeviceRef pDevice = std::move(entry.pDevice);
  if (!WaitForLastReference(&pDevice)) {
    Trace(ERROR, "End DelDevice, pVKS: 0x%08lx, a call on the device does not end", TraceAddress(hDevice));
    entry.pDevice = std::move(pDevice);
    auto pBack = std::make_shared<Entries>(*Snapshot());
    pBack->insert(pBack->begin() + nIndex, entry);
    std::atomic_store(&m_pEntries, std::shared_ptr<const Entries>(std::move(pBack)));
    return ERROR_GENERAL_DEVICE_BUSY;
  }
  pDevice.reset();
  Trace(TRACE, "End DelDevice");
  if (bEmpty)
    SetLibraryTraceWriter(nullptr);
  return 1;
}

} // namespace vks
