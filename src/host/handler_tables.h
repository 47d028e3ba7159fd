// The tables every handler class shares: instance, item and render functions. The host owns
// them and hands pointers to them in a handler's local record; the module writes its callbacks
// into the entries it offers and leaves the others as the host filled them.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

// Instance functions. [interface-thread]
struct InstanceFunctions {
    // Host datum handed to create as its first argument (a node handler's activation may set it).
    void* priv;
    // Makes an instance for the context (a light handler: the light item; a node handler: the
    // node); on failure returns null and stores a static text in *errorText.
    void* (*create)(void* priv, void* context, HostError* errorText);
    // Releases an instance; null is allowed.
    void (*destroy)(void* instance);
    // Copies the settings of `from` into `to`.
    HostError (*copy)(void* to, void* from);
    // Reads the instance's settings from the scene.
    HostError (*load)(void* instance, const LoadState* state);
    // Writes the instance's settings to the scene.
    HostError (*save)(void* instance, const SaveState* state);
    // A one-line description shown by the host; null when not offered.
    const char* (*descln)(void* instance);
};

// What changeName hands over when an item is renamed.
struct ItemNameChange {
    int32_t itemType;     // ItemType of the renamed item
    const char* oldName;
    const char* newName;
    HostItemId item;
};

// Item functions; the lights and the info node leave this table as the host filled it.
// [interface-thread]
struct ItemFunctions {
    // The items the instance depends on, a null-ended list, or null.
    const HostItemId* (*useItems)(void* instance);
    // Items were renumbered: a null-ended list of (old, new) pairs.
    void (*changeID)(void* instance, const HostItemId* idPairs);
    // An item was renamed.
    void (*changeName)(void* instance, const ItemNameChange* change);
};

// Render-init modes.
inline constexpr int32_t kRenderInitPreview = 0;
inline constexpr int32_t kRenderInitRender = 1;

// Render functions. [interface-thread, before and after the render threads run]
struct RenderFunctions {
    HostError (*init)(void* instance, int32_t mode);                  // before a render
    void (*cleanup)(void* instance);                                  // after a render
    HostError (*newTime)(void* instance, int32_t frame, double time); // scene time changes
};
