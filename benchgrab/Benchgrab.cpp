/*
 * Carries out one recording run from the arguments to the exit code. The parameters are read and
 * the output file is opened before the scanner library is loaded, so a refused option or a file
 * that cannot be created ends the run without touching the device. The shared state, the event and
 * the receiver are built next, then the first scanner found is set up and the container run fills
 * the file through the receiver.
 */
#include "Benchgrab.h"

#include <ctime>
#include <memory>

#include "ContainerAcquisition.h"
#include "ContainerReceiver.h"
#include "DeviceSetup.h"
#include "ParameterReader.h"
#include "VKSDevice.h"
#include "platform/Event.h"

namespace benchgrab {

namespace {

constexpr int kInterfaceCount = 5;

} // namespace

// The buffer starts zeroed, so the result is an empty string when gmtime returns null.
std::string UtcDateText() {
  const std::time_t now = std::time(nullptr);
  char text[200] = {};
  if (const std::tm *pUtc = std::gmtime(&now))
    std::strftime(text, sizeof(text), "%Y-%m-%d", pUtc);
  return text;
}

int RunBenchgrab(const std::vector<std::string> &args, CConsole &console, const std::string &libraryName) {
  InputParameters ip;
  LaserParameters lp;
  const int nParameterResult = ReadParameters(args, ip, lp, console);
  if (nParameterResult != kContinueRun)
    return nParameterResult;

  OutputState ep;
  ep.Date = UtcDateText();
  if (!ep.File.OpenNext(ip, lp, ep.Date, console))
    return 1;
  ep.nNewFile = 1;

  // The receiver redraws from this row: with the cursor on row 9 after the file was opened, the
  // status lines start at row 7.
  ConsoleState sp{console, console.CursorRow() - 2};
  ep.nContainerCounter = 0;
  CallbackVariables vars{lp, ip, ep, sp};

  vks::CEvent containerEvent(true, false);
  CContainerReceiver receiver(vars, [&containerEvent] { containerEvent.Set(); });

  bool bLoadError = false;
  // Declared after the event and the receiver, so an early return destroys the device before the
  // objects its callback uses.
  auto device = std::make_unique<CVKSDevice>(libraryName, &bLoadError);
  if (bLoadError) {
    console.Print("Error loading VKS.dll \n");
    // The loader's reason on a line of its own, so the first line stays as it was.
    console.Print("%s\n", device->LoadErrorText().c_str());
    device.reset();
    return 1;
  }

  if (!device->CreateFirewire())
    console.Print("Error during CreateFirewire\n");

  unsigned int firewireInterfaces[kInterfaceCount] = {};
  const int nInterfaces = device->GetDeviceInterfaces(firewireInterfaces, kInterfaceCount);
  if (nInterfaces == 0) {
    console.Print("There are no VKSs connected \n");
  } else {
    const int nResult = device->SetDeviceInterface(firewireInterfaces[0], 0);
    if (StepSucceeded(*device, console, "Error during SetDeviceInterface", nResult)) {
      if (!SetupDevice(*device, lp, console)) {
        console.Print("Initialization of VKS failed\n");
      } else if (RunContainerAcquisition(*device, vars, receiver, containerEvent) != kContinueRun) {
        // The container packet size was refused: the run cannot go on. The
        // device (deleted first, with the library) and the file close on return.
        return 1;
      }
    }

    console.Print("Disconnect the VKS\n");
    StepSucceeded(*device, console, "Error during Disconnect", device->Disconnect());
  }

  ep.File.Close();
  device.reset();
  console.Flush();
  // A file failure inside the callback does not show in the result of RunContainerAcquisition, so
  // the receiver is asked here.
  return receiver.Failed() ? 1 : 0;
}

} // namespace benchgrab
