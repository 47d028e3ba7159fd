#include "services/images/image_list.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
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

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/scene_file.h"
#include "rules/name_hints.h"
#include "scene/readable_json.h"

namespace sim {

namespace {

std::atomic<ImageList*> currentList{nullptr};

// Block of an image reference: one text, the reference, empty for no image.
constexpr BlockId kReferenceBlocks[] = {{blockIdentifier("IREF"), "ImageReference"}, {0, nullptr}};

ImageList* boundList(const char* what)
{
    ImageList* list = currentList.load(std::memory_order_acquire);
    if (list == nullptr)
        HostRules::instance().violation(std::string(what) + " called with no image list bound");
    return list;
}

// The image behind a module's handle; a null or unknown handle is a broken rule.
const Image* liveImage(ImageList& list, HostImageId handle, const char* what)
{
    const Image* image = list.find(handle);
    if (image == nullptr)
        HostRules::instance().violation(std::string(what) +
                                        (handle ? " with an unknown image" : " with a null image"));
    return image;
}

std::filesystem::path absolutePath(const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(file, error);
    return (error ? file : full).lexically_normal();
}

std::string tooManyPixels(int64_t width, int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
           std::to_string(kMaxImagePixels) + " an image may have";
}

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
std::string readImageFileAsIs(const std::filesystem::path& file, Image& image);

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

// The same, with what the image library throws (a file that asks it for more memory than it can
// have: "vector::_M_default_append" of a 65535 x 65535 GIF) turned into the reason, so that the
// message names the file and the place like any other.
std::string readImageFile(const std::filesystem::path& file, Image& image)
{
    QuietStandardError quiet;
    try {
        return readImageFileAsIs(file, image);
    } catch (const std::bad_alloc&) {
        return "the image library ran out of memory reading it";
    } catch (const std::exception& error) {
        return std::string("the image library failed reading it (") + error.what() + ")";
    }
}

std::string readImageFileAsIs(const std::filesystem::path& file, Image& image)
{
    const std::string notRegular = regularFileProblem(file);
    if (!notRegular.empty()) return notRegular;
    auto input = OIIO::ImageInput::open(file.string());
    if (!input) {
        std::string why = OIIO::geterror();
        return why.empty() ? "cannot open it" : why;
    }
    const OIIO::ImageSpec header = input->spec();
    if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0) return "it holds no pixels";
    if (size_t(header.width) * size_t(header.height) > kMaxImagePixels)
        return tooManyPixels(header.width, header.height);
    std::error_code sizeError;
    const uintmax_t size = std::filesystem::file_size(file, sizeError);
    const uintmax_t least = leastBytesFor(header, input->format_name());
    if (!sizeError && size < least)
        return "its header declares " + std::to_string(header.width) + " x " +
               std::to_string(header.height) + " pixels, which take at least " +
               std::to_string(least) + " bytes, but the file has " + std::to_string(size);
    const int channels = std::min(header.nchannels, 3);
    std::vector<float> read(size_t(header.width) * size_t(header.height) * size_t(channels));
    if (!input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, read.data())) {
        std::string why = input->geterror();
        return why.empty() ? "cannot read its pixels" : why;
    }
    input->close();

    const bool linear = isLinear(header);
    const size_t count = size_t(header.width) * size_t(header.height);
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(count * 3);
    for (size_t p = 0; p < count; ++p) {
        for (int c = 0; c < 3; ++c) {
            float value = read[p * channels + (channels == 3 ? c : 0)];
            image.pixels[p * 3 + c] = linear ? value : srgbToLinear(value);
        }
    }
    return {};
}
#elif defined(ORVS_SIM_IMAGE_READER_STB)
// The Windows build reads image files through the stb_image decoder: Radiance HDR (linear), and
// PNG, JPEG, BMP, TGA and binary PNM as sRGB, 8 or 16 bits. Grey images are spread over RGB;
// alpha is left out.
std::string readImageFileAsIs(const std::filesystem::path& file, Image& image)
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
    if (size_t(width) * size_t(height) > kMaxImagePixels) {
        std::fclose(in);
        return tooManyPixels(width, height);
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

std::string readImageFile(const std::filesystem::path& file, Image& image)
{
    try {
        return readImageFileAsIs(file, image);
    } catch (const std::bad_alloc&) {
        return "ran out of memory reading it";
    }
}
#else
std::string readImageFile(const std::filesystem::path&, Image&)
{
    return "image files are not supported in this build (images can only be made in memory)";
}
#endif

// ---- "LW Image List 5" ----

HostImageId firstImage()
{
    HostRules::instance().requireInterfaceThread("image list first");
    ImageList* list = boundList("image list first");
    if (list == nullptr || list->images().empty()) return nullptr;
    return ImageList::handle(*list->images().front());
}

HostImageId nextImage(HostImageId handle)
{
    HostRules::instance().requireInterfaceThread("image list next");
    ImageList* list = boundList("image list next");
    if (list == nullptr || liveImage(*list, handle, "image list next") == nullptr) return nullptr;
    const auto& images = list->images();
    for (size_t i = 0; i + 1 < images.size(); ++i)
        if (ImageList::handle(*images[i]) == handle) return ImageList::handle(*images[i + 1]);
    return nullptr;
}

HostImageId loadImage(const char* fileName)
{
    HostRules::instance().requireInterfaceThread("image list load");
    ImageList* list = boundList("image list load");
    if (list == nullptr) return nullptr;
    if (fileName == nullptr) {
        HostRules::instance().violation("image list load with a null file name");
        return nullptr;
    }
    Image* image = list->tryLoadFile(fileName);
    if (image == nullptr) list->noteFailure(list->lastError());
    return image ? ImageList::handle(*image) : nullptr;
}

const char* imageName(HostImageId handle)
{
    HostRules::instance().requireInterfaceThread("image list name");
    ImageList* list = boundList("image list name");
    if (list == nullptr) return nullptr;
    const Image* image = liveImage(*list, handle, "image list name");
    return image ? image->name.c_str() : nullptr;
}

void imageSize(HostImageId handle, int32_t* width, int32_t* height)
{
    ImageList* list = boundList("image list size");
    const Image* image = list ? liveImage(*list, handle, "image list size") : nullptr;
    if (width) *width = image ? image->width : 0;
    if (height) *height = image ? image->height : 0;
}

void imagePixel(HostImageId handle, int32_t x, int32_t y, float rgb[3])
{
    ImageList* list = boundList("image list RGB");
    const Image* image = list ? liveImage(*list, handle, "image list RGB") : nullptr;
    if (image != nullptr && (x < 0 || y < 0 || x >= image->width || y >= image->height)) {
        HostRules::instance().violation("image list RGB (" + std::to_string(x) + ", " +
                                        std::to_string(y) + ") outside the " +
                                        std::to_string(image->width) + " x " +
                                        std::to_string(image->height) + " image \"" +
                                        image->name + "\"");
        image = nullptr;
    }
    if (rgb == nullptr) return;
    if (image == nullptr) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    std::memcpy(rgb, image->pixel(x, y), 3 * sizeof(float));
}

HostImageId sceneLoadImage(const LoadState* state)
{
    HostRules::instance().requireInterfaceThread("image list scene load");
    ImageList* list = boundList("image list scene load");
    if (list == nullptr) return nullptr;
    if (state == nullptr) {
        HostRules::instance().violation("image list scene load with a null load state");
        return nullptr;
    }
    if (state->findBlk(state->readData, kReferenceBlocks) == 0) return nullptr;
    std::string reference;
    std::vector<char> text(4096);
    int32_t length = state->readStr(state->readData, text.data(), int32_t(text.size()));
    if (length > 0) reference.assign(text.data(), std::min<size_t>(size_t(length), text.size() - 1));
    state->endBlk(state->readData);
    Image* image = list->resolve(reference);
    return image ? ImageList::handle(*image) : nullptr;
}

void sceneSaveImage(const SaveState* state, HostImageId handle)
{
    HostRules::instance().requireInterfaceThread("image list scene save");
    ImageList* list = boundList("image list scene save");
    if (list == nullptr) return;
    if (state == nullptr) {
        HostRules::instance().violation("image list scene save with a null save state");
        return;
    }
    const Image* image = handle ? liveImage(*list, handle, "image list scene save") : nullptr;
    const std::string reference = image ? list->reference(*image) : std::string();
    state->beginBlk(state->writeData, &kReferenceBlocks[0], 1);
    state->writeStr(state->writeData, reference.c_str());
    state->endBlk(state->writeData);
}

// ---- scene-file JSON ----

[[noreturn]] void jsonError(const std::string& place, const std::string& what)
{
    throw SimError(place + ": " + what);
}

int32_t imageDimension(const nlohmann::json& entry, const char* key, const std::string& place)
{
    if (!entry.contains(key)) jsonError(place, std::string("missing \"") + key + "\"");
    const nlohmann::json& value = entry.at(key);
    if (!value.is_number_integer() || value.get<int64_t>() <= 0 || value.get<int64_t>() > 65536)
        jsonError(place + "." + key, "must be a whole number from 1 to 65536");
    return value.get<int32_t>();
}

// A pixel value as stored: a float, so it must be finite and within the float range.
float pixelValue(const nlohmann::json& value, const std::string& place)
{
    if (!value.is_number()) jsonError(place, "must be a number");
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::abs(number) > double(std::numeric_limits<float>::max()))
        jsonError(place, "must be a finite number within the float range");
    return float(number);
}

std::vector<float> colorTriple(const nlohmann::json& value, const std::string& place)
{
    if (!value.is_array() || value.size() != 3 ||
        !std::all_of(value.begin(), value.end(), [](const auto& c) { return c.is_number(); }))
        jsonError(place, "must be an array of three numbers [r, g, b]");
    return {pixelValue(value[0], place + "[0]"), pixelValue(value[1], place + "[1]"),
            pixelValue(value[2], place + "[2]")};
}

// "pixels": width * height * 3 numbers, or width * height [r, g, b] triples, from the top row.
std::vector<float> pixelArray(const nlohmann::json& value, size_t count, const std::string& place)
{
    if (!value.is_array()) jsonError(place, "must be an array");
    std::vector<float> pixels;
    pixels.reserve(count * 3);
    if (value.size() == count * 3 && std::all_of(value.begin(), value.end(),
                                                 [](const auto& c) { return c.is_number(); })) {
        for (size_t i = 0; i < value.size(); ++i)
            pixels.push_back(pixelValue(value[i], place + "[" + std::to_string(i) + "]"));
        return pixels;
    }
    if (value.size() != count)
        jsonError(place, "must hold width x height [r, g, b] triples or 3 x width x height numbers");
    for (size_t i = 0; i < value.size(); ++i) {
        std::vector<float> rgb = colorTriple(value[i], place + "[" + std::to_string(i) + "]");
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    }
    return pixels;
}

void checkImageFields(const nlohmann::json& entry, const std::string& place)
{
    static const std::vector<std::string> known = imageEntryKeys();
    for (auto field = entry.begin(); field != entry.end(); ++field) {
        const auto at = std::find(known.begin(), known.end(), field.key());
        if (at == known.end()) jsonError(place + "." + field.key(), unknownFieldText(field.key(), "image field", known));
        if (entry.contains("file") && at - known.begin() >= 2)
            jsonError(place + "." + field.key(), "not used with \"file\"");
    }
}

void loadImageEntry(const nlohmann::json& entry, ImageList& list,
                    const std::filesystem::path& sceneFolder, const std::string& place)
{
    if (!entry.is_object()) jsonError(place, "must be an object");
    checkImageFields(entry, place);
    std::string name;
    if (entry.contains("name")) {
        if (!entry["name"].is_string() || entry["name"].get<std::string>().empty())
            jsonError(place + ".name", "must be a non-empty text");
        name = entry["name"].get<std::string>();
    }
    if (entry.contains("file")) {
        if (!entry["file"].is_string() || entry["file"].get<std::string>().empty())
            jsonError(place + ".file", "must be a non-empty text");
        const std::string written = entry["file"].get<std::string>();
        std::filesystem::path file = written;
        if (file.is_relative()) file = sceneFolder / file;
        if (list.tryLoadFile(file, name) == nullptr) {
            if (!list.keepsMissing()) jsonError(place + ".file", list.lastError());
            list.noteFailure(place + ".file: " + list.lastError());
            list.addMissing(file, name, written);
        }
        return;
    }
    if (name.empty()) jsonError(place, "needs a \"file\", or a \"name\" with its size and pixels");
    const int32_t width = imageDimension(entry, "width", place);
    const int32_t height = imageDimension(entry, "height", place);
    const size_t count = size_t(width) * size_t(height);
    if (count > kMaxImagePixels) jsonError(place, tooManyPixels(width, height));
    if (entry.contains("pixels") == entry.contains("fill"))
        jsonError(place, "needs either \"pixels\" or \"fill\"");
    if (entry.contains("fill")) {
        std::vector<float> rgb = colorTriple(entry["fill"], place + ".fill");
        list.addFilled(name, width, height, rgb.data());
    } else {
        list.add(name, width, height, pixelArray(entry["pixels"], count, place + ".pixels"));
    }
}

bool isUniform(const Image& image)
{
    for (size_t i = 3; i < image.pixels.size(); ++i)
        if (image.pixels[i] != image.pixels[i % 3]) return false;
    return true;
}

std::string relativeTo(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (folder.empty()) return file.generic_string();
    std::error_code error;
    std::filesystem::path relative = std::filesystem::relative(file, absolutePath(folder), error);
    if (error || relative.empty()) return file.generic_string();
    return relative.generic_string();
}

} // namespace

ImageList::ImageList()
{
    table.first = &firstImage;
    table.next = &nextImage;
    table.load = &loadImage;
    table.name = &imageName;
    guard<"LW Image List 5", 4, "filename">(table.filename);
    guard<"LW Image List 5", 5, "isColor">(table.isColor);
    guard<"LW Image List 5", 6, "needAA">(table.needAA);
    table.size = &imageSize;
    guard<"LW Image List 5", 8, "luma">(table.luma);
    table.RGB = &imagePixel;
    guard<"LW Image List 5", 10, "lumaSpot">(table.lumaSpot);
    guard<"LW Image List 5", 11, "RGBSpot">(table.RGBSpot);
    guard<"LW Image List 5", 12, "clear">(table.clear);
    table.sceneLoad = &sceneLoadImage;
    table.sceneSave = &sceneSaveImage;
    guard<"LW Image List 5", 15, "hasAlpha">(table.hasAlpha);
    guard<"LW Image List 5", 16, "alpha">(table.alpha);
    guard<"LW Image List 5", 17, "alphaSpot">(table.alphaSpot);
    guard<"LW Image List 5", 18, "evaluate">(table.evaluate);
    guard<"LW Image List 5", 19, "changeEvent">(table.changeEvent);
    guard<"LW Image List 5", 20, "replace">(table.replace);
    guard<"LW Image List 5", 21, "create">(table.create);
}

ImageList::~ImageList()
{
    ImageList* self = this;
    currentList.compare_exchange_strong(self, nullptr);
}

Image& ImageList::append(std::unique_ptr<Image> image)
{
    image->serial = ++lastSerial_ << 4;
    live_.emplace(image->serial, image.get());
    images_.push_back(std::move(image));
    return *images_.back();
}

Image& ImageList::add(std::string name, int32_t width, int32_t height, std::vector<float> pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 3)
        throw SimError("image \"" + name + "\": " + std::to_string(width) + " x " +
                       std::to_string(height) + " does not match its " +
                       std::to_string(pixels.size()) + " pixel values");
    auto image = std::make_unique<Image>();
    image->name = std::move(name);
    image->width = width;
    image->height = height;
    image->pixels = std::move(pixels);
    return append(std::move(image));
}

Image& ImageList::addFilled(std::string name, int32_t width, int32_t height, const float rgb[3])
{
    std::vector<float> pixels;
    if (width > 0 && height > 0) {
        pixels.resize(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgb[i % 3];
    }
    return add(std::move(name), width, height, std::move(pixels));
}

Image* ImageList::tryLoadFile(const std::filesystem::path& file, std::string name)
{
    auto image = std::make_unique<Image>();
    image->file = absolutePath(file);
    std::string why = readImageFile(image->file, *image);
    if (!why.empty()) {
        // OpenImageIO's texts may run over several lines; the message stays on one.
        std::replace(why.begin(), why.end(), '\n', ' ');
        lastError_ = "cannot load image \"" + file.generic_string() + "\": " + why;
        return nullptr;
    }
    image->name = name.empty() ? file.filename().string() : std::move(name);
    return &append(std::move(image));
}

Image& ImageList::addMissing(const std::filesystem::path& file, std::string name, std::string reference)
{
    auto image = std::make_unique<Image>();
    image->missingReference = reference.empty() ? file.generic_string() : std::move(reference);
    image->missingFolder = sceneFolder_;
    image->file = absolutePath(file);
    image->name = name.empty() ? file.filename().string() : std::move(name);
    image->width = 1;
    image->height = 1;
    image->pixels.assign(3, 0.0f);
    image->missing = true;
    return append(std::move(image));
}

Image& ImageList::loadFile(const std::filesystem::path& file, std::string name)
{
    Image* image = tryLoadFile(file, std::move(name));
    if (image == nullptr) throw SimError(lastError_);
    return *image;
}

void ImageList::clear()
{
    live_.clear();
    images_.clear();
}

Image* ImageList::find(HostImageId handle) const
{
    auto found = live_.find(reinterpret_cast<uintptr_t>(handle));
    return found == live_.end() ? nullptr : const_cast<Image*>(found->second);
}

HostImageId ImageList::handle(const Image& image)
{
    return reinterpret_cast<HostImageId>(image.serial);
}

std::string ImageList::fileReference(const Image& image, const std::filesystem::path& folder)
{
    if (image.missing && absolutePath(image.missingFolder) == absolutePath(folder)) return image.missingReference;
    return relativeTo(image.file, folder);
}

std::string ImageList::reference(const Image& image) const
{
    if (image.file.empty()) return image.name;
    return fileReference(image, sceneFolder_);
}

Image* ImageList::resolve(const std::string& reference)
{
    if (reference.empty()) return nullptr;
    std::filesystem::path file = reference;
    if (file.is_relative() && !sceneFolder_.empty()) file = sceneFolder_ / file;
    file = absolutePath(file);
    for (const auto& image : images_)
        if (!image->file.empty() && image->file == file) return image.get();
    for (const auto& image : images_)
        if (image->name == reference) return image.get();
    if (Image* loaded = tryLoadFile(file)) return loaded;
    noteFailure(lastError_);
    return keepMissing_ ? &addMissing(file, {}, reference) : nullptr;
}

void provideImageList(ServiceRegistry& registry, ImageList& images)
{
    currentList.store(&images, std::memory_order_release);
    registry.provide(kImageListService, &images.table);
}

void loadImagesJson(const nlohmann::json& images, ImageList& list,
                    const std::filesystem::path& sceneFolder, const std::string& place)
{
    list.setSceneFolder(sceneFolder);
    if (!images.is_array()) jsonError(place + ": images", "must be an array");
    for (size_t i = 0; i < images.size(); ++i)
        loadImageEntry(images[i], list, sceneFolder,
                       place + ": images[" + std::to_string(i) + "]");
}


nlohmann::json saveImagesJson(ImageList& list, const std::filesystem::path& sceneFolder)
{
    list.setSceneFolder(sceneFolder);
    nlohmann::json images = nlohmann::json::array();
    for (const auto& image : list.images()) {
        nlohmann::json entry = {{"name", image->name}};
        if (!image->file.empty()) {
            entry["file"] = ImageList::fileReference(*image, sceneFolder);
        } else {
            entry["width"] = image->width;
            entry["height"] = image->height;
            // Floats stored through their shortest decimal: 0.18f as 0.18.
            if (isUniform(*image)) {
                entry["fill"] = {shortestDouble(image->pixels[0]), shortestDouble(image->pixels[1]),
                                 shortestDouble(image->pixels[2])};
            } else {
                nlohmann::json pixels = nlohmann::json::array();
                for (float value : image->pixels) pixels.push_back(shortestDouble(value));
                entry["pixels"] = std::move(pixels);
            }
        }
        images.push_back(std::move(entry));
    }
    return images;
}

} // namespace sim
