// "LW Image List 5": the scene's image list.
//
// Images come from files (EXR, HDR, PNG, JPEG, TIFF through OpenImageIO, native builds only) or
// are made in memory. Pixels are kept as linear RGB floats, row by row from the top row.
//
// The table's real entries are first, next, load, name, size, RGB, sceneLoad and sceneSave; the
// others are guards. The list changes only on the interface thread and never during a render;
// size and RGB read it from any thread without a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/image_services.h"
#include "loading/registry.h"

namespace sim {

// The most pixels an image may have, from a file or made in memory: 16384 x 8192, 1.6 GB as
// linear RGB floats. A larger one is refused with the file and place named, before any memory
// is taken for it.
inline constexpr size_t kMaxImagePixels = size_t(1) << 27;
// The most pixels the scene's images may hold together, from files and made in memory: two
// images of the largest size, 3 GB as linear RGB floats. An image that would take the list past
// it is refused, with the file or place named, before its pixels are read or made.
inline constexpr size_t kMaxSceneImagePixels = size_t(1) << 28;

struct Image {
    uintptr_t serial = 0; // the handle the module sees, given by the list
    std::string name;
    std::filesystem::path file; // absolute, normalised path it was loaded from; empty in memory
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> pixels; // width * height * 3 linear floats, y = 0 the top row
    // A file that did not load, kept (with --keep-going) as one black pixel so that the scene's
    // reference to it survives a save.
    bool missing = false;
    std::string missingReference;           // the reference as the scene wrote it
    std::filesystem::path missingFolder;    // relative to this scene folder

    const float* pixel(int32_t x, int32_t y) const
    {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

class ImageList {
public:
    ImageList();
    ~ImageList();
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Appends an image made in memory; pixels hold width * height * 3 floats. Throws SimError on
    // a size that does not fit the pixels.
    Image& add(std::string name, int32_t width, int32_t height, std::vector<float> pixels);
    // Appends an image filled with one colour.
    Image& addFilled(std::string name, int32_t width, int32_t height, const float rgb[3]);
    // Loads an image file and appends it (name: the file name when empty). Throws SimError naming
    // the file when it will not load.
    Image& loadFile(const std::filesystem::path& file, std::string name = {});
    // As loadFile, but answers null and keeps the reason in lastError().
    Image* tryLoadFile(const std::filesystem::path& file, std::string name = {});
    void clear();

    const std::vector<std::unique_ptr<Image>>& images() const { return images_; }
    // The image behind a handle, or null for one that is not in the list.
    Image* find(HostImageId handle) const;
    static HostImageId handle(const Image& image);

    // Image references in the scene's block tree: an image file's path relative to this folder
    // (its absolute path when it has none), or an in-memory image's name.
    void setSceneFolder(std::filesystem::path folder) { sceneFolder_ = std::move(folder); }
    const std::filesystem::path& sceneFolder() const { return sceneFolder_; }
    std::string reference(const Image& image) const;
    // The image a reference names: an image of the list with that file, else one with that name,
    // else the file loaded and appended. Null for an empty reference; for one that will not load,
    // the failure is noted and the answer is a missing image when they are kept, else null.
    Image* resolve(const std::string& reference);

    // Why the last load failed.
    const std::string& lastError() const { return lastError_; }

    // The pixels the list's images hold together.
    size_t pixelsHeld() const;
    // Why an image of width x height pixels does not fit beside those held and `pixelsBefore`
    // more ("... more than the N they may hold together"); empty when it fits.
    std::string roomFor(int64_t width, int64_t height, size_t pixelsBefore = 0) const;

    // What to do with a file that will not load when the scene or a module asks for it: refuse
    // (the load answers null, the failure is kept for the host to report) or keep it as a
    // missing image (one black pixel with the file's name and path, written back on save).
    void setKeepMissing(bool keep) { keepMissing_ = keep; }
    bool keepsMissing() const { return keepMissing_; }
    // The failures of loads the module asked for (load, scene load) since the last call, each
    // one line naming the file and why; the host reports them.
    std::vector<std::string> takeFailures() { return std::exchange(failures_, {}); }
    // A missing image for `file` (see setKeepMissing), appended to the list.
    Image& addMissing(const std::filesystem::path& file, std::string name = {},
                      std::string reference = {});
    // A file image's reference for a scene in `folder`: its path relative to the folder; for a
    // missing image saved into the folder it was read from, the reference as it was written.
    static std::string fileReference(const Image& image, const std::filesystem::path& folder);
    // Records a failed load the module asked for.
    void noteFailure(std::string what) { failures_.push_back(std::move(what)); }

    ImageListService table{};

private:
    Image& append(std::unique_ptr<Image> image);

    std::vector<std::unique_ptr<Image>> images_;
    // Handles are serial numbers, never reused, so that a handle from before clear() stays unknown.
    std::unordered_map<uintptr_t, const Image*> live_;
    uintptr_t lastSerial_ = 0;
    std::filesystem::path sceneFolder_;
    std::string lastError_;
    bool keepMissing_ = false;
    std::vector<std::string> failures_;
};

// Binds `images` as the process's image list and returns its "LW Image List 5" table;
// provideImageList offers it in `registry`.
const ImageListService* bindImageList(ImageList& images);
void provideImageList(ServiceRegistry& registry, ImageList& images);

// The scene file's "images" array. File paths are relative to sceneFolder; `place` names the
// scene file for error messages ("scene.json"). Appends to the list and sets its scene folder.
void loadImagesJson(const nlohmann::json& images, ImageList& list,
                    const std::filesystem::path& sceneFolder, const std::string& place);
// The "images" array for a scene file written into sceneFolder (and sets the list's scene
// folder, so that the lights' image references saved next are relative to it too).
nlohmann::json saveImagesJson(ImageList& list, const std::filesystem::path& sceneFolder);

} // namespace sim
