#include "render/image_output.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef ORVS_SIM_IMAGE_FILES
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#endif

#include "rules/host_rules.h"
#include "output/output_file.h"
#include "output/png_encoder.h"

namespace sim {

namespace {

enum class ImageKind { Png, Exr, Ppm, Pfm };

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string lowercase(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<ImageKind> imageKind(const std::filesystem::path& file)
{
    std::string extension = lowercase(file.extension().string());
#ifdef ORVS_SIM_WRITES_PNG
    if (extension == ".png") return ImageKind::Png;
#endif
#ifdef ORVS_SIM_IMAGE_FILES
    if (extension == ".exr") return ImageKind::Exr;
#endif
    if (extension == ".ppm") return ImageKind::Ppm;
    if (extension == ".pfm") return ImageKind::Pfm;
    return std::nullopt;
}

// The standard output name is tested first, since "-" has no extension and would otherwise be
// refused.
ImageKind requireKind(const std::filesystem::path& file)
{
    if (file == kStandardOutput) return ImageKind::Ppm; // a stream takes binary PPM
    std::optional<ImageKind> kind = imageKind(file);
    if (!kind) {
        std::string extension = file.extension().string();
        throw SimError(file.string() + ": cannot write " +
                       (extension.empty() ? std::string("a file without an extension")
                                          : "\"" + extension + "\" images") +
                       " (this build writes " + writableImageKinds() + ")");
    }
    return *kind;
}

std::vector<uint8_t> srgbBytes(const RenderedImage& image)
{
    std::vector<uint8_t> bytes(image.pixels.size());
    // srgbFromLinear() keeps its result within 0..1, so the rounded value fits a byte. Linear 0.5
    // encodes to about 0.7354, times 255 is 187.5, stored as 188.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(std::lround(srgbFromLinear(image.pixels[i]) * 255.0));
    return bytes;
}

// Binary PPM ("P6"): rows from the top, 8-bit sRGB.
void writePpm(const std::filesystem::path& file, const RenderedImage& image)
{
    const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    const std::vector<uint8_t> bytes = srgbBytes(image);
    writeFileBytes(file, {header, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

// PFM ("PF"): rows from the bottom, 32-bit floats; a negative scale marks little-endian floats.
void writePfm(const std::filesystem::path& file, const RenderedImage& image)
{
    const std::string header = "PF\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" +
                               (std::endian::native == std::endian::little ? "-1.0" : "1.0") + "\n";
    std::vector<std::string_view> parts{header};
    const size_t row = size_t(image.width) * 3 * sizeof(float);
    for (int32_t y = image.height - 1; y >= 0; --y)
        parts.emplace_back(reinterpret_cast<const char*>(image.pixel(0, y)), row);
    writeFileBytes(file, parts);
}

#ifdef ORVS_SIM_IMAGE_FILES
// The image library's messages may span lines; an error here is one line.
std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? std::string("no reason given") : text;
}

// The image library's PNG writer reports success for a file the disk did not take whole (on a
// full disk an empty or cut file): what was written is read back, and a file that does not give
// the whole image back is a failed write.
void checkWrittenImage(const std::filesystem::path& file, const RenderedImage& image)
{
    auto input = OIIO::ImageInput::open(file.string());
    if (!input) throw SimError("the file written is not whole (" + oneLine(OIIO::geterror()) + "); is the disk full?");
    const OIIO::ImageSpec header = input->spec();
    std::vector<float> pixels(size_t(std::max(header.width, 0)) * size_t(std::max(header.height, 0)) *
                              size_t(std::max(header.nchannels, 0)));
    const bool whole = header.width == image.width && header.height == image.height &&
                       input->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
    if (!whole) {
        const std::string why = input->geterror();
        throw SimError("the file written is not whole (" + (why.empty() ? std::string("it holds less") : oneLine(why)) +
                       "); is the disk full?");
    }
}

// The image encoded in memory where the library's writer for the kind allows it, then written
// as every file is (so that a full disk or a size limit is told in the system's words, and the
// library's own lines about it never reach the terminal); otherwise into the file, and read back.
void writeWithImageLibrary(const std::filesystem::path& file, const RenderedImage& image, ImageKind kind)
{
    auto output = OIIO::ImageOutput::create(file.string());
    if (!output) throw SimError(oneLine(OIIO::geterror()));
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    const bool inMemory = output->supports("ioproxy") && output->set_ioproxy(&memory);
    bool written = false;
    if (kind == ImageKind::Png) {
        OIIO::ImageSpec header(image.width, image.height, 3, OIIO::TypeDesc::UINT8);
        header.attribute("oiio:ColorSpace", "sRGB");
        std::vector<uint8_t> bytes = srgbBytes(image);
        written = output->open(file.string(), header) && output->write_image(OIIO::TypeDesc::UINT8, bytes.data());
    } else {
        OIIO::ImageSpec header(image.width, image.height, 3, OIIO::TypeDesc::FLOAT);
        header.attribute("oiio:ColorSpace", "Linear");
        written = output->open(file.string(), header) &&
                  output->write_image(OIIO::TypeDesc::FLOAT, image.pixels.data());
    }
    written = output->close() && written;
    if (!written) throw SimError(oneLine(output->geterror()));
    if (!inMemory) {
        checkWrittenImage(file, image);
        return;
    }
    writeFileBytes(file, {std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size())});
}
#endif

#ifdef ORVS_SIM_IMAGE_WRITER_STB
// PNG through the build's own encoder: 8-bit sRGB, rows from the top.
void writePngWithStb(const std::filesystem::path& file, const RenderedImage& image)
{
    const std::string encoded = encodePng(image.width, image.height, srgbBytes(image));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw SimError("cannot create the file");
    out.write(encoded.data(), std::streamsize(encoded.size()));
    out.close();
    if (!out) throw SimError("the write failed");
}
#endif

void writeKind(const std::filesystem::path& file, const RenderedImage& image, ImageKind kind)
{
    switch (kind) {
    case ImageKind::Ppm: writePpm(file, image); return;
    case ImageKind::Pfm: writePfm(file, image); return;
    default:
#ifdef ORVS_SIM_IMAGE_FILES
        writeWithImageLibrary(file, image, kind);
#elif defined(ORVS_SIM_IMAGE_WRITER_STB)
        writePngWithStb(file, image);
#endif
        return;
    }
}

} // namespace

std::string writableImageKinds()
{
#ifdef ORVS_SIM_IMAGE_FILES
    return ".png, .exr, .ppm or .pfm";
#elif defined(ORVS_SIM_WRITES_PNG)
    return ".png, .ppm or .pfm";
#else
    return ".ppm or .pfm";
#endif
}

double srgbFromLinear(double linear)
{
    double v = std::clamp(linear, 0.0, 1.0);
    // std::clamp passes NaN through because its comparisons are false, so NaN is turned into black
    // here, before it can reach the rounding to bytes.
    if (std::isnan(linear)) v = 0.0;
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

void checkImageOutput(const std::filesystem::path& file)
{
    requireKind(file);
    checkOutputTarget(file);
}

void writeImageFile(const std::filesystem::path& file, const RenderedImage& image)
{
    ImageKind kind = requireKind(file);
    // The extension matters for "-", whose temporary would otherwise have none. For the other
    // kinds the target's own extension has already been recognised.
    writeOutputFile(
        file, [&](const std::filesystem::path& path) { writeKind(path, image, kind); },
        kind == ImageKind::Ppm ? ".ppm" : std::string());
}

} // namespace sim
