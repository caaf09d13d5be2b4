/* The image reader and writer the renderer uses: Debian's stb is headers plus
   a shared library; the browser build compiles the implementation here. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
