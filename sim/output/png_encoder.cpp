/*
 * Encodes RGB bytes as PNG in memory: stb hands its output to a callback, which appends it to the
 * returned string.
 */
#include "output/png_encoder.h"

#ifdef ORVS_SIM_IMAGE_WRITER_STB
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO // the bytes are written as every output is (output_file.h)
#include <stb_image_write.h>

#include "rules/host_rules.h"

namespace sim {

namespace {

void appendEncoded(void* bytes, void* data, int size)
{
    static_cast<std::string*>(bytes)->append(static_cast<const char*>(data), size_t(size));
}

} // namespace

std::string encodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgb)
{
    std::string encoded;
    // Checked first, since the encoder gets only a pointer and would read past a short buffer; 2 x
    // 2 pixels need 12 bytes.
    if (rgb.size() != size_t(width) * size_t(height) * 3 ||
        stbi_write_png_to_func(appendEncoded, &encoded, width, height, 3, rgb.data(), width * 3) == 0)
        throw SimError("the PNG encoder failed");
    return encoded;
}

} // namespace sim
#endif
