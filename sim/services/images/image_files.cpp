#include "services/images/image_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#ifdef ORVS_SIM_IMAGE_FILES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <OpenImageIO/imageio.h>
#elif defined(ORVS_SIM_IMAGE_READER_STB)
#include <cerrno>
#include <cstdio>
#include <stb_image.h>
#endif

namespace sim {

std::string tooManyPixels(int64_t width, int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
           std::to_string(kMaxImagePixels) + " an image may have";
}

std::string pixelsProblem(int64_t width, int64_t height, size_t held)
{
    const size_t count = size_t(std::max<int64_t>(width, 0)) * size_t(std::max<int64_t>(height, 0));
    if (count > kMaxImagePixels) return tooManyPixels(width, height);
    if (held > kMaxSceneImagePixels || count > kMaxSceneImagePixels - held)
        return std::to_string(width) + " x " + std::to_string(height) + " pixels beside the " +
               std::to_string(held) + " of the scene's other images are more than the " +
               std::to_string(kMaxSceneImagePixels) + " they may hold together";
    return {};
}

namespace {

#ifdef ORVS_SIM_READS_IMAGE_FILES
// Why a path cannot be read as an image file: it is no regular file (a folder, a device, a pipe:
// reading one may never end, or ask the image library for memory without bound).
// Empty when it is a regular file (links followed) or does not exist (the image library says so).
std::string regularFileProblem(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::regular) return {};
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (status.type() == std::filesystem::file_type::directory) return "it is a folder, not an image file";
    if (error) return error.message();
    return "it is not a regular file (a device, a pipe or a socket)";
}

float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
#endif

#ifdef ORVS_SIM_IMAGE_FILES

// A GIF's screen, which the image library makes whole as it opens the file (before its header
// can be asked), bounded from the file's first bytes. Empty when it is within the bound or the
// file is no GIF.
std::string gifScreenProblem(const std::filesystem::path& file)
{
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    if (in == nullptr) return {};
    unsigned char head[10] = {};
    const bool read = std::fread(head, 1, sizeof head, in) == sizeof head;
    std::fclose(in);
    if (!read || std::memcmp(head, "GIF8", 4) != 0) return {};
    const int64_t width = head[6] | (head[7] << 8), height = head[8] | (head[9] << 8);
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) return tooManyPixels(width, height);
    return {};
}

bool isLinear(const OIIO::ImageSpec& header)
{
    if (header.format.is_floating_point()) return true;
    std::string space = header.get_string_attribute("oiio:ColorSpace");
    std::transform(space.begin(), space.end(), space.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return space.find("linear") != std::string::npos;
}

// The fewest bytes a file of the format can hold its pixels in, beside its header: raw formats
// store every sample, Radiance's run-length code at best two bytes per 127 values of a channel
// and four per row. 0 where the format's compression leaves no useful bound.
uintmax_t leastBytesFor(const OIIO::ImageSpec& header, const std::string& format)
{
    const uintmax_t width = uintmax_t(header.width), height = uintmax_t(header.height);
    if (format == "pnm" || format == "pfm")
        return width * height * uintmax_t(header.nchannels) * uintmax_t(header.format.size());
    if (format == "hdr") return height * (4 + 4 * 2 * ((width + 126) / 127));
    return 0;
}

// Reads a file's first subimage into linear RGB floats; grey images are spread over RGB. Returns
// the error text, empty on success.
std::string readImageFileAsIs(const std::filesystem::path& file, Image& image, size_t held);

// While it lasts, what is written to standard error goes nowhere: the PNG library writes its
// own line there for a broken file ("libpng error: ..."), beside the reason the image library
// hands back, which layout-sim's one-line error already gives. Images load on the interface
// thread, while no render runs, so nothing else is silenced.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, 2);
        if (nowhere >= 0) close(nowhere);
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

} // namespace

// The same, with what the image library throws (a file that asks it for more memory than it can
// have: "vector::_M_default_append" of a 65535 x 65535 GIF) turned into the reason, so that the
// message names the file and the place like any other.
std::string readImageFile(const std::filesystem::path& file, Image& image, size_t held)
{
    QuietStandardError quiet;
    try {
        return readImageFileAsIs(file, image, held);
    } catch (const std::bad_alloc&) {
        return "the image library ran out of memory reading it";
    } catch (const std::exception& error) {
        return std::string("the image library failed reading it (") + error.what() + ")";
    }
}

namespace {

std::string readImageFileAsIs(const std::filesystem::path& file, Image& image, size_t held)
{
    const std::string notRegular = regularFileProblem(file);
    if (!notRegular.empty()) return notRegular;
    const std::string gifScreen = gifScreenProblem(file);
    if (!gifScreen.empty()) return gifScreen;
    auto input = OIIO::ImageInput::open(file.string());
    if (!input) {
        std::string why = OIIO::geterror();
        return why.empty() ? "cannot open it" : why;
    }
    const OIIO::ImageSpec header = input->spec();
    if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0) return "it holds no pixels";
    const std::string tooMany = pixelsProblem(header.width, header.height, held);
    if (!tooMany.empty()) return tooMany;
    std::error_code sizeError;
    const uintmax_t size = std::filesystem::file_size(file, sizeError);
    const uintmax_t least = leastBytesFor(header, input->format_name());
    if (!sizeError && size < least)
        return "its header declares " + std::to_string(header.width) + " x " +
               std::to_string(header.height) + " pixels, which take at least " +
               std::to_string(least) + " bytes, but the file has " + std::to_string(size);
    // Read into the image's own pixels, so that loading costs the image once, not twice: a
    // file of fewer than three channels fills their front, spread over RGB in place from the back.
    const int channels = std::min(header.nchannels, 3);
    const size_t count = size_t(header.width) * size_t(header.height);
    std::vector<float>& pixels = image.pixels;
    pixels.assign(count * 3, 0.0f);
    if (!input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) {
        pixels = {};
        std::string why = input->geterror();
        return why.empty() ? "cannot read its pixels" : why;
    }
    input->close();

    const bool linear = isLinear(header);
    image.width = header.width;
    image.height = header.height;
    for (size_t p = count; p-- > 0;) {
        const float grey = pixels[p * size_t(channels)];
        for (int c = 0; c < 3; ++c) {
            const float value = channels == 3 ? pixels[p * 3 + size_t(c)] : grey;
            pixels[p * 3 + size_t(c)] = linear ? value : srgbToLinear(value);
        }
    }
    return {};
}
#elif defined(ORVS_SIM_IMAGE_READER_STB)
// The Windows build reads image files through the stb_image decoder: Radiance HDR (linear), and
// PNG, JPEG, BMP, TGA and binary PNM as sRGB, 8 or 16 bits. Grey images are spread over RGB;
// alpha is left out.
std::string readImageFileAsIs(const std::filesystem::path& file, Image& image, size_t held)
{
    const std::string notRegular = regularFileProblem(file);
    if (!notRegular.empty()) return notRegular;
    const std::string name = file.string();
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) return std::string("cannot open it (") + std::strerror(errno) + ")";
    int width = 0, height = 0, channels = 0;
    const bool known = stbi_info_from_file(in, &width, &height, &channels) != 0;
    const bool hdr = known && stbi_is_hdr_from_file(in) != 0;
    const bool deep = known && !hdr && stbi_is_16_bit_from_file(in) != 0;
    std::error_code sizeError;
    const uintmax_t size = std::filesystem::file_size(file, sizeError);
    if (!known) {
        std::fclose(in);
        const char* why = stbi_failure_reason();
        return std::string("not an image file this build reads (") + (why ? why : "unknown format") + ")";
    }
    if (width <= 0 || height <= 0) {
        std::fclose(in);
        return "it holds no pixels";
    }
    const std::string tooMany = pixelsProblem(width, height, held);
    if (!tooMany.empty()) {
        std::fclose(in);
        return tooMany;
    }
    // Radiance's run-length code takes at best two bytes per 127 values of a channel, four a row.
    const uintmax_t least = hdr ? uintmax_t(height) * (4 + 4 * 2 * ((uintmax_t(width) + 126) / 127)) : 0;
    if (!sizeError && size < least) {
        std::fclose(in);
        return "its header declares " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, which take at least " + std::to_string(least) + " bytes, but the file has " +
               std::to_string(size);
    }
    const size_t count = size_t(width) * size_t(height);
    image.pixels.resize(count * 3);
    bool read = false;
    if (hdr) {
        float* pixels = stbi_loadf_from_file(in, &width, &height, &channels, 3);
        if (pixels != nullptr) std::copy(pixels, pixels + count * 3, image.pixels.begin());
        read = pixels != nullptr;
        stbi_image_free(pixels);
    } else if (deep) {
        stbi_us* pixels = stbi_load_from_file_16(in, &width, &height, &channels, 3);
        if (pixels != nullptr)
            for (size_t i = 0; i < count * 3; ++i) image.pixels[i] = srgbToLinear(float(pixels[i]) / 65535.0f);
        read = pixels != nullptr;
        stbi_image_free(pixels);
    } else {
        stbi_uc* pixels = stbi_load_from_file(in, &width, &height, &channels, 3);
        if (pixels != nullptr)
            for (size_t i = 0; i < count * 3; ++i) image.pixels[i] = srgbToLinear(float(pixels[i]) / 255.0f);
        read = pixels != nullptr;
        stbi_image_free(pixels);
    }
    std::fclose(in);
    if (!read) {
        image.pixels.clear();
        const char* why = stbi_failure_reason();
        return std::string("cannot read its pixels (") + (why ? why : "unknown reason") + ")";
    }
    image.width = width;
    image.height = height;
    return {};
}

} // namespace

std::string readImageFile(const std::filesystem::path& file, Image& image, size_t held)
{
    try {
        return readImageFileAsIs(file, image, held);
    } catch (const std::bad_alloc&) {
        return "ran out of memory reading it";
    }
}

namespace {
#else
} // namespace

std::string readImageFile(const std::filesystem::path&, Image&, size_t)
{
    return "image files are not supported in this build (images can only be made in memory)";
}

namespace {
#endif

} // namespace

} // namespace sim
