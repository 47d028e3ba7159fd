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

// Render init: resolves each "Spherical Map" side's choice into the image it names.
HostError resolvePortalImages(void* instance, int32_t mode);
