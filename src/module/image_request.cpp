/*
 * Fills one process-wide load request whose three text pointers lead to static buffers, so they
 * stay valid after the call.
 */
#include "module/image_request.h"

namespace {
char requestPath[kImageRequestBufferLength];
char requestBaseName[kImageRequestBufferLength];
char requestFullName[kImageRequestBufferLength];
} // namespace

FileRequest imageFileRequest = {};

// Sets the fields only; text already in the buffers stays there.
void prepareImageFileRequest()
{
    imageFileRequest.type = kFileRequestLoad;
    imageFileRequest.title = "Load Clip or Still";
    imageFileRequest.fileType = "Images";
    imageFileRequest.path = requestPath;
    imageFileRequest.baseName = requestBaseName;
    imageFileRequest.fullName = requestFullName;
    imageFileRequest.bufferLength = kImageRequestBufferLength;
    imageFileRequest.pickName = nullptr;
}
