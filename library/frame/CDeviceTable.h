#pragma once
// The library-wide table of devices behind the handles.
#include <atomic>
#include <memory>
#include <vector>

#include "VKS.h"
#include "frame/CDLLInterfaceVKS.h"
#include "platform/CriticalSection.h"

namespace vks {

// A looked-up device; it keeps the object alive for the length of a call,
// even if another thread deletes its handle meanwhile.
using DeviceRef = std::shared_ptr<CDLLInterfaceVKS>;

class CDeviceTable {
public:
  static CDeviceTable &Instance();

  DeviceHandle CreateFirewire();
  DeviceHandle CreateSerial();
  // 1 when deleted or when the table is empty; 0 for a handle not in the table.
  int Delete(DeviceHandle hDevice);
  // The device of a live handle, or null. Takes no lock.
  DeviceRef Find(DeviceHandle hDevice);

  // Held while a profile callback of type 0 or 1 of any device runs.
  CCriticalSection &CallbackLock() { return m_CallbackLock; }

private:
  // One row of the three lists: the IEEE 1394 object or the serial object,
  // and the handle.
  struct Entry {
    DeviceRef pDevice;
    bool bFirewire;
    DeviceHandle hHandle;
  };
  using Entries = std::vector<Entry>;

  template <typename Device> DeviceHandle Create(bool bFirewire, const char *pTraceName);
  // Readers take a snapshot; writers publish a new one under the table lock.
  std::shared_ptr<const Entries> Snapshot() const;
  // Waits until *pDevice is the only reference to its device; false when
  // calls on it do not end in time.
  static bool WaitForLastReference(DeviceRef *pDevice);
  // Index of hDevice in entries (the last found index first), or -1.
  int Lookup(const Entries &entries, DeviceHandle hDevice);

  std::shared_ptr<const Entries> m_pEntries = std::make_shared<const Entries>();
  std::atomic<int> m_LastFound{-1};
  CCriticalSection m_DeviceTableLock;
  CCriticalSection m_CallbackLock;
};

} // namespace vks
