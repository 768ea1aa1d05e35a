/* Connects to the first scanner on the IEEE 1394 bus and prints what the
 * library learns of it: names, versions, serial number, resolutions, packet
 * sizes and the feature registers. */
#include "example_support.h"

#include <stdio.h>

#include "VKS.h"

#define PROGRAM "vks-demo"

static const char HELP[] =
    "Usage: " PROGRAM " [OPTION]\n"
    "Connect to the first scanner on the IEEE 1394 bus and print what the library learns of it: device and\n"
    "vendor name, DSP and FPGA versions, serial number, resolutions, packet size and the feature registers.\n"
    "\n" EXAMPLE_HELP_OPTIONS "\n"
    "Exit status:\n"
    "  0  the scanner was read and disconnected\n"
    "  1  no scanner on the bus, or the connection failed\n"
    "  2  wrong usage\n"
    "\n" EXAMPLE_HELP_ENVIRONMENT;

/* Without a text from the library only the number is printed, so the uninitialised buffer is never
   read. */
static void report(DeviceHandle h, const char *what, int result) {
  char text[256];
  if (s_TranslateErrorValue(h, result, text, (int)sizeof text) > 0)
    fprintf(stderr, "%s: %d (%s)\n", what, result, text);
  else
    fprintf(stderr, "%s: %d\n", what, result);
}

int main(int argc, char **argv) {
  static const struct {
    const char *name;
    unsigned int address;
  } features[] = {
      {"idle time", FEATURE_FUNCTION_IDLETIME},
      {"exposure", FEATURE_FUNCTION_EXPOSURE},
      {"threshold", FEATURE_FUNCTION_THRESHOLD},
      {"shutter time", FEATURE_FUNCTION_SHUTTERTIME},
      {"laser power", FEATURE_FUNCTION_LASERPOWER},
      {"trigger", FEATURE_FUNCTION_TRIGGER},
      {"measuring field", FEATURE_FUNCTION_MEASURINGFIELD},
      {"CMM trigger", FEATURE_FUNCTION_CMMTRIGGER},
  };
  DeviceHandle h;
  unsigned int interfaces[8], resolutions[5], value, minPacket, maxPacket;
  char name[100] = {0}, vendor[100] = {0};
  int count, result, dsp, fpga1, fpga2, i;

  /* A result of -1 means the arguments asked for neither help nor version, and the program goes
     on; 0 or 1 is already the exit code. */
  if ((result = example_help_or_version(argc, argv, PROGRAM, HELP)) >= 0)
    return result;
  if (argc != 1) {
    fprintf(stderr, "usage: " PROGRAM " [--help | --version]\n");
    return 2;
  }
  if ((h = s_CreateVKSFirewire()) == NULL) {
    fprintf(stderr, "could not create a device handle\n");
    return 1;
  }
  count = s_GetDeviceInterfaces(h, interfaces, 8);
  printf("scanners on the bus: %d\n", count);
  /* With no scanner counted, s_Connect is not called and result holds no library code, so the
     report below uses ERROR_CONNECT_NO_DEVICE instead. */
  if (count < 1 || (result = s_Connect(h)) < 1) {
    report(h, "connect", count < 1 ? ERROR_CONNECT_NO_DEVICE : result);
    /* From its creation on, the handle is released on each way out, also after a failed connect. */
    s_DelDevice(h);
    return 1;
  }
  /* Passing 99 of the 100 zeroed bytes keeps the last one as the terminator, even if a name fills
     all the space offered. */
  s_GetDeviceName(h, name, sizeof name - 1, vendor, sizeof vendor - 1);
  printf("device name:  %s\nvendor name:  %s\n", name, vendor);
  /* The three numbers start uninitialised and are printed only after a successful call. */
  if (s_GetVKSVersions(h, &dsp, &fpga1, &fpga2) >= 1)
    printf("versions:     DSP %d, FPGA %d and %d\n", dsp, fpga1, fpga2);
  if (s_GetFeature(h, FEATURE_FUNCTION_SERIAL, &value) >= 1)
    printf("serial:       %u\n", value);
  count = s_GetResolutions(h, resolutions, 5);
  printf("resolutions: ");
  /* A count of 0 or a negative result runs no pass, which leaves just the label on the line. */
  for (i = 0; i < count; ++i)
    printf(" %u", resolutions[i]);
  printf("\n");
  if (s_GetMinMaxPacketSize(h, &minPacket, &maxPacket) >= 1 && s_GetPacketSize(h, &value) >= 1)
    printf("packet size:  %u (%u to %u)\n", value, minPacket, maxPacket);
  for (i = 0; i < (int)(sizeof features / sizeof features[0]); ++i) {
    /* A feature that cannot be read shows its result code in parentheses; the loop goes on and the
       exit status is not affected. The names are padded to 16 columns: "measuring field" has 15
       characters and keeps one space. */
    result = s_GetFeature(h, features[i].address, &value);
    if (result >= 1)
      printf("%-16s0x%08x\n", features[i].name, value);
    else
      printf("%-16s(%d)\n", features[i].name, result);
  }
  result = s_Disconnect(h);
  s_DelDevice(h);
  /* Only the disconnect decides the status here; failed reads above merely leave out or change
     their lines. */
  return result == 1 ? 0 : 1;
}
