#include "Benchgrab.h"

#include <ctime>
#include <memory>

#include "ContainerReceiver.h"
#include "ParameterReader.h"
#include "VKSDevice.h"
#include "platform/Event.h"

namespace benchgrab {

namespace {

// The library file the program binds to at run time.
const char kLibraryName[] = "VKS.dll";
constexpr int kInterfaceCount = 5;

// Prints the failed step, then the library's text for the value.
void ReportError(CVKSDevice &device, CConsole &console, const char *pStep, int nValue) {
  console.Print("%s\n", pStep);
  char text[200] = {};
  if (device.TranslateErrorValue(nValue, text, static_cast<int>(sizeof(text))) >= 1) {
    text[sizeof(text) - 1] = '\0';
    console.Print("%s\n\n", text);
  }
}

// The container set-up of the connected scanner and the acquisition that
// follows it come with the library's streaming support; until then the
// scanner is left unconfigured.
void RunDeviceSession(CConsole &console) { console.Print("Initialization of VKS failed\n"); }

} // namespace

std::string UtcDateText() {
  const std::time_t now = std::time(nullptr);
  char text[200] = {};
  if (const std::tm *pUtc = std::gmtime(&now))
    std::strftime(text, sizeof(text), "%Y-%m-%d", pUtc);
  return text;
}

int RunBenchgrab(const std::vector<std::string> &args, CConsole &console) {
  InputParameters ip;
  LaserParameters lp;
  const int nParameterResult = ReadParameters(args, ip, lp, console);
  if (nParameterResult != kContinueRun)
    return nParameterResult;

  OutputState ep;
  ep.date = UtcDateText();
  if (!ep.file.OpenNext(ip, lp, ep.date, console))
    return 1;
  ep.new_file = 1;

  ConsoleState sp{console, console.CursorRow() - 2};
  ep.container_counter = 0;
  CallbackVariables cbkvar{lp, ip, ep, sp};

  vks::CEvent containerEvent(true, false);
  CContainerReceiver receiver(cbkvar, [&containerEvent] { containerEvent.Set(); });

  bool LoadError = false;
  auto device = std::make_unique<CVKSDevice>(kLibraryName, &LoadError);
  if (LoadError) {
    console.Print("Error loading VKS.dll \n");
    device.reset();
    return 1;
  }

  if (!device->CreateFirewire())
    console.Print("Error during CreateFirewire\n");

  unsigned int FirewireInterfaces[kInterfaceCount] = {};
  const int nInterfaces = device->GetDeviceInterfaces(FirewireInterfaces, kInterfaceCount);
  if (nInterfaces == 0) {
    console.Print("There are no VKSs connected \n");
  } else {
    const int nResult = device->SetDeviceInterface(FirewireInterfaces[0], 0);
    if (nResult < 1)
      ReportError(*device, console, "Error during SetDeviceInterface", nResult);
    else
      RunDeviceSession(console);

    console.Print("Disconnect the VKS\n");
    const int nDisconnect = device->Disconnect();
    if (nDisconnect < 1)
      ReportError(*device, console, "Error during Disconnect", nDisconnect);
  }

  ep.file.Close();
  device.reset();
  console.Flush();
  return receiver.Failed() ? 1 : 0;
}

} // namespace benchgrab
