#pragma once
// The container run on a set-up scanner: container packet size and layout,
// callback registration, the wait for the containers and the stop.
#include <cstdint>

#include "ContainerReceiver.h"
#include "VKSDevice.h"
#include "platform/Event.h"

namespace benchgrab {

// Packet size for containers: the configured one halved until the container
// width is a whole multiple of it.
int32_t ContainerPacketSize(int32_t nContainerWidth, int32_t nPacketSize);

// Value of the rearrangement register for container mode at that resolution
// (a power of two): the Z, X and timestamp layout, with log2 of the
// resolution in bits 12 to 15.
uint32_t RearrangementValue(int32_t nResolution);

// Oldest DSP firmware that can send containers.
constexpr int kMinContainerDspVersion = 17;

// Configures the set-up scanner for continuous container mode, registers the
// receiver, starts the transfer, waits until the receiver signals the event,
// prints the elapsed time and stops the transfer. A failing step is reported
// and ends the acquisition; returns kContinueRun then and after a complete
// run, and the exit code 1 when the container packet size cannot be set.
int RunContainerAcquisition(CVKSDevice &device, CallbackVariables &vars, CContainerReceiver &receiver,
                            vks::CEvent &containerEvent);

} // namespace benchgrab
