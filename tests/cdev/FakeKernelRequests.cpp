// The ioctls of the fake firewire kernel.
#include "FakeFirewireKernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/firewire-cdev.h>
#include <linux/firewire-constants.h>

#include "FakeEvents.h"
#include "FakeNodeRom.h"
#include "SimDriver.h"
#include "SimErrors.h"
#include "WireWords.h"

namespace {

// Register space of a node: the top 16 bits of the 48-bit offset are ones.
constexpr uint64_t REGISTER_SPACE = 0xFFFF00000000ull;
// Below this the simulated driver takes an address as an offset in the
// command registers; on the bus there is no register there.
constexpr uint32_t FIRST_REGISTER = 0xF0000000u;
// The largest header a context may ask for per packet: it has to fit into one header page.
constexpr uint32_t MAX_HEADER_SIZE = CFakeIsoReceiveContext::HEADER_PAGE;
constexpr uint32_t CHANNELS = 64;
constexpr size_t RECEIVE_CONTEXTS = 4;

// The ioctl records carry user pointers as 64-bit integers; the step through uintptr_t keeps the
// conversion valid where pointers are narrower.
template <typename T> T *From(uint64_t nAddress) { return reinterpret_cast<T *>(static_cast<uintptr_t>(nAddress)); }

// The response code for the simulated driver's result.
uint32_t Rcode(uint32_t nError) {
  // Results without a case of their own become a send error, so a new driver error needs a line
  // here to be told apart.
  switch (nError) {
  case vkssim::SIM_OK: return RCODE_COMPLETE;
  case vkssim::SIM_ERROR_INVALID_ADDRESS: return RCODE_ADDRESS_ERROR;
  case vkssim::SIM_ERROR_ACCESS_DENIED: return RCODE_TYPE_ERROR;
  case vkssim::SIM_ERROR_INVALID_DATA: return RCODE_DATA_ERROR;
  case vkssim::SIM_ERROR_SEM_TIMEOUT: return RCODE_CANCELLED;
  default: return RCODE_SEND_ERROR;
  }
}

// A node without a device counts as S400. Speeds between the steps round down: 3 gives SCODE_200,
// 1 gives SCODE_100.
int SpeedCode(const vkssim::CSimDevice *pDevice) {
  const uint32_t nSpeed = pDevice != nullptr ? pDevice->Settings().MaxSpeed : 4;
  return nSpeed >= 4 ? SCODE_400 : nSpeed >= 2 ? SCODE_200 : SCODE_100;
}

} // namespace

// Checks the descriptor, the node, the argument and the answers' refusal in that order, then hands
// over to one handler. Handlers return a negative errno, which is turned into the client's -1 and
// errno at the end. The lock is held throughout, so neither a handler nor the answers may call a
// public method that takes it.
int CFakeFirewireKernel::Ioctl(int nDescriptor, unsigned long nRequest, void *pArgument) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SFakeDescriptor *pDescriptor = FindOpen(nDescriptor);
  if (pDescriptor == nullptr)
    return Failed(EBADF);
  SFakeNode &node = *m_Nodes[pDescriptor->nNode];
  if (Gone(node))
    return Failed(ENODEV);
  // GET_SPEED is the one request here that reads no argument: its result is the return value.
  if (pArgument == nullptr && nRequest != FW_CDEV_IOC_GET_SPEED)
    return Failed(EFAULT);
  if (nRequest != FW_CDEV_IOC_STOP_ISO)
    if (const int nError = m_pAnswers->Refusal())
      return Failed(nError);
  // What remains for a request no case below knows.
  int nResult = -ENOTTY;
  switch (nRequest) {
  case FW_CDEV_IOC_GET_INFO: nResult = GetInfo(*pDescriptor, node, static_cast<fw_cdev_get_info *>(pArgument)); break;
  case FW_CDEV_IOC_GET_SPEED: nResult = m_pAnswers->Speed(SpeedCode(node.pDevice)); break;
  case FW_CDEV_IOC_SEND_REQUEST:
    nResult = SendRequest(*pDescriptor, node, *static_cast<const fw_cdev_send_request *>(pArgument));
    break;
  case FW_CDEV_IOC_INITIATE_BUS_RESET:
    // Runs with the mutex already held, which is not recursive: ResetBus must not lock it again.
    ResetBus();
    nResult = 0;
    break;
  case FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE:
  case FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE:
  case FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE_ONCE:
  case FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE_ONCE: nResult = IsoResource(*pDescriptor, nRequest, pArgument); break;
  case FW_CDEV_IOC_CREATE_ISO_CONTEXT:
  case FW_CDEV_IOC_QUEUE_ISO:
  case FW_CDEV_IOC_START_ISO:
  case FW_CDEV_IOC_STOP_ISO:
  case FW_CDEV_IOC_FLUSH_ISO: nResult = IsoContext(*pDescriptor, nRequest, pArgument); break;
  default: break;
  }
  // Wakes waiting threads, as the handler may have queued events or changed state they wait for.
  m_Changed.notify_all();
  if (nResult < 0)
    return Failed(-nResult);
  return nResult;
}

int CFakeFirewireKernel::GetInfo(SFakeDescriptor &descriptor, const SFakeNode &node, fw_cdev_get_info *pInfo) {
  // Three kinds of node: one with a simulated device, the local node (no device and no ROM given),
  // and a bare ROM added as it is.
  std::vector<uint32_t> rom = node.pDevice != nullptr ? DeviceRom(*node.pDevice)
                              : node.Rom.empty()      ? LocalNodeRom()
                                                      : node.Rom;
  // Taken before the answers see it: they may change the ROM and the reported length separately,
  // which is why the copy below goes by the vector's real size.
  uint32_t nRomBytes = static_cast<uint32_t>(rom.size() * sizeof(uint32_t));
  fw_cdev_event_bus_reset reset = BusResetRecord(node, pInfo->bus_reset_closure);
  m_pAnswers->Info(descriptor.nNode, &rom, &nRomBytes, &reset);
  // Host-endian quadlets, as many bytes as the caller has room for.
  if (pInfo->rom != 0)
    std::memcpy(From<void>(pInfo->rom), rom.data(), std::min<size_t>(pInfo->rom_length, rom.size() * sizeof(uint32_t)));
  // Goes in as the caller's room and comes out as the ROM's length, so it may be overwritten only
  // after the copy. A caller with room for 8 bytes of a 20-byte ROM gets 8 and reads 20 here.
  pInfo->rom_length = nRomBytes;
  pInfo->version = ABI_VERSION;
  pInfo->card = 0;
  if (pInfo->bus_reset != 0)
    std::memcpy(From<void>(pInfo->bus_reset), &reset, sizeof(reset));
  // GET_INFO also signs the descriptor up for bus reset events, under the closure given last.
  descriptor.bBusResetEvents = true;
  descriptor.nBusResetClosure = pInfo->bus_reset_closure;
  return 0;
}

int CFakeFirewireKernel::SendRequest(SFakeDescriptor &descriptor, SFakeNode &node,
                                     const fw_cdev_send_request &request) {
  const bool bRead = request.tcode == TCODE_READ_QUADLET_REQUEST;
  // Only quadlet reads and writes in register space are taken. Anything else fails the ioctl
  // itself and queues no response event.
  if ((!bRead && request.tcode != TCODE_WRITE_QUADLET_REQUEST) || request.length != 4 ||
      (request.offset & ~0xFFFFFFFFull) != REGISTER_SPACE)
    return -EINVAL;
  uint8_t quadlet[4] = {};
  if (!bRead) {
    if (request.data == 0)
      return -EFAULT;
    std::memcpy(quadlet, From<const void>(request.data), sizeof(quadlet));
  }
  // Captures by reference, so it sends what quadlet holds when it is called, not when it is
  // defined. The answers may change the code and resize the data, hence the length is taken from
  // the vector afterwards.
  auto respond = [&](uint32_t nRcode, uint32_t nLength) {
    std::vector<uint8_t> data(quadlet, quadlet + nLength);
    m_pAnswers->Response(request, &nRcode, &data);
    Answer(descriptor, ResponseEvent(request.closure, nRcode, data.data(), static_cast<uint32_t>(data.size())));
  };
  // A stale generation is checked first, so such a request uses up none of the lost or busy
  // answers set for the node. The ioctl succeeds; the error travels in the event.
  if (request.generation != m_nGeneration) {
    respond(RCODE_GENERATION, 0);
    return 0;
  }
  if (node.nLoseResponses > 0) {
    --node.nLoseResponses;
    // The client hears nothing until the split timeout has passed. This event is queued directly,
    // so the answers are not asked about it.
    descriptor.Events.PushLater(Clock::now() + std::chrono::milliseconds(SPLIT_TIMEOUT_MS),
                                ResponseEvent(request.closure, RCODE_CANCELLED, nullptr, 0));
    return 0;
  }
  if (node.nBusyAnswers > 0) {
    --node.nBusyAnswers;
    respond(RCODE_BUSY, 0);
    return 0;
  }
  const uint32_t nAddress = static_cast<uint32_t>(request.offset);
  // The low addresses would mean something to the simulated driver, so they must be stopped before
  // they reach it.
  if (node.pDevice == nullptr || nAddress < FIRST_REGISTER) {
    respond(RCODE_ADDRESS_ERROR, 0);
    return 0;
  }
  // The simulated driver's record: the address, then the data in bus order.
  std::vector<uint8_t> record(8, 0), answer;
  // The address is little-endian while the data bytes are copied untouched: 0xF0F00604 is stored
  // as 04 06 F0 F0.
  vkssim::PutLe(record.data(), nAddress);
  std::memcpy(record.data() + 4, quadlet, sizeof(quadlet));
  const uint32_t nRcode =
      Rcode(node.pDevice->Driver().Handle(bRead ? vkssim::CODE_READ_DWORD : vkssim::CODE_WRITE_DWORD, record,
                                          static_cast<uint32_t>(record.size()), &answer));
  // Data goes back only for a completed read whose answer has the full 8 bytes; writes and errors
  // answer with length 0.
  const bool bData = bRead && nRcode == RCODE_COMPLETE && answer.size() == record.size();
  if (bData)
    std::memcpy(quadlet, answer.data() + 4, sizeof(quadlet));
  respond(nRcode, bData ? 4 : 0);
  return 0;
}

int CFakeFirewireKernel::IsoResource(SFakeDescriptor &descriptor, unsigned long nRequest, void *pArgument) {
  if (nRequest == FW_CDEV_IOC_DEALLOCATE_ISO_RESOURCE) {
    const uint32_t nHandle = static_cast<const fw_cdev_deallocate *>(pArgument)->handle;
    auto found = descriptor.Resources.find(nHandle);
    if (found == descriptor.Resources.end())
      return -EINVAL;
    // A copy, because erasing the entry destroys it while the event still needs its closure and
    // grant.
    const SHeldIsoResource held = found->second;
    m_Resources.Release(held.Grant);
    descriptor.Resources.erase(found);
    Answer(descriptor, IsoResourceEvent(FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED, held.nClosure, nHandle,
                                        held.Grant.nChannel, held.Grant.nBandwidth));
    return 0;
  }
  auto *pRequest = static_cast<fw_cdev_allocate_iso_resource *>(pArgument);
  if (!CFakeIsoResources::Valid(*pRequest))
    return -EINVAL;
  // The _ONCE forms have no handle.
  uint32_t nHandle = 0xFFFFFFFFu;
  uint32_t nType = FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED;
  SIsoGrant grant;
  if (nRequest == FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE) {
    // The handle the answers return is the one that counts: it is written back, keys the held
    // resource and goes into the event.
    nHandle = pRequest->handle = m_pAnswers->ResourceHandle(descriptor.nNextResource++);
    grant = m_Resources.Allocate(pRequest->channels, pRequest->bandwidth);
    // An allocation that got nothing ends at once, its handle with it.
    if (grant.nChannel >= 0 || grant.nBandwidth > 0)
      descriptor.Resources[nHandle] = SHeldIsoResource{grant, pRequest->closure};
  } else if (nRequest == FW_CDEV_IOC_ALLOCATE_ISO_RESOURCE_ONCE) {
    // Not recorded in the descriptor: m_Resources itself keeps track of the _ONCE allocations.
    grant = m_Resources.AllocateOnce(pRequest->channels, pRequest->bandwidth);
  } else {
    nType = FW_CDEV_EVENT_ISO_RESOURCE_DEALLOCATED;
    grant = m_Resources.DeallocateOnce(pRequest->channels, pRequest->bandwidth);
  }
  // Comes after the grant was stored, so altered values reach only the event, and a later
  // deallocation still releases what was really taken.
  if (nType == FW_CDEV_EVENT_ISO_RESOURCE_ALLOCATED)
    m_pAnswers->Granted(&grant.nChannel, &grant.nBandwidth);
  // Getting nothing is no ioctl failure: the call returns 0 and the event reports the missing
  // channel or bandwidth.
  Answer(descriptor, IsoResourceEvent(nType, pRequest->closure, nHandle, grant.nChannel, grant.nBandwidth));
  return 0;
}

int CFakeFirewireKernel::IsoContext(SFakeDescriptor &descriptor, unsigned long nRequest, void *pArgument) {
  if (nRequest == FW_CDEV_IOC_CREATE_ISO_CONTEXT) {
    auto *pCreate = static_cast<fw_cdev_create_iso_context *>(pArgument);
    if (descriptor.pContext)
      return -EBUSY;
    if (pCreate->type != FW_CDEV_ISO_CONTEXT_RECEIVE || pCreate->header_size < 4 || pCreate->header_size % 4 != 0 ||
        pCreate->header_size > MAX_HEADER_SIZE || pCreate->channel >= CHANNELS)
      return -EINVAL;
    // The controller has a few receive contexts, each on a channel of its own.
    size_t nContexts = 0;
    // Looks through every open descriptor, since channels and contexts are shared by all clients:
    // a second receiver on channel 5 is refused even from another descriptor.
    for (const auto &entry : m_Descriptors) {
      const CFakeIsoReceiveContext *pOther = entry.second->pContext.get();
      if (pOther != nullptr && pOther->Channel() == pCreate->channel)
        return -EBUSY;
      nContexts += pOther != nullptr ? 1 : 0;
    }
    if (nContexts >= RECEIVE_CONTEXTS)
      return -EBUSY;
    pCreate->handle = m_pAnswers->ContextHandle(0);
    // Slots queued twice are looked for only for answers of someone else.
    descriptor.pContext = std::make_unique<CFakeIsoReceiveContext>(
        pCreate->channel, pCreate->header_size, pCreate->closure, pCreate->handle, m_pAnswers != &m_OwnAnswers);
    return 0;
  }
  // Everything but creation needs a context made earlier on this same descriptor.
  if (!descriptor.pContext)
    return -EINVAL;
  CFakeIsoReceiveContext &context = *descriptor.pContext;
  if (nRequest == FW_CDEV_IOC_QUEUE_ISO)
    return QueueIso(context, descriptor.Buffer, static_cast<fw_cdev_queue_iso *>(pArgument));
  if (nRequest == FW_CDEV_IOC_START_ISO)
    return context.Start(*static_cast<const fw_cdev_start_iso *>(pArgument));
  // STOP_ISO and FLUSH_ISO: a record of the context's handle alone.
  if (static_cast<const fw_cdev_stop_iso *>(pArgument)->handle != context.Handle())
    return -EINVAL;
  // Filled only when Flush has something to report; otherwise no event is queued and the ioctl
  // still succeeds.
  std::vector<uint8_t> event;
  if (nRequest == FW_CDEV_IOC_STOP_ISO)
    context.Stop();
  else if (context.Flush(&event)) // readable when the ioctl returns
    descriptor.Events.Push(std::move(event));
  return 0;
}

int CFakeFirewireKernel::QueueIso(CFakeIsoReceiveContext &context, const SFakeIsoBuffer &buffer,
                                  fw_cdev_queue_iso *pQueue) {
  // The answers see what is held and what is offered, the latter counted from the byte size:
  // entries carry no header here, so 8 bytes are two.
  const size_t nLimit =
      m_pAnswers->QueueLimit(m_nIsoQueueLimit, context.QueuedSlots(), pQueue->size / sizeof(fw_cdev_iso_packet));
  CFakeIsoReceiveContext::SQueueMisuse misuse;
  const int nResult = context.Queue(pQueue, buffer, nLimit, &misuse);
  // Misuse is told apart from the result: payload outside the buffer fails the call, while a slot
  // queued twice is reported and the call goes on.
  if (misuse.bPayloadOutside)
    m_pAnswers->Misused(EFakeKernelMisuse::PayloadOutside);
  if (misuse.bSlotStillQueued)
    m_pAnswers->Misused(EFakeKernelMisuse::SlotStillQueued);
  // Only a call that took its packets, or had none to take, has its written-back fields offered
  // for change.
  if (nResult >= 0)
    m_pAnswers->QueueWriteBack(pQueue);
  return nResult;
}
