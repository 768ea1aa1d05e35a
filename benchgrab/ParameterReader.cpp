/*
 * Builds the run's parameters in layers and prints the accepted result. ReadParameters stops at
 * the first step that returns something other than kContinueRun and hands that value up as the
 * exit code. The two print functions therefore run only after the band rule and the derivation
 * have accepted the values.
 */
#include "ParameterReader.h"

namespace benchgrab {

int ReadParameters(const std::vector<std::string> &args, InputParameters &ip, LaserParameters &lp, CConsole &console) {
  // Starts from the defaults, so nothing from an earlier use of ip survives.
  ip = InputParameters();
  int nResult = ParseCommandLine(args, ip, console);
  // A bad band on the command line ends the run here, before the settings file is opened.
  if (nResult == kContinueRun)
    nResult = ApplyBandRule(ip, console);
  if (nResult != kContinueRun)
    return nResult;

  // InputFile must be settled by now, which is why the command line is read before the file. A
  // file that cannot be opened is no error: ReadSettingsFile says so and the run goes on.
  if (ip.InputFile != "0" && ip.InputFile != "none") {
    nResult = ReadSettingsFile(ip, console);
    // The command line wins over the file.
    if (nResult == kContinueRun)
      nResult = ParseCommandLine(args, ip, console);
    // The second pass may have changed the resolution or the band, so the rule runs again; without
    // averaging, a resolution of 512 now gives 0 to 511.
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

// Shows the values after the band rule, so the band limits appear resolved and not as -1.
void PrintInputParameters(const InputParameters &ip, CConsole &console) {
  console.Print("Input Parameters\n");
  console.Print("   Note             = '%s'\n", ip.Note.c_str());
  console.Print("   name             = '%s'\n", ip.Name.c_str());
  console.Print("   suffix           = '%s'\n", ip.Suffix.c_str());
  console.Print("   series_num       = %i\n", ip.nSeriesNum);
  console.Print("   experiment_num   = %i\n", ip.nExperimentNum);
  console.Print("   rate             = %i\n", ip.nRate);
  console.Print("   resolution       = %i\n", ip.nResolution);
  console.Print("   shutter_time     = %i\n", ip.nShutterTime);
  console.Print("   shutter_auto     = %i\n", ip.nShutterAuto);
  console.Print("   avg_start        = %i\n", ip.nAvgStart);
  console.Print("   avg_end          = %i\n", ip.nAvgEnd);
  console.Print("   container_height = %i\n", ip.nContainerHeight);
  console.Print("   num_profiles     = %i\n", ip.nNumProfiles);
  console.Print("   measure_area     = %i\n", ip.nMeasureArea);
  console.Print("   input_file       = '%s'\n", ip.InputFile.c_str());
  console.Print("   automatic        = %i\n", ip.nAutomatic);
  console.Print("   autosecs         = %i \n", ip.nAutoSecs);
  console.Print("\n\n");
}

// The rate here is the recomputed one and can differ from the input block, for instance 3030 where
// 3000 was asked for.
void PrintLaserParameters(const LaserParameters &lp, CConsole &console) {
  console.Print("Laser Parameters\n");
  console.Print("  rate              = %i\n", lp.nRate);
  console.Print("  resolution        = %i\n", lp.nResolution);
  console.Print("  shutter_time      = %i\n", lp.nShutterTime);
  console.Print("  shutter_auto      = %i\n", lp.nShutterAuto);
  console.Print("  idle_time         = %i\n", lp.nIdleTime);
  console.Print("  container_height  = %i\n", lp.nContainerHeight);
  console.Print("  container_width   = %i\n", lp.nContainerWidth);
  console.Print("  container_size    = %i\n", lp.nContainerSize);
  console.Print("  containers_needed = %i\n", lp.nContainersNeeded);
  console.Print("  measure_area      = %i\n", lp.nMeasureArea);
  console.Print("  packet_size       = %i\n", lp.nPacketSize);
  console.Print("\n\n");
}

} // namespace benchgrab
