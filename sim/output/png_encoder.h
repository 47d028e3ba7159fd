// PNG encoding for the build without an image library of its own for it (the Windows build):
// through the stb_image_write encoder, a header of Debian's libstb-dev compiled in.
#pragma once

#ifdef ORVS_SIM_IMAGE_WRITER_STB
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The PNG file of an image of 8-bit RGB values, rows from the top; SimError when the encoder
// fails.
std::string encodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgb);

} // namespace sim
#endif
