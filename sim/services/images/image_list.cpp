/*
 * Owns the scene's images and lets modules reach them through a table of plain functions. Those
 * functions receive no list, so they take the one last bound by bindImageList() from a
 * process-wide pointer, look the handle up with find() and report misuse to HostRules. However an
 * image is made, append() gives it its handle and takes ownership. A failed load leaves its reason
 * in lastError_, and the module entry points also pass it to noteFailure() for the host to
 * collect. References saved in a scene are written by reference() and turned back into images by
 * resolve(), both relative to the scene folder, which must therefore be set first.
 */
#include "services/images/image_list.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/images/image_files.h"

namespace sim {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// list as it was built before binding.
std::atomic<ImageList*> currentList{nullptr};

// Block of an image reference: one text, the reference, empty for no image.
constexpr BlockId kReferenceBlocks[] = {{blockIdentifier("IREF"), "ImageReference"}, {0, nullptr}};

// The null is still returned after the violation is reported, so each caller tests the result
// before using it.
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
    // A null handle is looked up as 0, which append() does not give out because its serials start
    // at 16, so null and unknown handles both end here.
    const Image* image = list.find(handle);
    if (image == nullptr)
        HostRules::instance().violation(std::string(what) +
                                        (handle ? " with an unknown image" : " with a null image"));
    return image;
}

// Works on the text of the path, so the file need not exist: "a/../b.png" and "b.png" come out
// equal, which resolve() needs to compare paths. If the absolute path cannot be had, the given one
// is normalised as it is.
std::filesystem::path absolutePath(const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(file, error);
    return (error ? file : full).lexically_normal();
}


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
    // Finds the handle by position and answers its neighbour. Stopping one short of the end makes
    // the last image answer null, which ends a module's walk.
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
    // A relative name is taken from the process's working directory here, not from the scene
    // folder as in resolve(). Loading the same file twice appends two images.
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
    // Points into the image's own string, so it is valid only while the image stays in the list
    // with its name unchanged.
    return image ? image->name.c_str() : nullptr;
}

// Has no interface thread check because render threads may ask too. A bad handle gives 0 x 0, and
// either output pointer may be null.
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
        // From here a pixel outside the image is treated like a bad handle, so the caller gets
        // black and no memory beyond the pixels is read.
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
    // A scene without the reference block simply has no image here; endBlk is not called, as no
    // block was entered.
    if (state->findBlk(state->readData, kReferenceBlocks) == 0) return nullptr;
    std::string reference;
    std::vector<char> text(4096);
    int32_t length = state->readStr(state->readData, text.data(), int32_t(text.size()));
    // The reported length is capped at 4095, one less than the buffer, so an answer of 5000 cannot
    // make the copy run past its end. Zero or a negative length leaves the reference empty, and
    // resolve() answers null for that.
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
    // A null handle is allowed and means no image. It is saved as an empty text in a block that is
    // still written, and sceneLoadImage() reads it back as null.
    const Image* image = handle ? liveImage(*list, handle, "image list scene save") : nullptr;
    const std::string reference = image ? list->reference(*image) : std::string();
    state->beginBlk(state->writeData, &kReferenceBlocks[0], 1);
    state->writeStr(state->writeData, reference.c_str());
    state->endBlk(state->writeData);
}


// For /s/img/a.exr and folder /s this gives "img/a.exr". The path is kept whole when there is no
// folder or no relative path exists, as between two Windows drives. The generic form uses forward
// slashes on each platform.
std::string relativeTo(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (folder.empty()) return file.generic_string();
    std::error_code error;
    std::filesystem::path relative = std::filesystem::relative(file, absolutePath(folder), error);
    if (error || relative.empty()) return file.generic_string();
    return relative.generic_string();
}

} // namespace

// The number given to guard is the entry's place in the table counted from 0, real entries
// included: size takes place 7, so luma is 8.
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
    // Unbinds only if this list is still the bound one, so destroying an old list does not
    // disconnect a newer one. The local copy is needed because the exchange overwrites its
    // expected value on failure.
    currentList.compare_exchange_strong(self, nullptr);
}

Image& ImageList::append(std::unique_ptr<Image> image)
{
    // Serials run 16, 32, 48 and so on, so none is 0 and none can be mistaken for the null handle.
    image->serial = ++lastSerial_ << 4;
    // The raw pointer is taken before the move below. It stays valid when images_ grows, because
    // the vector moves the owning pointers and not the images.
    live_.emplace(image->serial, image.get());
    images_.push_back(std::move(image));
    return *images_.back();
}

size_t ImageList::pixelsHeld() const
{
    size_t held = 0;
    for (const auto& image : images_) held += size_t(image->width) * size_t(image->height);
    return held;
}

std::string ImageList::roomFor(int64_t width, int64_t height, size_t pixelsBefore) const
{
    return pixelsProblem(width, height, pixelsHeld() + pixelsBefore);
}

Image& ImageList::add(std::string name, int32_t width, int32_t height, std::vector<float> pixels)
{
    // The signs are tested first, since a negative side cast to size_t would become a huge number.
    // A 2 x 2 image needs exactly 12 values.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 3)
        throw SimError("image \"" + name + "\": " + std::to_string(width) + " x " +
                       std::to_string(height) + " does not match its " +
                       std::to_string(pixels.size()) + " pixel values");
    const std::string full = roomFor(width, height);
    if (!full.empty()) throw SimError("image \"" + name + "\": " + full);
    auto image = std::make_unique<Image>();
    image->name = std::move(name);
    image->width = width;
    image->height = height;
    image->pixels = std::move(pixels);
    return append(std::move(image));
}

Image& ImageList::addFilled(std::string name, int32_t width, int32_t height, const float rgb[3])
{
    const std::string full = roomFor(width, height);
    if (!full.empty()) throw SimError("image \"" + name + "\": " + full); // before the memory is taken
    std::vector<float> pixels;
    // A side of zero or less leaves the pixels empty, and add() then refuses the size.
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
    // The pixels already held go along so that the reader can refuse a file from its header. The
    // image joins the list only after success, so a failure leaves the list as it was.
    std::string why = readImageFile(image->file, *image, pixelsHeld());
    if (!why.empty()) {
        // OpenImageIO's texts may run over several lines; the message stays on one.
        std::replace(why.begin(), why.end(), '\n', ' ');
        lastError_ = "cannot load image \"" + file.generic_string() + "\": " + why;
        return nullptr;
    }
    // Without a given name "textures/sky.exr" is called "sky.exr".
    image->name = name.empty() ? file.filename().string() : std::move(name);
    return &append(std::move(image));
}

Image& ImageList::addMissing(const std::filesystem::path& file, std::string name, std::string reference)
{
    auto image = std::make_unique<Image>();
    image->missingReference = reference.empty() ? file.generic_string() : std::move(reference);
    // Remembers which folder the reference was relative to, so fileReference() can tell whether
    // the original text still fits. setSceneFolder() has to be called before this.
    image->missingFolder = sceneFolder_;
    image->file = absolutePath(file);
    image->name = name.empty() ? file.filename().string() : std::move(name);
    // One real pixel keeps the rule of width * height * 3 floats, so size and pixel queries need
    // no special case for missing images.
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

// lastSerial_ must not be reset here, or a handle kept from before could match a new image.
void ImageList::clear()
{
    live_.clear();
    images_.clear();
}

Image* ImageList::find(HostImageId handle) const
{
    auto found = live_.find(reinterpret_cast<uintptr_t>(handle));
    // The handle is only compared as a number and never followed, so a stale one is harmless. The
    // cast drops a const added by the map; the images themselves are owned as non-const.
    return found == live_.end() ? nullptr : const_cast<Image*>(found->second);
}

HostImageId ImageList::handle(const Image& image)
{
    return reinterpret_cast<HostImageId>(image.serial);
}

std::string ImageList::fileReference(const Image& image, const std::filesystem::path& folder)
{
    // A missing "img/a.exr" read from /s1 keeps that text when saved into /s1, but saved into /s2
    // it becomes "../s1/img/a.exr".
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
    // Brings the path into the form stored in Image::file, without which the comparison below
    // would miss equal files. A missing image matches as well, so a second reference to the same
    // bad file shares its placeholder and notes no second failure.
    file = absolutePath(file);
    for (const auto& image : images_)
        if (!image->file.empty() && image->file == file) return image.get();
    for (const auto& image : images_)
        if (image->name == reference) return image.get();
    if (Image* loaded = tryLoadFile(file)) return loaded;
    noteFailure(lastError_);
    return keepMissing_ ? &addMissing(file, {}, reference) : nullptr;
}

const ImageListService* bindImageList(ImageList& images)
{
    currentList.store(&images, std::memory_order_release);
    // The table is a member of the list and lives only as long as it does, while its functions act
    // on whichever list was bound last.
    return &images.table;
}

void provideImageList(ServiceRegistry& registry, ImageList& images)
{
    registry.offer<ImageListService>(bindImageList(images));
}


} // namespace sim
