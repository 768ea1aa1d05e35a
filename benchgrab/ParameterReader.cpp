#include "ParameterReader.h"

namespace benchgrab {

int ReadParameters(const std::vector<std::string> &args, InputParameters &ip, LaserParameters &lp,
                   CConsole &console) {
  ip = InputParameters();
  int nResult = ParseCommandLine(args, ip, console);
  if (nResult == kContinueRun)
    nResult = ApplyBandRule(ip, console);
  if (nResult != kContinueRun)
    return nResult;

  if (ip.input_file != "0" && ip.input_file != "none") {
    nResult = ReadSettingsFile(ip, console);
    // The command line wins over the file.
    if (nResult == kContinueRun)
      nResult = ParseCommandLine(args, ip, console);
    if (nResult == kContinueRun)
      nResult = ApplyBandRule(ip, console);
    if (nResult != kContinueRun)
      return nResult;
  }

  nResult = DeriveLaserParameters(ip, lp, console);
  if (nResult != kContinueRun)
    return nResult;
  PrintInputParameters(ip, console);
  PrintLaserParameters(lp, console);
  return kContinueRun;
}

void PrintInputParameters(const InputParameters &ip, CConsole &console) {
  console.Print("Input Parameters\n");
  console.Print("   Note             = '%s'\n", ip.note.c_str());
  console.Print("   name             = '%s'\n", ip.name.c_str());
  console.Print("   suffix           = '%s'\n", ip.suffix.c_str());
  console.Print("   series_num       = %i\n", ip.series_num);
  console.Print("   experiment_num   = %i\n", ip.experiment_num);
  console.Print("   rate             = %i\n", ip.rate);
  console.Print("   resolution       = %i\n", ip.resolution);
  console.Print("   shutter_time     = %i\n", ip.shutter_time);
  console.Print("   shutter_auto     = %i\n", ip.shutter_auto);
  console.Print("   avg_start        = %i\n", ip.avg_start);
  console.Print("   avg_end          = %i\n", ip.avg_end);
  console.Print("   container_height = %i\n", ip.container_height);
  console.Print("   num_profiles     = %i\n", ip.num_profiles);
  console.Print("   measure_area     = %i\n", ip.measure_area);
  console.Print("   input_file       = '%s'\n", ip.input_file.c_str());
  console.Print("   automatic        = %i\n", ip.automatic);
  console.Print("   autosecs         = %i \n", ip.autosecs);
  console.Print("\n\n");
}

void PrintLaserParameters(const LaserParameters &lp, CConsole &console) {
  console.Print("Laser Parameters\n");
  console.Print("  rate              = %i\n", lp.rate);
  console.Print("  resolution        = %i\n", lp.resolution);
  console.Print("  shutter_time      = %i\n", lp.shutter_time);
  console.Print("  shutter_auto      = %i\n", lp.shutter_auto);
  console.Print("  idle_time         = %i\n", lp.idle_time);
  console.Print("  container_height  = %i\n", lp.container_height);
  console.Print("  container_width   = %i\n", lp.container_width);
  console.Print("  container_size    = %i\n", lp.container_size);
  console.Print("  containers_needed = %i\n", lp.containers_needed);
  console.Print("  measure_area      = %i\n", lp.measure_area);
  console.Print("  packet_size       = %i\n", lp.packet_size);
  console.Print("\n\n");
}

} // namespace benchgrab
