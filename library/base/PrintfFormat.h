#pragma once
// The format archetype of printf-like functions for the compiler's checks:
// MinGW's own "printf" archetype is the system runtime's, which lacks %zu;
// the build uses the C99 printf (gnu_printf) there.
#if defined(__MINGW32__)
#define VKS_PRINTF_ARCHETYPE gnu_printf
#else
#define VKS_PRINTF_ARCHETYPE printf
#endif
