#include "portal/images.h"

#include "module/host_services.h"
#include "portal/light.h"

namespace {
const ImageListService& imageList() { return *hostServices.portal.imageList; }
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
    for (int32_t k = 1; k < choice && image != nullptr; ++k) image = imageList().next(image);
    return image;
}

int32_t choiceOfImage(HostImageId wanted)
{
    if (wanted == nullptr) return 0;
    int32_t k = 1;
    for (HostImageId image = imageList().first(); image != nullptr;
         image = imageList().next(image), ++k)
        if (image == wanted) return k;
    return 0;
}

HostError resolvePortalImages(void* instance, int32_t)
{
    PortalLightInstance& portal = *static_cast<PortalLightInstance*>(instance);
    portal.imageIdFront = nullptr;
    portal.imageIdBack = nullptr;
    if (portal.modeFront == kModeSphericalMap && portal.imageFront >= 1)
        portal.imageIdFront = imageByChoice(portal.imageFront);
    if (portal.modeBack == kModeSphericalMap && portal.imageBack >= 1)
        portal.imageIdBack = imageByChoice(portal.imageBack);
    return nullptr;
}
