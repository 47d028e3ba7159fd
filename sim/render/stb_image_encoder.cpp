// The stb_image_write encoder's implementation, for the build that writes PNG through it (the
// Windows build; the native build writes images through OpenImageIO).
#ifdef ORVS_SIM_IMAGE_WRITER_STB
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO // the image is handed over as bytes, and written as every output is
#include <stb_image_write.h>
#endif
