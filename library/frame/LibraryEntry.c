/* The shared library is the whole of VKS_core; this unit only names the build. */
__attribute__((visibility("hidden"))) const char vks_build_name[] = "VKS";
