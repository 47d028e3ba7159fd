/*
 * Turns an image popup's number into an image and back by walking the host's image list, and
 * corrects a side's stored number when that list has changed. The popup callbacks count the images
 * anew on each call and compare the result with the portal's imageCount to notice a change.
 * Picking the last entry leads to requestImage, which loads a file and selects the last image. At
 * render init the numbers become image ids, which the portal keeps until the next render init.
 */
#include "portal/images.h"

#include "host/module_descriptor.h"
#include "portal/services.h"
#include "portal/image_request.h"
#include "portal/panel_values.h"
#include "portal/light.h"

namespace {
const ImageListService& imageList() { return *portalServices.imageList; }
} // namespace

int32_t imageEntryCount()
{
    int32_t images = 0;
    for (HostImageId image = imageList().first(); image != nullptr; image = imageList().next(image))
        ++images;
    return images + 2;
}

HostImageId imageByChoice(int32_t choice)
{
    if (choice < 1 || choice == imageEntryCount() - 1) return nullptr;
    HostImageId image = imageList().first();
    // Starts at 1 because the first image is already in hand: choice 3 takes two steps. A choice
    // beyond the list runs off its end and gives null.
    for (int32_t k = 1; k < choice && image != nullptr; ++k) image = imageList().next(image);
    return image;
}

int32_t choiceOfImage(HostImageId wanted)
{
    if (wanted == nullptr) return 0;
    const int32_t images = imageEntryCount() - 2;
    HostImageId image = imageList().first();
    for (int32_t k = 1; k <= images && image != nullptr; ++k, image = imageList().next(image))
        if (image == wanted) return k;
    return 0;
}

HostError resolvePortalImages(void* instance, int32_t)
{
    PortalLightInstance& portal = *static_cast<PortalLightInstance*>(instance);
    // Cleared first, so a side that is no longer a spherical map keeps no id from an earlier
    // render.
    portal.imageIdFront = nullptr;
    portal.imageIdBack = nullptr;
    if (portal.modeFront == kModeSphericalMap && portal.imageFront >= 1)
        portal.imageIdFront = imageByChoice(portal.imageFront);
    if (portal.modeBack == kModeSphericalMap && portal.imageBack >= 1)
        portal.imageIdBack = imageByChoice(portal.imageBack);
    return nullptr;
}

namespace {

// Lets one routine serve both sides: the member that stores the side's choice, and the panel value
// that shows it.
struct SideChoice {
    int32_t PortalLightInstance::*choice;
    uint32_t valueId;
};

SideChoice sideChoice(ImageSide side)
{
    return side == ImageSide::Front ? SideChoice{&PortalLightInstance::imageFront, kImageFrontValue}
                                    : SideChoice{&PortalLightInstance::imageBack, kImageBackValue};
}

// Changes the value the side's popup shows, through the panel.
void setPopup(const PortalLightInstance& portal, uint32_t valueId, int32_t value)
{
    if (portal.panel != nullptr) portalServices.panel->formSet(portal.panel, valueId, &value);
}

const char* imageEntryName(PortalLightInstance& portal, ImageSide which, int32_t index)
{
    const SideChoice side = sideChoice(which);
    const int32_t entries = imageEntryCount();
    if (index == 0) return "(none)";
    // After the list changed, an old choice can land on the load entry by accident. With 5 images
    // (imageCount 7) and choice 4, removing two leaves 5 entries, and 4 now means "(load Image)".
    // The choice goes back to 0, and storing the new count keeps this test from firing again.
    if (portal.imageCount != entries && portal.*side.choice == entries - 1) {
        setPopup(portal, side.valueId, 0);
        portal.imageCount = entries;
        return "(none)";
    }
    if (index >= entries - 1) return "(load Image)";
    if (index == imageEntryCount() - 1) return "(error)";
    HostImageId image = imageList().first();
    for (int32_t k = 1; k < index && image != nullptr; ++k) image = imageList().next(image);
    return image != nullptr ? imageList().name(image) : "(error)";
}

} // namespace

int32_t imagePopupCount(void* instance)
{
    const int32_t entries = imageEntryCount();
    auto* portal = static_cast<PortalLightInstance*>(instance);
    // A smaller count means images were removed. The comparison is >=, so it also catches choices
    // past the load entry: with 5 entries left, both 4 and 6 are reset.
    if (portal != nullptr && portal->imageCount > entries) {
        if (portal->imageFront >= entries - 1) setPopup(*portal, kImageFrontValue, 0);
        if (portal->imageBack >= entries - 1) setPopup(*portal, kImageBackValue, 0);
    }
    return entries;
}

const char* frontImageName(void* instance, int32_t index)
{
    return imageEntryName(*static_cast<PortalLightInstance*>(instance), ImageSide::Front, index);
}

const char* backImageName(void* instance, int32_t index)
{
    return imageEntryName(*static_cast<PortalLightInstance*>(instance), ImageSide::Back, index);
}

void requestImage(PortalLightInstance& portal, ImageSide which)
{
    const SideChoice side = sideChoice(which);
    // Ordinary picks end here. So does a change event that the setPopup below might raise, since
    // that value lies below the load entry.
    if (portal.*side.choice != imageEntryCount() - 1) return;
    if (portalServices.fileRequest(kFileRequestVersion, &imageFileRequest) != kActivationOk ||
        imageFileRequest.result <= 0) {
        // Cancelled or failed: the side must not stay on the load entry, which names no image.
        portal.*side.choice = 0;
        return;
    }
    imageFileRequest.fullName[kImageRequestBufferLength - 1] = '\0';
    imageList().load(imageFileRequest.fullName);
    portal.imageCount = imagePopupCount(&portal);
    // Relies on the loaded image being last in the list. With 2 images the load entry is 3; after
    // loading there are 5 entries, and 5 - 2 = 3 names the new third image.
    setPopup(portal, side.valueId, portal.imageCount - 2);
}
