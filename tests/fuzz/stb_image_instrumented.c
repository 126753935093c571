// The image decoder compiled into the fuzz programs from the packaged header,
// so that the fuzzer sees its coverage and the sanitizers check it; these
// definitions take the place of the packaged library's.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
