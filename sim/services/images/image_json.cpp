// The image list in a scene file: its "images" array read into the list and written from it.
#include "services/images/image_list.h"

#include <string>
#include <vector>

#include "rules/host_rules.h"
#include "rules/name_hints.h"
#include "scene/readable_json.h"
#include "scene/scene_file.h"
#include "services/images/image_files.h"

namespace sim {

namespace {

[[noreturn]] void jsonError(const std::string& place, const std::string& what)
{
    throw SimError(place + ": " + what);
}

// The range is tested on the 64-bit value before the narrowing to int32_t, so 4294967297 is
// refused and cannot wrap round to 1. Later code can rely on each side being at least 1.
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
    // Compared as a double, before the narrowing: 1e39 is finite here yet has no finite float
    // value, so testing the float afterwards would be too late.
    if (!std::isfinite(number) || std::abs(number) > double(std::numeric_limits<float>::max()))
        jsonError(place, "must be a finite number within the float range");
    return float(number);
}

// A value that is not three numbers is reported against the whole triple, while a number out of
// range is reported against its own component, such as fill[1].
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
    // The caller has already passed this count through roomFor(), so the reservation is bounded by
    // the image limits and not by whatever the file asks for.
    pixels.reserve(count * 3);
    // The length picks the form. For a 2 x 2 image count is 4, so 12 plain numbers are the flat
    // form and 4 elements are taken as triples. As count is at least 1, the two lengths never
    // coincide. Twelve elements with a text among them fail this test and are then refused by the
    // length check below.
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
        // Position decides here: the keys at index 0 and 1 of imageEntryKeys() may stand beside
        // "file", and a later one is refused. Reordering that list changes which fields are
        // accepted.
        if (entry.contains("file") && at - known.begin() >= 2)
            jsonError(place + "." + field.key(), "not used with \"file\"");
    }
}

// Takes one of two paths: an entry with "file" is loaded or kept as missing and returns early, any
// other is made from its size and colours. Errors leave by exception, and images appended from
// earlier entries stay in the list.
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
        // The text is kept apart from the joined path, because addMissing() stores it and a later
        // save into the same folder writes it back unchanged.
        const std::string written = entry["file"].get<std::string>();
        std::filesystem::path file = written;
        if (file.is_relative()) file = sceneFolder / file;
        if (list.tryLoadFile(file, name) == nullptr) {
            // Without keepsMissing() a failed file ends the whole load. With it the failure is
            // noted for the host and a placeholder takes the entry's place, so the images keep
            // their order.
            if (!list.keepsMissing()) jsonError(place + ".file", list.lastError());
            list.noteFailure(place + ".file: " + list.lastError());
            list.addMissing(file, name, written);
        }
        return;
    }
    if (name.empty()) jsonError(place, "needs a \"file\", or a \"name\" with its size and pixels");
    const int32_t width = imageDimension(entry, "width", place);
    const int32_t height = imageDimension(entry, "height", place);
    // Both sides are widened before multiplying: 65536 x 65536 is 4294967296, which an int32_t
    // cannot hold.
    const size_t count = size_t(width) * size_t(height);
    // Beside the images before it, the files among them too.
    if (const std::string full = list.roomFor(width, height); !full.empty()) jsonError(place, full);
    // The two tests are equal when both fields are present and when both are absent, so one
    // comparison refuses either case.
    if (entry.contains("pixels") == entry.contains("fill"))
        jsonError(place, "needs either \"pixels\" or \"fill\"");
    if (entry.contains("fill")) {
        std::vector<float> rgb = colorTriple(entry["fill"], place + ".fill");
        list.addFilled(name, width, height, rgb.data());
    } else {
        list.add(name, width, height, pixelArray(entry["pixels"], count, place + ".pixels"));
    }
}

// Compares each float with the same channel of the first pixel, exactly and without a tolerance,
// so that saving as "fill" loses nothing. A single pixel is uniform because the loop does not run.
bool isUniform(const Image& image)
{
    for (size_t i = 3; i < image.pixels.size(); ++i)
        if (image.pixels[i] != image.pixels[i % 3]) return false;
    return true;
}

// The images made in memory that the list has no room for, refused before any is made: their
// sizes are in the file, and a few short entries may ask for many gigabytes.
void checkRoomForMadeImages(const nlohmann::json& images, const ImageList& list, const std::string& place)
{
    // Sums the sizes accepted so far, since none of these images is in the list yet. With an empty
    // list, two entries of 16384 x 8192 reach the scene limit of 268435456 pixels and a third is
    // refused.
    size_t before = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const nlohmann::json& entry = images[i];
        // A file's size is unknown until its header is read, so it is not counted here.
        // loadImageEntry() asks roomFor() again once the files before an entry are in the list.
        if (!entry.is_object() || entry.contains("file")) continue;
        const auto width = entry.find("width"), height = entry.find("height");
        if (width == entry.end() || height == entry.end() || !width->is_number_integer() ||
            !height->is_number_integer() || width->get<int64_t>() <= 0 || width->get<int64_t>() > 65536 ||
            height->get<int64_t>() <= 0 || height->get<int64_t>() > 65536)
            continue; // refused for itself when it is read
        const int64_t w = width->get<int64_t>(), h = height->get<int64_t>();
        const std::string full = list.roomFor(w, h, before);
        if (!full.empty()) jsonError(place + ": images[" + std::to_string(i) + "]", full);
        before += size_t(w) * size_t(h);
    }
}

} // namespace

void loadImagesJson(const nlohmann::json& images, ImageList& list,
                    const std::filesystem::path& sceneFolder, const std::string& place)
{
    // Must come before the entries are read, as addMissing() copies the list's scene folder into
    // each missing image.
    list.setSceneFolder(sceneFolder);
    if (!images.is_array()) jsonError(place + ": images", "must be an array");
    // Runs over the whole array first, so a refusal here leaves the list's images as they were.
    checkRoomForMadeImages(images, list, place);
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
        // Size and pixels are left out for a file image because checkImageFields() refuses them
        // beside "file". A missing image has a path too, so its black placeholder pixel is not
        // written.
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
