// Image files read into an image of the list: through OpenImageIO in the native build, through
// the stb_image decoder in the Windows build; a build with neither makes images in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "services/images/image_list.h"

namespace sim {

// Reads `file` into `image` (its size and linear RGB pixels): empty when read, else why it
// cannot be ("it is a folder, not an image file"). A file whose header declares more pixels than
// an image may have, or than the scene's images may hold beside the `held` of the others, is
// refused before its pixels are read.
std::string readImageFile(const std::filesystem::path& file, Image& image, size_t held);

// "W x H pixels are more than the N an image may have".
std::string tooManyPixels(int64_t width, int64_t height);
// Why an image of width x height pixels is refused, beside the `held` pixels of the scene's
// other images: more than an image may have, or than the scene's images together; empty when
// it is not.
std::string pixelsProblem(int64_t width, int64_t height, size_t held);

} // namespace sim
