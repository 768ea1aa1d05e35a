/* Records a scan: connects to the first scanner on the IEEE 1394 bus, starts
 * a continuous transfer of PURE_PROFILE profiles (X and Z of each point) and
 * records them into a native recording file while they stream in, until the
 * wanted number of profiles has arrived.
 *
 *   vks-record FILE [PROFILES]     (PROFILES: 200 unless given)
 *
 * Replay the file with vks-replay. */
#include "example_support.h"

#include <stdio.h>
#include <stdlib.h>

#include "VKS.h"

#define PROGRAM "vks-record"

static const char HELP[] =
    "Usage: " PROGRAM " FILE [PROFILES]\n"
    "  or:  " PROGRAM " OPTION\n"
    "Record a scan: connect to the first scanner on the IEEE 1394 bus, stream PURE_PROFILE profiles (X and Z\n"
    "of each point) and record them into the native recording FILE until PROFILES profiles (200 unless given)\n"
    "have arrived, or 30 seconds have passed. Prints how many profiles the file holds and how many were lost.\n"
    "Replay the file with vks-replay.\n"
    "\n" EXAMPLE_HELP_OPTIONS "\n"
    "Exit status:\n"
    "  0  profiles were recorded and every write succeeded\n"
    "  1  no scanner, a call of the library failed, nothing was recorded or a write failed\n"
    "  2  wrong usage\n"
    "\n" EXAMPLE_HELP_ENVIRONMENT;

/* Longest wait for the wanted profiles. */
#define RECORD_DEADLINE_SECONDS 30.0

/* Profiles received since the start of the transfer; 0 when unknown. */
static unsigned long long profiles_received(DeviceHandle h) {
  VKSStreamStatistics statistics;
  return VKS_GetStreamStatistics(h, &statistics) == 1 ? statistics.ProfilesReceived : 0;
}

/* Streams and records until wanted profiles have arrived; 0 on success. */
static int record(DeviceHandle h, const char *path, unsigned long wanted) {
  unsigned int resolution = 0;
  unsigned long long first, recorded;
  VKSStreamStatistics statistics;
  double deadline;
  int result;

  if ((result = s_SetProfileConfig(h, PURE_PROFILE)) < 1)
    return example_failed(PROGRAM, h, "SetProfileConfig", result);
  if ((result = s_GetResolution(h, &resolution)) < 1)
    return example_failed(PROGRAM, h, "GetResolution", result);
  if ((result = s_TransferProfiles(h, CONTINUOUS_TRANSFER, 1)) < 1)
    return example_failed(PROGRAM, h, "TransferProfiles", result);
  first = profiles_received(h);
  if ((result = s_SaveProfiles(h, path, FILE_TYPE_VKS)) < 1) {
    s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
    return example_failed(PROGRAM, h, "SaveProfiles", result);
  }
  deadline = example_seconds_now() + RECORD_DEADLINE_SECONDS;
  while (profiles_received(h) - first < wanted && example_seconds_now() < deadline)
    example_sleep_ms(10);

  /* Stopping the recording writes what is still buffered and closes the file. */
  result = s_SaveProfiles(h, NULL, FILE_TYPE_VKS);
  s_TransferProfiles(h, CONTINUOUS_TRANSFER, 0);
  if (result < 1)
    return example_failed(PROGRAM, h, "SaveProfiles (stop)", result);
  if (VKS_GetStreamStatistics(h, &statistics) < 1)
    return example_failed(PROGRAM, h, "GetStreamStatistics", ERROR_GENERAL_POINTER_MISSING);
  /* Each record is one PURE_PROFILE: 4 bytes a point and the timestamp trailer. */
  recorded = statistics.BytesWritten / (4ull * resolution + 16);
  printf("recorded %llu profiles of %u points into %s\n", recorded, resolution, path);
  printf("lost on the bus: %llu, dropped by the recorder: %llu, write failures: %u\n",
         (unsigned long long)statistics.ProfilesLostOnBus, (unsigned long long)statistics.ProfilesDroppedByRecorder,
         statistics.WriteFailures);
  return recorded > 0 && statistics.WriteFailures == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  unsigned long wanted = 200;
  DeviceHandle h;
  int result, exit_code;

  if ((result = example_help_or_version(argc, argv, PROGRAM, HELP)) >= 0)
    return result;
  if (argc == 3)
    wanted = strtoul(argv[2], NULL, 10);
  if (argc < 2 || argc > 3 || wanted == 0) {
    fprintf(stderr, "usage: vks-record FILE [PROFILES]\n");
    return 2;
  }
  if ((h = example_create_handle(PROGRAM)) == NULL)
    return 1;
  if ((result = s_Connect(h)) < 1) {
    exit_code = example_failed(PROGRAM, h, "Connect", result);
  } else {
    exit_code = record(h, argv[1], wanted);
    s_Disconnect(h);
  }
  s_DelDevice(h);
  return exit_code;
}
