// The serial protocol's receive handler with whatever bytes a device may
// send: profile frames, read responses, acknowledgements, error reports and
// anything else, arriving in pieces of any size.
//
// The first input byte chooses the setting: bits 0-1 the resolution (256,
// 512, 1024), bits 2-4 the size of the pieces, bit 5 whether the pending
// read is of the resolution register, bit 6 whether a window takes the
// error reports. The rest is what arrives at the port.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VKS.h"
#include "serial/CUtilizeVKS4100Serial.h"
#include "serial/CVKS4100SerialPort.h"

namespace {

constexpr unsigned int RESOLUTIONS[4] = {256, 512, 1024, 256};
constexpr size_t PIECES[8] = {1, 2, 3, 7, 16, 64, 512, 0};

// Reads every byte of a delivered profile, so that a short buffer shows.
void VKS_CDECL TouchProfile(const unsigned char *pData, unsigned int nSize, void *pUser) {
  unsigned int nSum = 0;
  for (unsigned int i = 0; i < nSize; ++i)
    nSum += pData[i];
  *static_cast<unsigned int *>(pUser) += nSum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
  if (nSize == 0)
    return 0;
  const uint8_t nSetting = pData[0];
  const unsigned int nResolution = RESOLUTIONS[nSetting & 3];
  const size_t nPiece = PIECES[(nSetting >> 2) & 7] != 0 ? PIECES[(nSetting >> 2) & 7] : nSize;
  ++pData;
  --nSize;

  // An owner that is never connected: the port is not opened, the bytes
  // are handed to the handler directly.
  vks::CUtilizeVKS4100Serial owner;
  unsigned int nSum = 0;
  owner.RegisterCallback(CALLBACK_TYPE_CDECL, &TouchProfile, &nSum);
  VKSWindow hWnd = (nSetting & 0x40) != 0 ? VKS_CreateMessageWindow() : nullptr;
  {
    vks::CVKS4100SerialPort port(owner);
    port.RegisterErrorMsg(0x400, hWnd, 0);
    port.ResizeProfileBuffers(nResolution);
    owner.SetResolutionFromDevice(nResolution);
    vks::SReadRequest request;
    request.Adress = (nSetting & 0x20) != 0 ? vks::SERIAL_RESOLUTION_REGISTER : 0xF0F00824u;
    port.SetReadRequest(&request);

    for (size_t nOffset = 0; nOffset < nSize; nOffset += nPiece) {
      const size_t nLength = nSize - nOffset < nPiece ? nSize - nOffset : nPiece;
      port.ReceiveBytes(pData + nOffset, nLength);
      if (port.ReceivedBytes() > vks::CVKS4100SerialPort::ReceiveLimit(port.BufferResolution()) + 4096)
        __builtin_trap();
    }
    port.SetReadRequest(nullptr);

    std::vector<unsigned char> profile(4 * 1024 + 16);
    unsigned int nLost = 0;
    const int nCopied = port.CopyLastProfile(profile.data(), static_cast<unsigned int>(profile.size()), &nLost);
    if (nCopied > 0 && static_cast<size_t>(nCopied) != 4 * static_cast<size_t>(port.BufferResolution()) + 16)
      __builtin_trap();
  }
  if (hWnd != nullptr)
    VKS_DeleteMessageWindow(hWnd);
  return 0;
}
