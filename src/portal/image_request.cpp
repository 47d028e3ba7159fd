/*
 * Keeps the image file request and the three text buffers it points to in static storage, so the
 * path the user picked is still there when requestImage reads fullName after the request returns.
 */
#include "portal/image_request.h"

namespace {
char requestPath[kImageRequestBufferLength];
char requestBaseName[kImageRequestBufferLength];
char requestFullName[kImageRequestBufferLength];
} // namespace

FileRequest imageFileRequest = {};

void prepareImageFileRequest()
{
    imageFileRequest.reqType = kFileRequestLoad;
    imageFileRequest.title = "Load Clip or Still";
    imageFileRequest.fileType = kFileTypeImages;
    imageFileRequest.path = requestPath;
    imageFileRequest.baseName = requestBaseName;
    imageFileRequest.fullName = requestFullName;
    imageFileRequest.bufLen = kImageRequestBufferLength;
    imageFileRequest.pickName = nullptr;
}
