// Image choices of the Exit Portal's sides.
//
// A choice is an index against the scene's image list as the list is at the moment of use:
// 0 no image, k (1 <= k <= I) the k-th image, I + 1 the popup's "(load Image)" entry, where I is
// the number of images. The list is walked from its first image every time.
#pragma once

#include <cstdint>

#include "host/handles.h"

// E = I + 2, the number of entries of an image popup.
int32_t imageEntryCount();

// The image a choice k >= 1 names, or none for the "(load Image)" entry or beyond the list.
HostImageId imageByChoice(int32_t choice);

// The choice that names an image: its place in the list counting from 1, or 0 for none or an
// image not in the list.
int32_t choiceOfImage(HostImageId image);

struct PortalLightInstance;

// The two sides whose image popups the panel shows, with their panel value ids.
enum class ImageSide { Front, Back };

// The image popups' entry count (E), for LightWave's popup. When the list has shrunk since the
// popups last settled, a choice on the "(load Image)" entry or beyond is reset to "(none)".
int32_t imagePopupCount(void* instance);
// The text of entry `index` of the front or back image popup.
const char* frontImageName(void* instance, int32_t index);
const char* backImageName(void* instance, int32_t index);

// After the user picked an entry of a side's image popup: on "(load Image)", asks for an image
// file, loads it into the list and chooses it.
void requestImage(PortalLightInstance& portal, ImageSide side);

// Render init: resolves each "Spherical Map" side's choice into the image it names.
HostError resolvePortalImages(void* instance, int32_t mode);
