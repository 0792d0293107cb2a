/* stb_image compiled into fuzz_image with the fuzz build's instrumentation: the system's
   libstb is not instrumented, so overruns inside it would go unseen. The program's own
   definitions take the place of the library's. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
