// The scene's image list and the host's file request.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

inline constexpr const char* kImageListService = "LW Image List 5";
inline constexpr const char* kFileRequestService = "File Request 2";

// "LW Image List 5" (9.6's version 6 appends three saver entries). Pixel values are floats.
// [interface-thread, except size and RGB: any-thread]
struct ImageListService {
    HostImageId (*first)(void);                     // first image of the list, or null
    HostImageId (*next)(HostImageId image);         // the image after it, or null
    HostImageId (*load)(const char* fileName);      // loads a file, appended to the list; null on failure
    const char* (*name)(HostImageId image);         // display name
    const char* (*filename)(HostImageId image, int32_t frame);
    int32_t (*isColor)(HostImageId image);
    void (*needAA)(HostImageId image);
    void (*size)(HostImageId image, int32_t* width, int32_t* height);
    float (*luma)(HostImageId image, int32_t x, int32_t y);
    // Linear colour of pixel (x, y), y = 0 the top row; x, y must lie inside the image.
    void (*RGB)(HostImageId image, int32_t x, int32_t y, float rgb[3]);
    double (*lumaSpot)(HostImageId image, double x, double y, double spotSize, int32_t blend);
    void (*RGBSpot)(HostImageId image, double x, double y, double spotSize, int32_t blend,
                    double rgb[3]);
    void (*clear)(HostImageId image);
    HostImageId (*sceneLoad)(const LoadState* state);            // reads an image reference
    void (*sceneSave)(const SaveState* state, HostImageId image); // writes one
    int32_t (*hasAlpha)(HostImageId image);
    float (*alpha)(HostImageId image, int32_t x, int32_t y);
    double (*alphaSpot)(HostImageId image, double x, double y, double spotSize, int32_t blend);
    void* (*evaluate)(HostImageId image, double time);           // the pixmap at a time
    void (*changeEvent)(void (*notify)(int32_t event, HostImageId image), int32_t registerCode);
    int32_t (*replace)(HostImageId image, const char* fileName);
    void* (*create)(const char* name, int32_t width, int32_t height, int32_t pixelType);
};

// File request types.
inline constexpr int32_t kFileRequestLoad = 1;
inline constexpr int32_t kFileRequestSave = 2;
inline constexpr int32_t kFileRequestDirectory = 3;
inline constexpr int32_t kFileRequestMultiLoad = 4;
// The version "File Request 2" is called with.
inline constexpr int32_t kFileRequestVersion = 3;
// The file type naming image files.
inline constexpr const char* kFileTypeImages = "Images";

// A file request, filled by the caller; the host writes result and the name buffers.
struct FileRequest {
    int32_t reqType;      // kFileRequest type
    int32_t result;       // written by the host: > 0 a file was chosen, 0 cancelled, < 0 error
    const char* title;    // dialog title
    const char* fileType; // file-type name, e.g. kFileTypeImages
    char* path;           // the folder, bufLen characters
    char* baseName;       // the file's base name, bufLen characters
    char* fullName;       // the full path chosen, bufLen characters
    int32_t bufLen;       // room in each buffer, including the ending zero
    int32_t (*pickName)(void); // multi-load callback, or null
};

// "File Request 2": the lookup returns this function itself. Runs the request and returns an
// activation result: kActivationOk when the request could be made. [interface-thread]
typedef int32_t (*FileRequestFunc)(int32_t version, FileRequest* request);
