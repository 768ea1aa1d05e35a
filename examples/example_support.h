/* What the example programs share. Include it before any other header: it
 * asks the C library for the POSIX clock and sleep that the examples use. */
#ifndef VKS_EXAMPLE_SUPPORT_H
#define VKS_EXAMPLE_SUPPORT_H

#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <string.h>

#include "VKS.h"

/* After VKS.h: windows.h defines ERROR, one of VKS.h's short names, as a
 * macro (VKS_NO_SHORT_NAMES leaves the short names out). */
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

/* Parts of the help texts: the options every example takes, and the environment of those that talk to a
 * scanner. */
#define EXAMPLE_HELP_OPTIONS                                                                                           \
  "Options:\n"                                                                                                         \
  "  -h, --help     print this help and exit\n"                                                                        \
  "      --version  print the version and exit\n"
#define EXAMPLE_HELP_ENVIRONMENT                                                                                       \
  "Environment:\n"                                                                                                     \
  "  VKS_BUS_DIR           directory of the simulated IEEE 1394 bus, in which each scanner is a socket\n"              \
  "                        (else BusDirectory of section IEEE1394 in VKS.ini, else /tmp/vks-ieee1394)\n"               \
  "  VKS_IEEE1394_BACKEND  \"cdev\" for the kernel's firewire devices /dev/fw*, \"simulated\" for the bus\n"           \
  "                        directory (else Backend of section IEEE1394 in VKS.ini, else cdev when /dev/fw*\n"          \
  "                        exists and the bus directory does not)\n"                                                   \
  "  VKS_INI               the INI file to read instead of VKS.ini next to the program\n"

/* With the single argument --help (or -h) prints help to stdout, with
 * --version the program's version; returns the exit code then, or -1 when
 * the arguments ask for neither. */
static inline int example_help_or_version(int argc, char **argv, const char *program, const char *help) {
  if (argc != 2)
    return -1;
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
    fputs(help, stdout);
  else if (strcmp(argv[1], "--version") == 0)
    printf("%s (VKS) %d.%d.%d\n", program, VKS_VERSION_MAJOR, VKS_VERSION_MINOR, VKS_VERSION_PATCH);
  else
    return -1;
  return fflush(stdout) == 0 ? 0 : 1;
}

/* Prints what failed with the library's text for the result; returns 1, the
 * program's exit code for a failure. */
static inline int example_failed(const char *program, DeviceHandle h, const char *what, int result) {
  char text[256] = "";
  s_TranslateErrorValue(h, result, text, (int)sizeof text);
  fprintf(stderr, "%s: %s: %d %s\n", program, what, result, text);
  return 1;
}

/* A new IEEE 1394 device handle; NULL, with a message, when there is none. */
static inline DeviceHandle example_create_handle(const char *program) {
  DeviceHandle h = s_CreateVKSFirewire();
  if (h == NULL)
    fprintf(stderr, "%s: could not create a device handle\n", program);
  return h;
}

/* Seconds on a clock that only moves forward (not the time of day). */
static inline double example_seconds_now(void) {
#ifdef _WIN32
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (double)now.QuadPart / (double)frequency.QuadPart;
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
#endif
}

/* Waits about the given milliseconds. */
static inline void example_sleep_ms(unsigned int milliseconds) {
#ifdef _WIN32
  Sleep(milliseconds);
#else
  struct timespec pause;
  pause.tv_sec = (time_t)(milliseconds / 1000);
  pause.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  nanosleep(&pause, NULL);
#endif
}

#endif /* VKS_EXAMPLE_SUPPORT_H */
