// The stb_image decoder's implementation, for the build that reads image files through it (the
// Windows build; the native build reads them through OpenImageIO).
#ifdef ORVS_SIM_IMAGE_READER_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_GIF // one frame of a GIF is no light's image, and its decoder takes the most memory
#include <stb_image.h>
#endif
