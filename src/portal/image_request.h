// The image-file request record shared by every Exit Portal's image popups.
#pragma once

#include "host/image_services.h"

inline constexpr int32_t kImageRequestBufferLength = 512;

// Filled once by the portal light activation; requests run one at a time on the interface thread.
extern FileRequest imageFileRequest;

// Sets the record up as a load request for an image file, over three process-wide buffers.
void prepareImageFileRequest();
