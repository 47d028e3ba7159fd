// Writing a rendered image to a file, whole or not at all.
//
// The kind follows the file's extension: ".png" (sRGB, 8 bits, values clamped to 0..1) through
// OpenImageIO in the native build and through the stb_image_write encoder in the Windows build;
// ".exr" (linear 32-bit float) through OpenImageIO; ".ppm" (binary, sRGB, 8 bits, clamped) and
// ".pfm" (linear 32-bit float) in every build; "-" writes binary PPM to standard output. The file is written as sim/output/output_file.h writes every output.
#pragma once

#include <filesystem>
#include <string>

#include "render/renderer.h"

namespace sim {

// The extensions this build writes, e.g. ".png, .exr, .ppm or .pfm".
std::string writableImageKinds();

// Checks before a render that `file` has a writable extension and can be written (not a folder,
// its folder exists and takes files); SimError naming the file otherwise.
void checkImageOutput(const std::filesystem::path& file);

// Writes the image; SimError naming the file when it cannot be written.
void writeImageFile(const std::filesystem::path& file, const RenderedImage& image);

// The sRGB encoding of a linear value, clamped to 0..1 first.
double srgbFromLinear(double linear);

} // namespace sim
