// Image files read into an image of the list: through OpenImageIO in the native build, through
// the stb_image decoder in the Windows build; a build with neither makes images in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "services/images/image_list.h"

namespace sim {

// Reads `file` into `image` (its size and linear RGB pixels): empty when read, else why it
// cannot be ("it is a folder, not an image file").
std::string readImageFile(const std::filesystem::path& file, Image& image);

// "W x H pixels are more than the N an image may have".
std::string tooManyPixels(int64_t width, int64_t height);

} // namespace sim
