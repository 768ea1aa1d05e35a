/* Replays a recording (native or AVI, for example one made by vks-record):
 * opens it with s_LoadProfiles, reads every record through
 * s_GetActualProfile as a live profile would arrive, converts profiles to
 * millimetres, and moves around with the playback position. No scanner is
 * needed.
 *
 *   vks-replay FILE */
#include "example_support.h"

#include <stdio.h>
#include <stdlib.h>

#include "VKS.h"

#define PROGRAM "vks-replay"

static const char HELP[] =
    "Usage: " PROGRAM " FILE\n"
    "  or:  " PROGRAM " OPTION\n"
    "Replay a recording (native or AVI, for example one made by vks-record) as live profiles would arrive:\n"
    "print its layout, the number of profiles replayed, their profile counters and the range of Z in\n"
    "millimetres, then move to the middle of the file and read one record there. Needs no scanner.\n"
    "\n" EXAMPLE_HELP_OPTIONS "\n"
    "Exit status:\n"
    "  0  every record of FILE was replayed\n"
    "  1  FILE could not be read, holds no record, or fewer records than it announces\n"
    "  2  wrong usage\n";

/* The largest record this example reads. */
#define MAX_RECORD_BYTES (64ull * 1024 * 1024)

/* The running Z range in millimetres over the points that hold a value. */
typedef struct ZRange {
  double min, max;
  unsigned long points;
} ZRange;

/* Adds the Z values of one profile to the range; configurations that hold
 * no X/Z per point (containers, partial profiles) are skipped. */
static void add_profile(DeviceHandle h, const unsigned char *profile, unsigned int points, int config, int scanner_type,
                        double *z, ZRange *range) {
  unsigned int i;
  if (config != PROFILE && config != PURE_PROFILE && config != QUARTER_PROFILE)
    return;
  /* Reflection 0: the only one a QUARTER_PROFILE record holds. */
  if (s_ConvertProfile2Values(h, profile, (int)points, config, scanner_type, 0, 1, NULL, NULL, NULL, NULL, z, NULL,
                              NULL) < 1)
    return;
  for (i = 0; i < points; ++i) {
    if (z[i] == 0.0) /* no point */
      continue;
    if (range->points == 0 || z[i] < range->min)
      range->min = z[i];
    if (range->points == 0 || z[i] > range->max)
      range->max = z[i];
    range->points++;
  }
}

static int replay(DeviceHandle h, const char *path) {
  PartialProfile partial;
  unsigned int rearrangement = 0, position = 0, count = 0, first_counter = 0, last_counter = 0, size;
  int records, config = 0, scanner_type = 0, result, exit_code = 0;
  unsigned long replayed = 0;
  unsigned long long record_bytes;
  ZRange range = {0.0, 0.0, 0};
  unsigned char *profile;
  double *z;

  records = s_LoadProfiles(h, path, &partial, &config, &scanner_type, &rearrangement);
  if (records < 0)
    return example_failed(PROGRAM, h, "LoadProfiles", records);
  if (records == 0) {
    fprintf(stderr, "vks-replay: %s holds no record\n", path);
    return 1;
  }
  printf("%s: %d records, configuration %d, %u points of %u bytes, scanner type %d%s\n", path, records, config,
         partial.PointCount, partial.PointDataWidth, scanner_type, rearrangement != 0 ? ", containers" : "");

  /* Large enough for every layout: PointCount * PointDataWidth, plus the
   * timestamp trailer of PURE_PROFILE and QUARTER_PROFILE. The header's
   * values are outside input: a record is at most 64 MiB here. */
  record_bytes = (unsigned long long)partial.PointCount * partial.PointDataWidth + 16;
  if (record_bytes > MAX_RECORD_BYTES) {
    fprintf(stderr, "vks-replay: records of %llu bytes are more than this example reads\n", record_bytes);
    s_LoadProfiles(h, NULL, NULL, NULL, NULL, NULL);
    return 1;
  }
  size = (unsigned int)record_bytes;
  profile = malloc(size);
  z = malloc(sizeof(double) * ((size_t)partial.PointCount + 1));
  if (profile == NULL || z == NULL) {
    fprintf(stderr, "vks-replay: no memory\n");
    exit_code = 1;
  }
  while (exit_code == 0) {
    result = s_GetActualProfile(h, profile, size, config, NULL);
    if (result == ERROR_TRANSFER_END_OF_FILE)
      break;
    if (result < 16) {
      exit_code = example_failed(PROGRAM, h, "GetActualProfile", result);
      break;
    }
    /* Every profile ends in its timestamp trailer. */
    last_counter = (unsigned int)s_Timestamp2TimeAndCount(profile + result - 16, NULL, NULL, NULL);
    if (replayed++ == 0)
      first_counter = last_counter;
    if (rearrangement == 0)
      add_profile(h, profile, partial.PointCount, config, scanner_type, z, &range);
  }
  if (exit_code == 0) {
    printf("replayed %lu profiles, profile counters %u to %u\n", replayed, first_counter, last_counter);
    if (range.points > 0)
      printf("Z from %.3f mm to %.3f mm over %lu points\n", range.min, range.max, range.points);
    /* Positions: the end of the file, then back to the middle. */
    s_LoadProfilesGetPos(h, &position, &count);
    printf("position %u of %u\n", position, count);
    if ((result = s_LoadProfilesSetPos(h, count / 2)) < 1)
      exit_code = example_failed(PROGRAM, h, "LoadProfilesSetPos", result);
    else if ((result = s_GetActualProfile(h, profile, size, config, NULL)) < 1)
      exit_code = example_failed(PROGRAM, h, "GetActualProfile", result);
    else if (s_LoadProfilesGetPos(h, &position, NULL) == 1)
      printf("moved to %u, read one record: position %u\n", count / 2, position);
  }
  free(profile);
  free(z);
  s_LoadProfiles(h, NULL, NULL, NULL, NULL, NULL);
  if (exit_code == 0 && replayed != (unsigned long)records) {
    fprintf(stderr, "vks-replay: %d records announced, %lu replayed\n", records, replayed);
    exit_code = 1;
  }
  return exit_code;
}

int main(int argc, char **argv) {
  DeviceHandle h;
  int exit_code;

  if ((exit_code = example_help_or_version(argc, argv, PROGRAM, HELP)) >= 0)
    return exit_code;
  if (argc != 2) {
    fprintf(stderr, "usage: vks-replay FILE\n");
    return 2;
  }
  if ((h = example_create_handle(PROGRAM)) == NULL)
    return 1;
  exit_code = replay(h, argv[1]);
  s_DelDevice(h);
  return exit_code;
}
