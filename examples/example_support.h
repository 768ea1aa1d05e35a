/* What the example programs share. */
#ifndef VKS_EXAMPLE_SUPPORT_H
#define VKS_EXAMPLE_SUPPORT_H

#include <stdio.h>
#include <string.h>

#include "VKS.h"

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

#endif /* VKS_EXAMPLE_SUPPORT_H */
