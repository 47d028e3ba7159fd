// The scene's image list and the host's file request.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

inline constexpr const char* kImageListService = "LW Image List 5";
inline constexpr const char* kFileRequestService = "File Request 2";

// "LW Image List 5". [interface-thread, except size and pixel: any-thread]
struct ImageListService {
    HostImageId (*first)(void);                 // first image of the list, or null
    HostImageId (*next)(HostImageId image);     // the image after it, or null
    HostImageId (*load)(const char* fileName);  // loads a file, appended to the list; null on failure
    const char* (*name)(HostImageId image);     // display name
    void (*size)(HostImageId image, int32_t* width, int32_t* height);
    // Linear colour of pixel (x, y), y = 0 the top row; x, y must lie inside the image.
    void (*pixel)(HostImageId image, int32_t x, int32_t y, float rgb[3]);
    HostImageId (*sceneLoad)(const LoadState* state);          // reads an image reference
    void (*sceneSave)(const SaveState* state, HostImageId image); // writes one (null: none)
};

inline constexpr int32_t kFileRequestLoad = 1;
inline constexpr int32_t kFileRequestVersion = 3;

// A file request, filled by the caller; the host writes result and the name buffers.
struct FileRequest {
    int32_t type;         // kFileRequestLoad
    int32_t result;       // written by the host: > 0 a file was chosen, 0 cancelled, < 0 error
    const char* title;    // dialog title
    const char* fileType; // file-type filter name, e.g. "Images"
    char* path;           // the folder, bufferLength characters
    char* baseName;       // the file's base name, bufferLength characters
    char* fullName;       // the full path chosen, bufferLength characters
    int32_t bufferLength; // room in each buffer, including the ending zero
    int32_t (*pickName)(void); // multi-selection callback, or null
};

// "File Request 2": a function, not a table. Returns 0 when the request could be made.
struct FileRequestService {
    int32_t (*request)(int32_t version, FileRequest* request);
};
